"""The update exchange over real TLS against the stand-in vendor site at the program's own manifest
address, https://vendor.zentrova.test/windows.json: what the updater component makes of each answer
the site can give, with the program's settings and running version (the probe runs one
check_for_update_release per start). The plain-http cases of the client live in the unit tests."""

import gzip
import json
import unittest

from harness.site import VENDOR, Listener, Response, manifest
from harness.update_probe import UpdateProbeCase

MANIFEST_PATH = "/windows.json"
ADDRESS = f"https://{VENDOR}{MANIFEST_PATH}"
DOWNLOAD = f"https://{VENDOR}/download/zentrova-setup.exe"
REQUEST_ERROR = f"error sending request for url ({ADDRESS}): "
NOT_VALID = "Could not fetch a valid release JSON from the remote"
NEWER = manifest("1.0.2")


def newer_without(key: str) -> dict:
    document = manifest("1.0.2")
    del document[key]
    return document


def with_second_platform(entry) -> dict:
    document = manifest("1.0.2")
    document["platforms"]["linux-x86_64"] = entry
    return document


def both_names() -> str:
    # Written by hand: a dict cannot hold the order "name" after "version" with both kept apart.
    return ('{"version":"1.0.2","name":"1.0.3","url":"https://vendor.zentrova.test/d.exe",'
            '"signature":"s"}')


def compressed(document) -> Response:
    return Response(body=gzip.compress(json.dumps(document).encode()),
                    content_type="application/json", headers=[("Content-Encoding", "gzip")])


class UpdateExchange(UpdateProbeCase):
    def test_answers_of_the_site_over_tls(self):
        site = self.start_site()
        cases = [  # (name, answer at /windows.json, expected)
            ("204 with a body", Response.json(NEWER, status=204), "none"),
            ("newer", NEWER, ("update", "1.0.2")),
            ("newer, gzip-compressed", compressed(NEWER), ("update", "1.0.2")),
            ("equal", manifest("1.0.1"), "none"),
            ("older", manifest("1.0.0"), "none"),
            ("pre-release of the running version", manifest("1.0.1-rc.1"), "none"),
            ("pre-release of a newer version", manifest("1.0.2-rc.1"), ("update", "1.0.2-rc.1")),
            ("build metadata", manifest("1.0.1+5"), ("update", "1.0.1+5")),
            ("name instead of version",
             {"name": "1.0.2", **newer_without("version")}, ("update", "1.0.2")),
            ("both names", both_names(), ("error", "duplicate field `version`")),
            ("newer without its platform entry", manifest("1.0.2", platform="linux-x86_64"),
             ("error", 'the platform "windows-x86_64" was not found in the response\'s '
                       '"platforms" object')),
            ("not newer without its platform entry", manifest("1.0.1", platform="linux-x86_64"),
             "none"),
            ("bad second platform entry",
             with_second_platform({"url": "not a url", "signature": "s"}),
             ("error", 'invalid value: string "not a url", expected an absolute URL '
                       '(relative URL without a base)')),
            ("second platform entry without signature",
             with_second_platform({"url": DOWNLOAD}), ("error", "missing field `signature`")),
            ("notes null", manifest("1.0.2", notes=None), ("update", "1.0.2")),
            ("notes a number", manifest("1.0.2", notes=5),
             ("error", "invalid type: integer `5`, expected a string")),
            ("304", Response(status=304), ("error", NOT_VALID)),
            ("404", Response.json(NEWER, status=404), ("error", NOT_VALID)),
            ("500", Response.json(NEWER, status=500), ("error", NOT_VALID)),
            ("cut off mid-way", Response.json(NEWER, cut_after=40),
             ("error-starts", "error reading response body")),
            # A reset may make the kernel drop what had arrived, headers included.
            ("cut off by a reset", Response.json(NEWER, cut_after=40, reset=True),
             ("error-starts", ("error reading response body", REQUEST_ERROR))),
        ]
        for name, answer, expected in cases:
            with self.subTest(name):
                before = site.log.count(MANIFEST_PATH)
                site.set_manifest(answer)
                self.assert_outcome(self.probe(), expected)
                # One request per check, whatever the answer: no retry.
                self.assertEqual(site.log.count(MANIFEST_PATH), before + 1)

        request = site.log.requests(MANIFEST_PATH)[0]
        self.assertEqual((request.method, request.scheme, request.port, request.sni),
                         ("GET", "https", 443, VENDOR))
        self.assertEqual(request.header("Accept"), "application/json")
        self.assertEqual(request.header("User-Agent"), "zentrova-shell-updater/0.1.0")

    def probe_with(self, site, answer) -> dict:
        site.set_manifest(answer)
        return self.probe()

    def test_found_update_keeps_download_address_notes_and_the_raw_enforced_member(self):
        site = self.start_site()
        cases = [  # (notes, enforced as sent, notes in the update)
            ("Fixes", "1", "Fixes"),
            ("Fixes", " 1", "Fixes"),
            ("Fixes", 1, "Fixes"),
            (None, True, None),
        ]
        for notes, enforced, expected_notes in cases:
            with self.subTest(enforced=enforced):
                outcome = self.probe_with(site, manifest("1.0.2", notes=notes, enforced=enforced))
                self.assertEqual(outcome["result"], "update", outcome)
                self.assertEqual(outcome["download_url"], DOWNLOAD)
                self.assertEqual(outcome["notes"], expected_notes)
                # The component ignores "enforced"; the check reads it from the raw manifest.
                self.assertEqual(outcome["raw"]["enforced"], enforced)
                self.assertIs(type(outcome["raw"]["enforced"]), type(enforced))

    def test_redirect_to_the_manifest_is_followed_once(self):
        site = self.start_site()
        site.route("/releases/windows.json", Response.json(NEWER), host=VENDOR)
        cases = [  # (Location, status)
            ("/releases/windows.json", 302),
            (f"https://{VENDOR}/releases/windows.json", 301),
        ]
        for location, status in cases:
            with self.subTest(status=status):
                before = site.log.count("/releases/windows.json")
                site.set_manifest(Response.redirect(location, status))
                self.assert_outcome(self.probe(), ("update", "1.0.2"))
                target = site.log.requests("/releases/windows.json")[before:]
                self.assertEqual(len(target), 1)
                self.assertEqual(target[0].header("Accept"), "application/json")

    def test_connection_refused(self):
        # No site listens on the vendor's address.
        outcome = self.probe()
        self.assert_outcome(outcome, ("error-starts", REQUEST_ERROR))
        self.assertIn("refused", outcome["message"].lower())

    def test_certificates_the_program_must_refuse(self):
        for certificate in ("untrusted", "wrong_host"):
            with self.subTest(certificate):
                site = self.start_site(certificate=certificate,
                                       listeners=[Listener("127.0.0.1", 443, "https")])
                try:
                    outcome = self.probe()
                    self.assert_outcome(outcome, ("error-starts", REQUEST_ERROR))
                    # The site notes the failed handshake on its own thread, maybe after the
                    # probe has given up.
                    site.log.wait_for_handshake_failure(timeout=10)
                    self.assertEqual(site.log.count(), 0, "no request may pass a refused handshake")
                finally:
                    site.stop()


if __name__ == "__main__":
    unittest.main()
