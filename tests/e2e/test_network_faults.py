"""Network faults against the update check: what the exchange makes of a site or network that
misbehaves (dropped and reset connections, refused certificates and protocols, redirects, huge
and malformed bodies), through the update exchange probe; and, in the running program, that a site
which never answers or a refused certificate leaves the window usable, prints only the failure
line and lets the window close with exit code 0."""

import json
import ssl
import unittest

from harness.agents import Agents
from harness.case import E2ETestCase
from harness.lines import JS_READY, MENU_HOME
from harness.menu_bar import activate_by_keyboard
from harness.site import OTHER, VENDOR, Listener, Response, manifest
from harness.update_probe import UpdateProbeCase

ADDRESS = f"https://{VENDOR}/windows.json"
REQUEST_ERROR = f"error sending request for url ({ADDRESS}): "
BODY_ERROR = "error reading response body"
DECODING_ERROR = "error decoding response body: "
TOO_DEEP = DECODING_ERROR + "arrays and objects nested deeper than 128 levels"
NEWER = manifest("1.0.2")
MIB = 1024 * 1024
UPDATE_LINES = ("update err:", "update start", "enforced =", "update dialog")


def newer_text(**extra) -> str:
    return json.dumps(manifest("1.0.2", **extra))


def nested_arrays(depth: int) -> str:
    return "[" * depth + "]" * depth


def invalid_utf8() -> bytes:
    # A lone continuation byte and an overlong encoding inside the notes text.
    return newer_text(notes="NOTES").encode().replace(b"NOTES", b"caf\x80 \xc0\xaf")


class UpdateCheckFaults(UpdateProbeCase):
    def test_faults_in_the_answer(self):
        site = self.start_site()
        site.route("/releases/windows.json", Response.json(NEWER), host=VENDOR)
        site.route("/loop/a", Response.redirect("/loop/b"), host=VENDOR)
        site.route("/loop/b", Response.redirect("/loop/a"), host=VENDOR)
        padded = newer_text()[:-1] + " " * (50 * MIB) + "}"
        cases = [  # (name, answer at /windows.json, expected)
            ("reset before any answer", Response(reset=True), ("error-starts", REQUEST_ERROR)),
            ("reset mid-body", Response.json(newer_text(notes="n" * MIB), cut_after=MIB // 2,
                                             reset=True),
             ("error-starts", (BODY_ERROR, REQUEST_ERROR))),
            ("closed mid-body", Response.json(newer_text(notes="n" * MIB), cut_after=MIB // 2),
             ("error-starts", BODY_ERROR)),
            ("headers, then nothing until the connection drops",
             Response.json(NEWER, body_delay=2, cut_after=0), ("error-starts", BODY_ERROR)),
            *[(f"{status} to the manifest",
               Response.redirect(f"https://{VENDOR}/releases/windows.json", status),
               ("update", "1.0.2")) for status in (301, 302, 307, 308)],
            ("redirect loop", Response.redirect("/loop/a"), ("error-starts", REQUEST_ERROR)),
            ("50 MiB body", Response(body=padded, content_type="application/json"),
             ("update", "1.0.2")),
            ("50 MiB of non-JSON", Response(body=b"\x00" * (50 * MIB)),
             ("error-starts", DECODING_ERROR)),
            ("invalid UTF-8", Response(body=invalid_utf8(), content_type="application/json"),
             ("error-starts", DECODING_ERROR)),
            ("100,000 nested arrays", Response.json(nested_arrays(100_000)), ("error", TOO_DEEP)),
            ("100,000 nested arrays inside a newer manifest",
             Response.json(newer_text()[:-1] + ', "extra": ' + nested_arrays(100_000) + "}"),
             ("error", TOO_DEEP)),
        ]
        for name, answer, expected in cases:
            with self.subTest(name):
                site.set_manifest(answer)
                self.assert_outcome(self.probe(), expected)
        loops = site.log.count("/loop/a") + site.log.count("/loop/b")
        self.assertGreater(loops, 2)
        self.assertLess(loops, 100, "redirects are followed a bounded number of times")

    def test_connection_and_tls_faults(self):
        cases = [  # (name, site options or None for no site at all, reason in the error)
            ("connection refused", None, "refused"),
            ("untrusted CA", {"certificate": "untrusted"}, None),
            ("expired certificate", {"certificate": "expired"}, None),
            ("certificate for another host", {"certificate": "wrong_host"}, None),
            ("TLS 1.0 only", {"tls_maximum": ssl.TLSVersion.TLSv1}, None),
        ]
        for name, options, reason in cases:
            with self.subTest(name):
                site = None if options is None else self.start_site(
                    listeners=[Listener("127.0.0.1", 443, "https")], **options)
                try:
                    outcome = self.probe()
                    self.assert_outcome(outcome, ("error-starts", REQUEST_ERROR))
                    if reason:
                        self.assertIn(reason, outcome["message"].lower())
                    if site is not None:
                        # The site notes the failed handshake on its own thread, maybe after the
                        # probe has given up.
                        site.log.wait_for_handshake_failure(timeout=10)
                        self.assertEqual(site.log.count(), 0,
                                         "no request may pass a refused handshake")
                finally:
                    if site is not None:
                        site.stop()


class UpdateCheckFaultsInTheProgram(E2ETestCase):
    def start(self, manifest_answer):
        site = self.start_site()
        agents = Agents(site)
        site.route("/", Response.redirect("/bridge.html"), host=VENDOR)
        site.set_manifest(manifest_answer)
        program = self.start_program()
        page = agents.wait_for_page("top")
        program.wait_for_line(JS_READY)
        site.log.wait_for("/windows.json", host=VENDOR)
        window = self.x().wait_for_window(pid=program.pid)
        return site, agents, program, page, window

    def assert_usable(self, site, agents, program, page, window):
        """The page's calls are answered and the menu's "回到首页" loads the site root."""
        self.assertEqual(page.invoke("plugin:app|version"), {"ok": True, "value": "1.0.1"})
        before = len(program.lines())
        self.assertEqual(page.invoke("jsReady"), {"ok": True, "value": None})
        program.wait_for_line(JS_READY, after=before)
        roots = site.log.count("/", host=VENDOR)
        seen = agents.hellos("top")
        before = len(program.lines())
        activate_by_keyboard(window, "home")
        program.wait_for_line(MENU_HOME, after=before)
        site.log.wait_for("/", count=roots + 1, host=VENDOR)
        return agents.wait_for_page("top", after=seen)

    def update_lines(self, program) -> list[str]:
        return [line for line in program.lines() if line.startswith(UPDATE_LINES)]

    def test_a_site_that_never_answers_leaves_the_check_waiting_and_the_window_usable(self):
        site, agents, program, page, window = self.start(Response(hang=True))
        page = self.assert_usable(site, agents, program, page, window)
        self.assertEqual(page.invoke("plugin:app|version"), {"ok": True, "value": "1.0.1"})
        # Still waiting: one request, no outcome, nothing retried.
        self.assertEqual(self.update_lines(program), [])
        self.assertEqual(site.log.count("/windows.json"), 1)
        self.close_and_expect_exit_0(program, window)
        self.assertEqual(self.update_lines(program), [])

    def test_a_refused_certificate_behind_a_redirect_fails_the_check_only(self):
        # The page comes from the good site; the manifest redirects to a host whose certificate
        # has expired, so only the update check meets the fault.
        bad = self.start_site(certificate="expired",
                              listeners=[Listener("127.0.0.2", 9443, "https")])
        target = f"https://{OTHER}:9443/windows.json"
        site, agents, program, page, window = self.start(Response.redirect(target, 302))
        failure = program.wait_for_line("update err:")
        self.assertTrue(failure.startswith("update err:error sending request for url ("), failure)
        program.wait_for_stderr("stopped at")
        self.assertEqual(self.update_lines(program), [failure])
        bad.log.wait_for_handshake_failure(timeout=10)
        self.assertEqual(bad.log.count(), 0)
        self.assert_usable(site, agents, program, page, window)
        self.assertEqual(site.log.count("/windows.json"), 1)
        self.close_and_expect_exit_0(program, window)


if __name__ == "__main__":
    unittest.main()
