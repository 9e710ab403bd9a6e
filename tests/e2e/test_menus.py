"""The window menu under real X input: each entry activates exactly once per mouse click or
keyboard activation, and the click after it reaches the page. "返回上一页" goes back (nothing on
the first page), "回到首页" loads the site root."""

import time
import unittest

from harness.case import E2ETestCase
from harness.menu_bar import activate_by_keyboard, click_menu_entry, menu_entries
from harness.site import VENDOR

MENU_LINE = "on_menu_event--------"
SAME_ORIGIN_LINK = (24 + 100, 120)  # "#same-origin" on index.html and second.html (style.css)


class WindowMenu(E2ETestCase):
    def setUp(self) -> None:
        super().setUp()
        self.site = self.start_site()
        self.program = self.start_program()
        beacon = self.site.log.wait_for_beacon("index", host=VENDOR, timeout=60)[0]
        self.window = self.x().wait_for_window(pid=self.program.pid)
        self.bar = self.window.geometry().height - int(beacon.param("vh"))
        self.program.wait_for_line("event: Finished")

    def menu_lines(self, after: int = 0) -> list[str]:
        return [line for line in self.program.lines()[after:] if line.startswith(MENU_LINE)]

    def loads(self, after: int, phase: str = "Finished") -> list[str]:
        return [line for line in self.program.lines()[after:]
                if line.startswith("on_page_load") and f"event: {phase}" in line]

    def activate(self, how, entry: str) -> int:
        """Activates `entry` (`how` is a function of the entry) and waits for its line; gives the
        output position before it."""
        before = len(self.program.lines())
        how(entry)
        self.program.wait_for_line(MENU_LINE + entry, after=before)
        return before

    def click(self, entry: str) -> None:
        click_menu_entry(self, self.window, self.bar, entry)

    def keyboard(self, entry: str) -> None:
        activate_by_keyboard(self.window, entry)

    def follow_link(self, page: str) -> None:
        before = len(self.program.lines())
        count = len(self.site.log.requests("/beacon", host=VENDOR,
                                           where=lambda r: r.param("page") == page))
        self.window.click(SAME_ORIGIN_LINK[0], self.bar + SAME_ORIGIN_LINK[1])
        self.site.log.wait_for_beacon(page, count=count + 1, host=VENDOR)
        self.program.wait_for_line("event: Finished", after=before)

    def expect_root_load(self, before: int, roots_before: int) -> None:
        load = self.program.wait_for_line("event: Finished", after=before)
        self.assertIn('path: "/", query: None', load)
        self.site.log.wait_for("/", count=roots_before + 1, host=VENDOR)

    def test_menu_bar_shows_both_texts(self):
        shot = self.window.screenshot(self.results / "menu-bar.png")
        entries = menu_entries(shot, self.bar)
        self.assertEqual(len(entries), 2, f"menu bar texts at {entries}")
        # "返回上一页" is five CJK glyphs, "回到首页" four: drawn glyphs, not missing-glyph boxes
        # of one width each.
        widths = [end - start for start, end in entries]
        self.assertGreater(widths[0], widths[1])
        self.assertGreater(widths[1], 30)

    def test_each_click_and_each_keyboard_activation_acts_once(self):
        site, program = self.site, self.program
        cases = [  # (way, entry, page shown before, what follows)
            ("click", "back", "index", "nothing"),
            ("click", "home", "index", "root"),
            ("click", "back", "second", "root"),
            ("keyboard", "back", "second", "root"),
            ("keyboard", "home", "index", "root"),
            ("F10, then click", "home", "second", "root"),
        ]
        ways = {"click": self.click, "keyboard": self.keyboard,
                "F10, then click": lambda entry: (self.window.key("F10"), time.sleep(0.3),
                                                  self.click(entry))}
        activations = 0
        for way, entry, page, follows in cases:
            with self.subTest(way=way, entry=entry, page=page):
                if page == "second":
                    self.follow_link("second")
                roots = site.log.count("/", host=VENDOR)
                before = self.activate(ways[way], entry)
                activations += 1
                if follows == "root":
                    self.expect_root_load(before, roots)
                else:
                    # Back on the first page: "回到首页" next proves the back click is done; it
                    # is the only load in between.
                    self.activate(self.click, "home")
                    activations += 1
                    self.expect_root_load(before, roots)
                    self.assertEqual(len(self.loads(before, "Started")), 1)
                    self.assertEqual(site.log.count("/", host=VENDOR), roots + 1)
                self.assertEqual(len(self.menu_lines()), activations, self.menu_lines())
                # The next click reaches the page: it is not swallowed by the menu.
                self.follow_link("second")
                roots = site.log.count("/", host=VENDOR)
                self.expect_root_load(self.activate(self.click, "back"), roots)
                activations += 1
        self.assertEqual(len(self.menu_lines()), activations)
        self.assertFalse(any("stopped at" in line for line in program.stderr_lines()))


if __name__ == "__main__":
    unittest.main()
