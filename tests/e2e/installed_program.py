"""The program as the Debian package installs it, started the way the desktop entry starts it,
against the stand-in site. Not a ctest test of its own: tests/package/test_package.py runs it in
the sandbox between installing the package and removing it."""

import configparser
import json
import shutil
import subprocess
import unittest
from pathlib import Path

import test_startup
from harness.case import E2ETestCase
from harness.profile import SYSTEM_PATH
from harness.site import VENDOR

DESKTOP_ENTRY = Path("/usr/share/applications/com.zentrova.app.desktop")
ICON_SIDES = (16, 24, 32, 48, 64, 128, 256)
# What the desktop's toolkit finds for an icon name at each size, after the package's install has
# refreshed the theme's cache; in Debian's own python, whose GObject bindings (python3-gi) reach
# GTK.
DEBIAN_PYTHON = "/usr/bin/python3"
LOOK_UP_ICONS = """
import json, sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
theme = Gtk.IconTheme.get_default()
found = {}
for side in json.loads(sys.argv[2]):
    info = theme.lookup_icon(sys.argv[1], side, Gtk.IconLookupFlags.NO_SVG)
    found[side] = info.get_filename() if info else None
print(json.dumps(found))
"""


def desktop_entry():
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    if not entry.read(DESKTOP_ENTRY):
        raise AssertionError(f"{DESKTOP_ENTRY} is not installed")
    return entry["Desktop Entry"]


class InstalledProgram(E2ETestCase):
    def test_the_desktop_finds_the_entry_icon_at_every_theme_size(self):
        name = desktop_entry()["Icon"]
        display = self.start_display()
        profile = self.new_profile("icons")
        looked_up = subprocess.run(
            [DEBIAN_PYTHON, "-c", LOOK_UP_ICONS, name, json.dumps(ICON_SIDES)],
            env=profile.environment(display.display), capture_output=True, text=True, timeout=60)
        self.assertEqual(looked_up.returncode, 0, looked_up.stderr)
        found = {int(side): path for side, path in json.loads(looked_up.stdout).items()}
        self.assertEqual(found, {side: f"/usr/share/icons/hicolor/{side}x{side}/apps/{name}.png"
                                 for side in ICON_SIDES})

    def test_the_desktop_entry_starts_it_and_it_shows_the_site_root_and_closes_with_0(self):
        desktop = desktop_entry()
        # A desktop session's search path, not the test's, which may name the build's folders.
        program_path = shutil.which(desktop["Exec"], path=SYSTEM_PATH)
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
