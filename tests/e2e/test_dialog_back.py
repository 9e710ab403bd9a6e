"""The update prompt's answer, "dialog_back", sent by a page through the real command bridge: what
is printed, what reaches the desktop's default handler (the recording one), what the call
resolves or fails with, and when the program ends."""

import json
import re
import time
import unittest
from pathlib import Path

from harness.case import E2ETestCase
from harness.site import OTHER, VENDOR, Response

DOWNLOAD = f"https://{VENDOR}/download/zentrova-setup.exe"
SECOND_DOWNLOAD = "http://downloads.zentrova.test/zentrova-1.0.2.exe"
# Shell syntax in the address must reach the handler as text: one argument, no shell between.
AWKWARD_DOWNLOAD = f"https://{VENDOR}/download/a b;'$(touch /tmp/zentrova-x)'&x=\"1\".exe"
FATAL = re.compile(r"^thread '[^']+' stopped at [^:]+:\d+:\d+: dialog_back: (.*)$")
EXIT_LINE = "RunEvent::ExitRequested-----------ExitRequested { code: Some(0)"


def answer(button="ok", url=DOWNLOAD, enforced=False, **extra) -> dict:
    return {"buttonOk": button, "downloadUrl": url, "enforced": enforced, **extra}


def invalid(key: str, reason: str) -> str:
    return f"invalid args `{key}` for command `dialog_back`: {reason}"


def wrong_enforced(found: str) -> str:
    return invalid("enforced", f"invalid type: {found}, expected a boolean")


def not_opened(url: str) -> tuple[str, str]:
    return ("failed", f"Not allowed to open url {url}")


# (what the page sends, expected line after "dialog_back " or None, expected call outcome)
# An outcome is ("resolved", value as JSON text) or ("failed", text). An address that is not
# opened fails the call rather than resolving it, so the page can tell that nothing happened.
CASES = [
    ({"args": answer("ok")}, "ok", ("resolved", '""')),
    ({"args": answer("cancel", enforced=True)}, "cancel", ("resolved", '""')),
    ({"args": answer("OK")}, "OK", ("resolved", '""')),
    ({"args": answer("ok ", enforced=True)}, "ok ", ("resolved", '""')),
    ({"args": answer(enforced="1")}, None, ("failed", wrong_enforced('string "1"'))),
    ({"args": answer(enforced="true")}, None, ("failed", wrong_enforced('string "true"'))),
    ({"args": answer(enforced=1)}, None, ("failed", wrong_enforced("integer `1`"))),
    ({"args": answer(enforced=None)}, None, ("failed", wrong_enforced("null"))),
    ({"args": {"buttonOk": "cancel", "enforced": False}}, None,
     ("failed", invalid("downloadUrl", "command dialog_back missing required key downloadUrl"))),
    ({"args": {"buttonOk": "cancel", "downloadUrl": DOWNLOAD}}, None,
     ("failed", invalid("enforced", "command dialog_back missing required key enforced"))),
    ({"args": {}}, None,
     ("failed", invalid("buttonOk", "command dialog_back missing required key buttonOk"))),
    ({"args": answer(5)}, None,
     ("failed", invalid("buttonOk", "invalid type: integer `5`, expected a string"))),
    ({"bytes": [111, 107]}, None,
     ("failed", invalid("buttonOk", "command dialog_back expected a value for key buttonOk but "
                                    "the IPC call used a bytes payload"))),
    ({"args": answer("cancel", version="1.0.2", extra={"a": 1})}, "cancel", ("resolved", '""')),
    ({"args": answer("ok", "/etc/passwd", enforced=True)}, "ok", not_opened("/etc/passwd")),
    ({"args": answer("ok", "file:///etc/passwd", enforced=True)}, "ok",
     not_opened("file:///etc/passwd")),
    ({"args": answer("ok", "mailto:buyer@zentrova.test", enforced=True)}, "ok",
     not_opened("mailto:buyer@zentrova.test")),
    ({"args": answer("ok", "")}, "ok", not_opened("")),
    ({"args": answer("ok", SECOND_DOWNLOAD)}, "ok", ("resolved", '""')),
    ({"args": answer("ok", SECOND_DOWNLOAD)}, "ok", ("resolved", '""')),
    ({"args": answer("ok", AWKWARD_DOWNLOAD)}, "ok", ("resolved", '""')),
]
# As the URL parser writes them back: the spaces and the double quotes percent-encoded.
OPENED = [DOWNLOAD, SECOND_DOWNLOAD, SECOND_DOWNLOAD,
          f"https://{VENDOR}/download/a%20b;'$(touch%20/tmp/zentrova-x)'&x=%221%22.exe"]

SYSTEM_APPLICATIONS = (Path("/usr/share/applications"), Path("/usr/local/share/applications"))


def web_handlers_removed() -> str:
    """A user mimeapps.list that takes http and https away from every handler the machine has,
    so that the default-handler launch fails the way it does on a desktop without a browser.
    Each scheme is one key listing every handler: of a key written twice only the last counts."""
    handlers: dict[str, list[str]] = {"http": [], "https": []}
    for folder in SYSTEM_APPLICATIONS:
        for entry in sorted(folder.glob("*.desktop")) if folder.is_dir() else ():
            text = entry.read_text(errors="replace")
            for scheme, names in handlers.items():
                if f"x-scheme-handler/{scheme};" in text or f"x-scheme-handler/{scheme}\n" in text:
                    names.append(entry.name)
    return "[Removed Associations]\n" + "".join(
        f"x-scheme-handler/{scheme}={''.join(name + ';' for name in names)}\n"
        for scheme, names in handlers.items() if names)


REMOTE_CASES = [{"args": answer("ok", enforced=True)}, {"args": answer("cancel")}]


class DialogBack(E2ETestCase):
    def start(self, cases, next_address=None, remote_cases=None, with_handler=True):
        site = self.start_site()
        site.route("/", Response.redirect("/dialog_back.html"), host=VENDOR)
        site.route("/dialog-cases", Response.json({"cases": cases, "next": next_address}),
                   host=VENDOR)
        if remote_cases is not None:
            site.route("/dialog-cases", Response.json({"cases": remote_cases, "next": None}),
                       host=OTHER)
        profile = self.new_profile()
        if with_handler:
            handler = self.install_handler(profile)
        else:
            handler = None
            (profile.config / "mimeapps.list").write_text(web_handlers_removed())
        program = self.start_program(profile=profile)
        return site, program, handler

    @staticmethod
    def call_results(site, program, count: int, host: str) -> list[tuple[str, str]]:
        """How the first `count` calls ended; fails as soon as the program has ended without
        them (a mandatory "ok" that opened ends it)."""
        deadline = time.monotonic() + 60
        while True:
            try:
                found = site.log.wait_for("/beacon", count, timeout=0.5, host=host,
                                          where=lambda r: r.param("page") == "dialog-back-result")
                break
            except TimeoutError:
                if not program.running:
                    raise AssertionError(f"the program ended (exit code {program.returncode}) "
                                         f"before {count} call(s) were answered\n"
                                         f"{program.transcript()}") from None
                if time.monotonic() > deadline:
                    raise
        by_index = {int(r.param("index")): (r.param("outcome"), r.param("value")) for r in found}
        return [by_index[i] for i in range(count)]

    def test_answers_through_the_bridge(self):
        site, program, handler = self.start([call for call, _, _ in CASES], f"https://{OTHER}/dialog_back.html",
                                            REMOTE_CASES)

        results = self.call_results(site, program, len(CASES), VENDOR)
        for (call, _, expected), (outcome, value) in zip(CASES, results):
            with self.subTest(call=json.dumps(call)):
                self.assertEqual((outcome, value), expected)

        self.assertEqual(sorted(handler.wait_for(len(OPENED), timeout=30)), sorted(OPENED))
        expected_lines = ["dialog_back " + line for _, line, _ in CASES if line is not None]
        # The program's output is read on a thread of the test's own, which may lag the answers.
        self.wait_until(lambda: len(self.dialog_lines(program)) >= len(expected_lines))
        printed = self.dialog_lines(program)
        self.assertEqual(printed, expected_lines)

        # The same answers from a page of another site are refused before anything runs.
        remote = self.call_results(site, program, len(REMOTE_CASES), OTHER)
        self.assertEqual(remote, [("failed", "Command dialog_back not allowed from this page")] *
                         len(REMOTE_CASES))
        time.sleep(1.0)  # a launch handed to the system would be recorded by now
        self.assertEqual(sorted(handler.addresses()), sorted(OPENED))
        self.assertEqual(self.dialog_lines(program), printed)
        self.assertNotIn(EXIT_LINE, "\n".join(program.lines()))
        # Each address not handed over ends its task with a report naming it; nothing else does.
        refused = [expected[1] for _, _, expected in CASES if expected[1].startswith("Not allowed")]
        self.wait_until(lambda: len(self.fatal_reports(program)) >= len(refused))
        self.assertEqual(self.fatal_reports(program), refused)
        self.assertTrue(program.running)

    @staticmethod
    def dialog_lines(program) -> list[str]:
        return [line for line in program.lines() if line.startswith("dialog_back")]

    @staticmethod
    def wait_until(condition, timeout: float = 10.0) -> None:
        deadline = time.monotonic() + timeout
        while not condition() and time.monotonic() < deadline:
            time.sleep(0.05)

    @staticmethod
    def fatal_reports(program) -> list[str]:
        return [m.group(1) for m in map(FATAL.match, program.stderr_lines()) if m]

    def test_mandatory_ok_opens_the_address_then_ends_the_program_with_0(self):
        site, program, handler = self.start([{"args": answer("ok", enforced=True)}])

        program.wait_for_line("dialog_back ok", timeout=60)
        self.assertEqual(handler.wait_for(1, timeout=30), [DOWNLOAD])
        self.assertEqual(program.wait_exit(30), 0)
        lines = program.lines()
        self.assertIn("dialog_back ok", lines)
        exit_line = next(line for line in lines if line.startswith("RunEvent::ExitRequested"))
        self.assertTrue(exit_line.startswith(EXIT_LINE), exit_line)
        self.assertLess(lines.index("dialog_back ok"), lines.index(exit_line))

    def test_failed_launch_fails_the_call_and_requests_no_exit(self):
        site, program, _ = self.start([{"args": answer("ok", enforced=True)},
                                       {"args": answer("cancel")}], with_handler=False)

        results = self.call_results(site, program, 2, VENDOR)
        self.assertEqual(results[0][0], "failed")
        self.assertTrue(results[0][1].startswith(f"failed to open {DOWNLOAD}: "), results[0][1])
        self.assertEqual(results[1], ("resolved", '""'))
        report = program.wait_for_stderr(FATAL)
        self.assertEqual(report.match.group(1), results[0][1])
        self.assertEqual(len(self.fatal_reports(program)), 1)
        self.wait_until(lambda: len(self.dialog_lines(program)) >= 2)
        self.assertEqual(self.dialog_lines(program), ["dialog_back ok", "dialog_back cancel"])
        self.assertNotIn(EXIT_LINE, "\n".join(program.lines()))
        self.assertTrue(program.running)


if __name__ == "__main__":
    unittest.main()
