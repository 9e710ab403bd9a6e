"""The program as the Debian package installs it, started the way the desktop entry starts it,
against the stand-in site. Not a ctest test of its own: tests/package/test_package.py runs it in
the sandbox between installing the package and removing it."""

import configparser
import shutil
import unittest
from pathlib import Path

import test_startup
from harness.case import E2ETestCase
from harness.site import VENDOR

DESKTOP_ENTRY = Path("/usr/share/applications/com.zentrova.app.desktop")
# A desktop session's search path, not the test's, which may name the build's folders.
SESSION_PATH = "/usr/local/bin:/usr/bin:/bin"


class InstalledProgram(E2ETestCase):
    def test_the_desktop_entry_starts_it_and_it_shows_the_site_root_and_closes_with_0(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        self.assertTrue(entry.read(DESKTOP_ENTRY), f"{DESKTOP_ENTRY} is not installed")
        desktop = entry["Desktop Entry"]
        program_path = shutil.which(desktop["Exec"], path=SESSION_PATH)
        self.assertEqual(program_path, "/usr/bin/zentrova")

        site = self.start_site()
        program = self.start_program(path=program_path)
        site.log.wait_for_beacon("index", host=VENDOR, timeout=60)
        program.wait_for_line(test_startup.ROOT_FINISHED, timeout=60)
        window = self.x().wait_for_window(pid=program.pid)
        self.assertEqual(window.name(), desktop["Name"])
        # Desktops tie the window to the entry (and its icon) through the window's class.
        self.assertEqual(self.xlib().strings(window.id, "WM_CLASS")[0], desktop["StartupWMClass"])
        self.assertEqual(self.xlib().cardinals(window.id, "_NET_WM_ICON")[:2], [256, 256])
        self.assertEqual([(r.scheme, r.host, r.port) for r in site.log.requests("/")],
                         [("https", VENDOR, 443)])

        self.close_and_expect_exit_0(program, window)


if __name__ == "__main__":
    unittest.main()
