"""The update check in the real program, from the first "jsReady" to the page: one fetch of the
manifest per process, the printed lines in order, the wait before the event, and the payload as a
page listener receives it; the paths that end only the check leave the window working."""

import json
import re
import time
import unittest

from harness.case import E2ETestCase
from harness.site import HEADER_COLOUR, VENDOR, Response, manifest

MANIFEST_PATH = "/windows.json"
DOWNLOAD = f"https://{VENDOR}/download/zentrova-setup.exe"
NOTES = 'Fixes "quoted" things\n新版本'
FATAL = re.compile(r"^thread '[^']+' stopped at [^:]+:\d+:\d+: .+")


class UpdateCheck(E2ETestCase):
    def start(self, answer, reload: bool = False, name: str = "program"):
        site = self.start_site()
        site.set_manifest(answer)
        site.route("/", Response.redirect("/update_listener.html" + ("?reload=1" if reload else "")),
                   host=VENDOR)
        program = self.start_program(name=name)
        site.log.wait_for_beacon("update-listener-ready", host=VENDOR, timeout=60)
        return site, program

    def click_through_to_the_second_page(self, site, program) -> None:
        """The window still takes input and navigates."""
        beacon = site.log.wait_for_beacon("update-listener", host=VENDOR)[-1]
        window = self.x().wait_for_window(pid=program.pid)
        self.display.wait_for_screen(self.results / "before-click.png",
                                     lambda shot: shot.count(HEADER_COLOUR) > 500, window.id)
        top = window.geometry().height - int(beacon.param("vh"))
        # A loaded machine may paint the page before it takes input; a few clicks are allowed.
        for attempt in range(6):
            window.click(24 + 100, top + 120)  # "#same-origin" in style.css
            try:
                site.log.wait_for_beacon("second", host=VENDOR, timeout=5)
                return
            except TimeoutError:
                if attempt == 5:
                    raise

    def test_newer_version_is_announced_once_to_the_page_and_a_reload_never_fetches_again(self):
        site, program = self.start(manifest("1.0.2", notes=NOTES), reload=True)

        start = program.wait_for_line("update start", timeout=60)
        enforced = program.wait_for_line("enforced =", after=start.number)
        dialog = program.wait_for_line("update dialog", after=enforced.number)
        self.assertEqual([start, enforced, dialog],
                         ["update start1.0.1,1.0.2", "enforced =false", "update dialog"])
        self.assertLess(program.lines().index("------ jsReady"), start.number)

        event = site.log.wait_for_beacon("update-listener-event", host=VENDOR)[0]
        # "update start" follows the manifest's answer, so the one-second wait lies between the
        # site's record of the request and the page's report of the event (both on the site's
        # clock; the test's own reading of the output can lag).
        fetched = site.log.requests(MANIFEST_PATH)[0]
        self.assertGreaterEqual(event.time - fetched.time, 1.0)
        self.assertEqual(event.param("event"), "dialog-showed")
        self.assertEqual(event.param("keys"), "downloadUrl,enforced,notes")
        self.assertEqual(json.loads(event.param("payload")),
                         {"downloadUrl": DOWNLOAD, "enforced": False, "notes": NOTES})
        self.assertEqual(site.log.count(MANIFEST_PATH), 1)
        request = site.log.requests(MANIFEST_PATH)[0]
        self.assertEqual(request.header("Accept"), "application/json")

        # The page reloads itself once after the event; its new document says "jsReady" again.
        site.log.wait_for_beacon("update-listener-ready", count=2, host=VENDOR)
        second_ready = program.wait_for_line("------ jsReady", after=start.number)
        time.sleep(1.5)  # a second check would have asked for the manifest by now
        self.assertEqual(site.log.count(MANIFEST_PATH), 1)
        self.assertEqual(site.log.count("/beacon", where=lambda r:
                                        r.param("page") == "update-listener-event"), 1)
        self.assertEqual([line for line in program.lines()[second_ready.number:]
                          if line.startswith("update")], [])
        self.assertTrue(program.running)

    def test_mandatory_update_without_notes_reaches_the_page_as_enforced_with_empty_notes(self):
        document = manifest("1.0.2", enforced="1")
        del document["notes"]
        site, program = self.start(document)

        start = program.wait_for_line("update start", timeout=60)
        self.assertEqual(program.wait_for_line("enforced =", after=start.number), "enforced =true")
        program.wait_for_line("update dialog", after=start.number)
        event = site.log.wait_for_beacon("update-listener-event", host=VENDOR)[0]
        self.assertEqual(event.param("keys"), "downloadUrl,enforced,notes")
        self.assertEqual(json.loads(event.param("payload")),
                         {"downloadUrl": DOWNLOAD, "enforced": True, "notes": ""})

    def test_notes_or_enforced_of_the_wrong_type_end_only_the_check(self):
        # Notes are read first: with both members ill-typed the check ends on "notes".
        cases = [  # (manifest members, word in the fatal report)
            ({"enforced": True}, "enforced"),
            ({"notes": None, "enforced": 1}, "notes"),
        ]
        for number, (members, word) in enumerate(cases):
            with self.subTest(members=members):
                self.check_ends_after_the_start_line(manifest("1.0.2", **members), word,
                                                     f"program-{number}")

    def check_ends_after_the_start_line(self, document, word, name):
        site, program = self.start(document, name=name)
        try:
            self.check_only_the_check_ended(site, program, word)
        finally:
            # The next case needs the site's ports and a window of its own.
            program.stop()
            site.stop()

    def check_only_the_check_ended(self, site, program, word):
        start = program.wait_for_line("update start", timeout=60)
        self.assertEqual(start, "update start1.0.1,1.0.2")
        fatal = program.wait_for_stderr(FATAL)
        self.assertIn(f'"{word}"', fatal)
        self.assertEqual([line for line in program.lines() if line.startswith(("enforced =",
                                                                               "update "))],
                         ["update start1.0.1,1.0.2"])
        time.sleep(1.5)  # past the wait an announced update would have ended
        self.assertEqual(site.log.count("/beacon", where=lambda r:
                                        r.param("page") == "update-listener-event"), 0)
        self.assertNotIn("update dialog", program.lines())

        self.click_through_to_the_second_page(site, program)
        self.assertTrue(program.running)
        self.assertEqual(site.log.count(MANIFEST_PATH), 1)

    def test_site_answering_404_prints_the_error_and_ends_only_the_check(self):
        site, program = self.start(Response.json(manifest("1.0.2"), status=404))

        error = program.wait_for_line("update err:", timeout=60)
        self.assertEqual(error, "update err:Could not fetch a valid release JSON from the remote")
        fatal = program.wait_for_stderr(FATAL)
        self.assertIn("Could not fetch a valid release JSON from the remote", fatal)
        self.assertEqual([line for line in program.lines() if line.startswith("update")],
                         ["update err:Could not fetch a valid release JSON from the remote"])

        self.click_through_to_the_second_page(site, program)
        self.assertTrue(program.running)
        self.assertEqual(site.log.count(MANIFEST_PATH), 1)


if __name__ == "__main__":
    unittest.main()
