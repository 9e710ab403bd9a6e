"""Browsing data kept across exits: a lasting cookie and localStorage written by a page of the
vendor site are there again after the program ends, whether the user closed the window or a
mandatory update ended the program, and every start with the same profile reads back what the
previous one wrote."""

# ctest-timeout: 600

import threading
import time
import unittest
import urllib.parse

from harness.case import E2ETestCase
from harness.site import VENDOR, Response, manifest
from harness.update_dialog import dialog_shown

CYCLES = 20
DOWNLOAD = f"https://{VENDOR}/download/zentrova-setup-1.0.2.exe"


class DataKeptAcrossExits(E2ETestCase):
    def test_cookie_and_local_storage_survive_closing_and_a_mandatory_update_exit(self):
        site = self.start_site()
        profile = self.new_profile()
        handler = self.install_handler(profile)
        cycle = {"value": "", "mandatory": False, "loaded": threading.Event()}

        def root(request) -> Response:
            return Response.redirect("/storage.html?write=" + urllib.parse.quote(cycle["value"]))

        def announcement(request) -> Response:
            # Answered once the page has loaded, so the prompt script's listener is there when
            # the program emits the prompt event a second later.
            cycle["loaded"].wait(30)
            if cycle["mandatory"]:
                return Response.json(manifest("1.0.2", url=DOWNLOAD, enforced="1"))
            return Response.json(manifest())

        def beacon(request) -> Response:
            if request.param("page") == "storage" and request.param("written") == cycle["value"]:
                cycle["loaded"].set()
            return Response(status=204)

        site.route("/", root, host=VENDOR)
        site.set_manifest(announcement)
        site.route("/beacon", beacon)
        xlib = None

        started = time.monotonic()
        expected = {"cookie": "", "local": ""}
        for number in range(1, CYCLES + 2):
            last = number == CYCLES + 1
            mandatory = number % 2 == 0
            value = f"cycle-{number}-值"
            cycle.update(value=value, mandatory=mandatory and not last)
            cycle["loaded"] = threading.Event()
            with self.subTest(cycle=number, exit="mandatory update" if mandatory else "close"):
                beacons = site.log.count("/beacon", where=lambda r: r.param("page") == "storage")
                program = self.start_program(profile=profile, name=f"run-{number:02d}")
                try:
                    found = site.log.wait_for_beacon("storage", count=beacons + 1, host=VENDOR,
                                                     timeout=60)[beacons]
                    # What the page found before it wrote (the site's log drops blank values).
                    seen = {name: found.param(name) or "" for name in ("cookie", "local")}
                    previous, expected = expected, {"cookie": value, "local": value}
                    if last:
                        self.assertEqual(seen, previous, "what the previous run wrote")
                        break
                    window = self.x().wait_for_window(pid=program.pid, timeout=60)
                    if mandatory:
                        opened = len(handler.addresses())
                        program.wait_for_line("update dialog", timeout=60)
                        self.display.wait_for_screen(self.results / "mandatory-dialog.png",
                                                     dialog_shown, window.id, timeout=30)
                        window.key("Return")
                        program.wait_for_line("dialog_back ok")
                        self.assertEqual(len(handler.wait_for(opened + 1)), opened + 1)
                    else:
                        xlib = xlib or self.xlib()
                        xlib.close_window(window.id)
                    self.assertEqual(program.wait_exit(60), 0, program.transcript())
                    self.assertEqual(found.param("written"), value)
                    self.assertEqual(seen, previous, "what the previous run wrote")
                finally:
                    # A failed cycle leaves no program running on the profile the next start uses.
                    if not last and program.running:
                        program.stop()
        self.assertEqual(handler.addresses(), [DOWNLOAD] * (CYCLES // 2))
        print(f"{CYCLES} exits and {CYCLES + 1} starts in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    unittest.main()
