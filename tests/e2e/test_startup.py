"""Start-up, the window it opens, its run events and the ways the process ends: the real program
(and its two test-only failure builds) against the stand-in site on a private X server.

There is no window manager on the test's display, so a close is what a window manager would send:
a WM_DELETE_WINDOW client message. (`xdotool windowclose` destroys the X window behind the
toolkit's back, which GTK reports as an X error and ends the process with code 1.)"""

import os
import re
import unittest
from pathlib import Path

from harness import processes
from harness.case import E2ETestCase
from harness.lines import EXIT_REQUEST
from harness.site import HEADER_COLOUR, VENDOR, Response

PLUGIN_SETUP = "[jsPlugin]-----------initialize the plugin()"
CREATED_MAIN = "[jsPlugin]----created window main"
APP_READY = "[jsPlugin]-----------app is ready"
ROOT_URL = ('Url { scheme: "https", cannot_be_a_base: false, username: "", password: None, '
            'host: Some(Domain("vendor.zentrova.test")), port: None, path: "/", query: None, '
            'fragment: None }')
ROOT_STARTED = f"on_page_load-----------PageLoadReport {{ url: {ROOT_URL}, event: Started }}"
ROOT_FINISHED = f"on_page_load-----------PageLoadReport {{ url: {ROOT_URL}, event: Finished }}"
REQUESTED_EXIT = ("RunEvent::ExitRequested-----------ExitRequested { code: Some(0), "
                  "api: ExitRequestApi(..) }")
RESIZED = re.compile(r"^\[jsPlugin\]----window main received an event: "
                     r"Resized\(PhysicalSize \{ width: (\d+), height: (\d+) \}\)$")
# The window icon's pixels as the build decoded them from the icon resource (tests run in the
# build folder).
ICON_RGBA = Path("icons/zentrova_icon.rgba")


def painted(shot) -> bool:
    return shot.count(HEADER_COLOUR) > 500


class StartUp(E2ETestCase):
    def start_and_see_the_site_root(self, args=()):
        """Starts the program and waits until its window shows the site root; the program, its
        window and the root page's beacon."""
        site = self.start_site()
        program = self.start_program(args=args)
        beacon = site.log.wait_for_beacon("index", host=VENDOR, timeout=60)[0]
        program.wait_for_line(ROOT_FINISHED)
        window = self.x().wait_for_window(pid=program.pid)
        return site, program, window, beacon

    def assert_start_up(self, site, program, window, beacon):
        in_order = [PLUGIN_SETUP, CREATED_MAIN, APP_READY, ROOT_STARTED, ROOT_FINISHED]
        lines = program.lines()
        self.assertEqual([line for line in lines if line in in_order], in_order, program.transcript())
        # The web view that waits for the window from the start loads nothing of its own.
        self.assertEqual([line for line in lines if line.startswith("on_page_load")],
                         [ROOT_STARTED, ROOT_FINISHED], program.transcript())
        # The web process started ahead of the window is the one that shows the site.
        self.assertEqual([processes.name(pid) for pid in processes.descendants(program.pid)]
                         .count("WebKitWebProces"), 1)
        self.assertEqual(window.name(), "Zentrova")
        # The configured 1268×768 is the page's viewport; the menu bar lies above it and the
        # window is that much taller.
        self.assertEqual((int(beacon.param("vw")), int(beacon.param("vh"))), (1268, 768))
        geometry = window.geometry()
        self.assertEqual(geometry.width, 1268)
        self.assertGreater(geometry.height - 768, 10, "room for the menu bar")
        self.assertLess(geometry.height - 768, 60, "room for the menu bar")
        self.assertEqual([(r.scheme, r.host, r.port) for r in site.log.requests("/")],
                         [("https", VENDOR, 443)])
        self.assertEqual(site.log.count("/index.html"), 0)
        self.assertEqual(site.log.handshake_failures(), [])

    def close_and_expect_a_clean_exit(self, program, window):
        self.close_and_expect_exit_0(program, window)
        self.assertEqual(sum("ExitRequested" in line for line in program.lines()), 1)
        self.assert_no_toolkit_complaints(program)

    def assert_no_toolkit_complaints(self, program):
        # A window or web view torn down in the wrong order shows as a GLib critical or warning.
        complaint = re.compile(r"CRITICAL|Gtk-WARNING|GLib-GObject-WARNING|X Window System error")
        self.assertEqual([line for line in program.stderr_lines() if complaint.search(line)], [])

    def test_start_up_window_resize_and_close(self):
        site, program, window, beacon = self.start_and_see_the_site_root()
        self.assert_start_up(site, program, window, beacon)

        # The menu bar sits above the web view: what the page does not cover is the menu bar,
        # with its entries' text drawn in it.
        shot = self.display.wait_for_screen(self.results / "window.png", painted, window.id)
        menu_height = shot.height - int(beacon.param("vh"))
        self.assertGreater(menu_height, 10)
        strip = shot.pixels[:menu_height * shot.width * 3]
        strip_colours = {strip[i:i + 3] for i in range(0, len(strip), 3)}
        self.assertGreater(len(strip_colours), 8)
        self.assertNotIn(bytes(HEADER_COLOUR), strip_colours)

        icon = self.xlib().cardinals(window.id, "_NET_WM_ICON")
        self.assertEqual(icon[:2], [256, 256])
        self.assertEqual(len(icon), 2 + 256 * 256)
        if ICON_RGBA.is_file():
            rgba = ICON_RGBA.read_bytes()
            argb = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                    for i in range(0, len(rgba), 4)]
            self.assertEqual(icon[2:], argb)

        # One window-event line per resize, with the new size.
        for number, (width, height) in enumerate([(900, 600), (1100, 700)], start=1):
            with self.subTest(width=width, height=height):
                after = len(program.lines())
                self.x().xdotool("windowsize", "--sync", str(window.id), str(width), str(height))
                line = program.wait_for_line(RESIZED, after=after)
                self.assertEqual(line.match.groups(), (str(width), str(height)))
                resized = [l for l in program.lines() if RESIZED.match(l)]
                self.assertEqual(len(resized), 1 + number)  # the first one is the window's start
        self.assertEqual(sum("ExitRequested" in line for line in program.lines()), 0)

        self.close_and_expect_a_clean_exit(program, window)

    def test_a_password_in_the_page_address_is_never_printed(self):
        site = self.start_site()
        credentials = site.url("/credentials.html").replace("https://", "https://buyer:s3cr3t@")
        site.route("/second.html", Response.html(
            f'<script>location.replace("{credentials}");</script>'), host=VENDOR)
        site.route("/credentials.html", Response.html("<p>signed in</p>"), host=VENDOR)
        program = self.start_program()
        beacon = site.log.wait_for_beacon("index", host=VENDOR, timeout=60)[0]
        window = self.x().wait_for_window(pid=program.pid)
        top = window.geometry().height - int(beacon.param("vh"))
        window.click(24 + 100, top + 120)  # "#same-origin" in style.css

        site.log.wait_for("/credentials.html")
        finished = program.wait_for_line(re.compile(r'path: "/credentials\.html".*event: Finished'))
        self.assertIn('username: "buyer", password: Some("[redacted]")', finished)
        self.assertFalse([line for line in program.lines() + program.stderr_lines()
                          if "s3cr3t" in line])

    def test_a_requested_exit_prints_code_0_takes_the_window_down_and_ends_with_0(self):
        # The page asks for what a mandatory update's "ok" asks for: open the download, then exit.
        site = self.start_site()
        download = site.url("/download/zentrova-setup.exe")
        site.route("/", Response.html(
            "<script>window.__ZENTROVA_INTERNALS__.invoke('dialog_back', "
            f"{{buttonOk: 'ok', downloadUrl: '{download}', enforced: true}});</script>"),
            host=VENDOR)
        profile = self.new_profile()
        handler = self.install_handler(profile)
        program = self.start_program(profile=profile)

        self.assertEqual(program.wait_exit(60), 0, program.transcript())
        self.assertEqual(handler.wait_for(1), [download])
        lines = program.lines()
        self.assertEqual([line for line in lines if "ExitRequested" in line], [REQUESTED_EXIT])
        self.assertLess(lines.index("dialog_back ok"), lines.index(REQUESTED_EXIT))
        # The exit event was the last event: the windows go down after it without window events.
        self.assertEqual([line for line in lines[lines.index(REQUESTED_EXIT):]
                          if "received an event" in line], [])
        self.assert_no_toolkit_complaints(program)

    def test_command_line_arguments_change_nothing(self):
        args = ("--url", "https://other.zentrova.test/", "second.html", "", "-h", "--version",
                "--", "x" * 4096, "采购")
        site, program, window, beacon = self.start_and_see_the_site_root(args)
        self.assert_start_up(site, program, window, beacon)
        self.assertEqual(site.log.count(host="other.zentrova.test"), 0)
        self.assertEqual(site.log.count("/second.html"), 0)
        self.close_and_expect_a_clean_exit(program, window)


class ClosedStandardStreams(E2ETestCase):
    """Started without standard output or standard error (`zentrova >&-`, `2>&-`), the program
    runs as it does with them: a closed descriptor must not become the X connection or a file the
    diagnostic lines then go into."""

    def test_the_window_appears_the_site_loads_and_closing_exits_0(self):
        site = self.start_site()
        cases = [  # (what is closed, descriptors)
            ("standard output", (1,)),
            ("standard error", (2,)),
            ("both", (1, 2)),
            ("standard input too", (0, 1, 2)),
        ]
        for number, (what, closed) in enumerate(cases, start=1):
            with self.subTest(closed=what):
                program = self.start_program(closed=closed, name=f"closed-{number}")
                site.log.wait_for_beacon("index", count=number, host=VENDOR, timeout=60)
                window = self.x().wait_for_window(pid=program.pid, timeout=60)
                self.assertEqual(window.name(), "Zentrova")
                if 1 not in closed:
                    program.wait_for_line(ROOT_FINISHED)
                self.xlib().close_window(window.id)
                window.wait_closed()
                self.assertEqual(program.wait_exit(30), 0, program.transcript())
                # Whatever stream is still open carries its lines as usual.
                if 1 in closed:
                    self.assertEqual(program.lines(), [])
                else:
                    self.assertEqual(program.lines().count(EXIT_REQUEST), 1, program.transcript())
                    self.assertIn(ROOT_STARTED, program.lines())
                if 2 not in closed:
                    self.assertFalse([line for line in program.stderr_lines()
                                      if "stopped at" in line or "failed printing" in line],
                                     program.transcript())


class FailureBuilds(E2ETestCase):
    def require_build(self, variable: str) -> str:
        path = os.environ.get(variable)
        if not path or not os.access(path, os.X_OK):
            self.skipTest(f"{variable} is not set to an executable (ZENTROVA_TEST_FAILURES=ON)")
        return path

    def test_a_menu_hook_failure_ends_with_101_before_any_window(self):
        program = self.start_program(self.require_build("ZENTROVA_FAIL_MENU_PROGRAM"))
        self.assertEqual(program.wait_exit(30), 101)
        self.assertEqual(program.lines(), [], "no plug-in was set up and no window was created")
        self.assertRegex("\n".join(program.stderr_lines()),
                         r"(?m)^thread 'main' stopped at .*run\.cpp:\d+:\d+: error while building "
                         r"the application: menu failure forced by this test build$")

    def test_a_configuration_failure_ends_with_101_and_two_reports(self):
        program = self.start_program(self.require_build("ZENTROVA_FAIL_CONFIG_PROGRAM"))
        self.assertEqual(program.wait_exit(30), 101)
        self.assertEqual(program.lines(), [])
        reports = [line for line in program.stderr_lines() if line]
        self.assertEqual(len(reports), 2, reports)
        self.assertRegex(reports[0], r"^thread 'creating generated configuration' stopped at "
                                     r".*configuration_record\.cpp:\d+:\d+: configuration "
                                     r"failure forced by this test build$")
        self.assertEqual(reports[1], "failed to create the generated configuration")


if __name__ == "__main__":
    unittest.main()
