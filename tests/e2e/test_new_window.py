"""Requests for a new window: before the program's first finished page load they get the shell's
default handling (a plain second window); from then on they load in the main web view, with the
redirect's line. Links to other origins that the opener script takes go to the default handler
and never become new-window requests. Real X clicks on links at the fixed positions of
site/new-windows.html (style.css)."""

import re
import threading
import time
import unittest

from harness.case import E2ETestCase
from harness.menu_bar import click_menu_entry
from harness.site import BEACON_PATH, OTHER, SITE_DIRECTORY, VENDOR, Response

REDIRECT_LINE = "NewWindowRequestedEventHandler-----------"
# Link centres in page coordinates (site/style.css, site/new-windows.html).
LINK_X = 24 + 100
LINKS = {"same-origin": 120, "same-origin-blank": 170, "cross-origin-blank": 220,
         "cross-origin": 270, "mailto": 320, "open-script": 520, "open-blank": 570,
         "cross-origin-blank-upper": 620, "handled-by-page": 670, "svg-cross-origin-blank": 720}
SECOND = f"https://{VENDOR}/second.html"


class NewWindowCase(E2ETestCase):
    def start(self, hold_load: bool = False, cacheable: bool = False):
        """The program with the site root leading to new-windows.html; with `hold_load` its image
        (and so the page's load) waits until `release()`; `cacheable` lets the page cache keep
        it."""
        self.site = self.start_site()
        # Only the first run's page asks for a window while it loads (new-windows.html).
        page = "/new-windows.html" + ("?open-early" if hold_load else "")
        self.site.route("/", Response.redirect(page), host=VENDOR)
        self.gate = threading.Event()
        if not hold_load:
            self.gate.set()
        self.addCleanup(self.gate.set)

        def held_image(request):
            self.gate.wait(60)
            return Response(status=204)

        self.site.route("/held.png", held_image, host=VENDOR)
        if cacheable:
            # The stand-in site forbids storing by default, which keeps pages out of WebKit's
            # page cache; the vendor's pages may well be kept.
            body = (SITE_DIRECTORY / "new-windows.html").read_bytes()
            self.site.route("/new-windows.html", Response(
                body=body, content_type="text/html; charset=utf-8",
                headers=[("Cache-Control", "private, max-age=600")]), host=VENDOR)
        self.profile = self.new_profile()
        self.handler = self.install_handler(self.profile)
        self.program = self.start_program(profile=self.profile)
        self.main = self.x().wait_for_window(name="^Zentrova$", pid=self.program.pid)
        return self.program

    def release(self) -> None:
        self.gate.set()

    def page_top(self) -> int:
        """Height of what sits above the page in the main window (the menu bar)."""
        beacon = self.site.log.wait_for_beacon("new-windows", host=VENDOR)[0]
        return self.main.geometry().height - int(beacon.param("vh"))

    def click_link(self, name: str, top: int, modifiers: str = "") -> None:
        if modifiers:
            self.main.x.xdotool("keydown", modifiers)
        try:
            self.main.click(LINK_X, top + LINKS[name])
        finally:
            if modifiers:
                self.main.x.xdotool("keyup", modifiers)

    def windows(self) -> list:
        return self.x().search(pid=self.program.pid)

    def popups(self) -> list:
        return [w for w in self.windows() if w.id != self.main.id]

    def wait_for_popups(self, count: int, timeout: float = 20.0) -> list:
        deadline = time.monotonic() + timeout
        while len(self.popups()) < count:
            if time.monotonic() > deadline:
                raise AssertionError(f"{len(self.popups())} popup window(s), expected {count}")
            time.sleep(0.1)
        return self.popups()


class NewWindowRequests(NewWindowCase):
    def test_new_windows_open_plainly_before_the_first_finished_load_then_in_the_main_view(self):
        program = self.start(hold_load=True)
        site = self.site
        top = self.main.geometry().height - int(
            site.log.wait_for_beacon("new-windows-loading", host=VENDOR)[0].param("vh"))
        width = self.main.geometry().width

        # Before the first finished load: the page's inline window.open, then a same-origin
        # "_blank" link, each open a plain window of their own showing the requested page.
        seen: set[int] = set()

        def popup_shows(number: int, page: str, address: str):
            popup = next(w for w in self.wait_for_popups(number) if w.id not in seen)
            seen.add(popup.id)
            beacon = site.log.wait_for(BEACON_PATH, host=VENDOR, where=lambda r: (
                r.param("page") == page and r.param("href") == address))[0]
            self.assertNotEqual(int(beacon.param("vw")), width)  # not the main web view
            self.assertNotEqual(popup.name(), "Zentrova")
            self.display.wait_for_screen(self.results / f"popup-{number}.png",
                                         lambda shot: not shot.is_blank(), popup.id)
            # Out of the way of the main window's links (there is no window manager to place it).
            popup.x.xdotool("windowmove", str(popup.id), str(width + 20), str(400 * (number - 1)))
            return beacon

        probe = popup_shows(1, "probe", f"https://{VENDOR}/probe.html?opened=early")
        # The popup is none of the program's web views: the command bridge is not on its pages.
        self.assertEqual((probe.param("bridge"), probe.param("handler")),
                         ("undefined", "undefined"))
        loading = site.log.wait_for_beacon("new-windows-loading")[0]
        self.assertEqual(loading.param("bridge"), "object")
        self.click_link("same-origin-blank", top)
        popup_shows(2, "second", SECOND + "?blank=1")
        # A blank window whose location the opener sets: the window shows the final address.
        self.click_link("open-blank", top)
        popup_shows(3, "second", SECOND + "?opened=blank")
        self.assertFalse(any(REDIRECT_LINE in line for line in program.lines()))

        self.release()
        program.wait_for_line("event: Finished")

        def redirected(name: str, query: str) -> None:
            before = len(program.lines())
            seconds = len(site.log.requests("/beacon", host=VENDOR,
                                            where=lambda r: r.param("page") == "second"))
            self.click_link(name, top)
            line = program.wait_for_line(REDIRECT_LINE, after=before)
            self.assertEqual(line, REDIRECT_LINE + SECOND + query)
            load = program.wait_for_line("event: Finished", after=before)
            self.assertIn(f'path: "/second.html", query: Some("{query[1:]}")', load)
            beacon = site.log.wait_for_beacon("second", count=seconds + 1, host=VENDOR)[-1]
            self.assertEqual(beacon.param("href"), SECOND + query)
            self.assertEqual(int(beacon.param("vw")), width)  # in the main web view
            self.assertEqual(len(self.popups()), 3)
            self.assertEqual(sum(REDIRECT_LINE in line for line in program.lines()[before:]), 1)

        def back_to_the_page() -> None:
            before = site.log.count("/beacon", host=VENDOR,
                                    where=lambda r: r.param("page") == "new-windows")
            lines = len(program.lines())
            click_menu_entry(self, self.main, top, "back")
            site.log.wait_for("/beacon", count=before + 1, host=VENDOR,
                              where=lambda r: r.param("page") == "new-windows")
            # The page's beacon can arrive before the web view reports the load finished.
            program.wait_for_line(re.compile(r'path: "/new-windows\.html".*event: Finished'),
                                  after=lines)

        redirected("same-origin-blank", "?blank=1")
        back_to_the_page()
        redirected("open-script", "?opened=script")
        back_to_the_page()
        redirected("open-blank", "?opened=blank")
        self.assertFalse(any('scheme: "about"' in line for line in program.lines()),
                         "the main web view showed a blank page")
        self.assertFalse(self.main.screenshot(self.results / "after-blank-open.png").is_blank())


class LinksTheOpenerTakes(NewWindowCase):
    def test_other_origins_go_to_the_default_handler_also_after_a_page_cache_restore(self):
        program = self.start(cacheable=True)
        site = self.site
        top = self.page_top()
        program.wait_for_line("event: Finished")
        cases = [  # (link, modifier keys, address the default handler gets, or None)
            ("cross-origin-blank", "", f"https://{OTHER}/second.html"),
            ("cross-origin", "ctrl", f"https://{OTHER}/second.html?ctrl=1"),
            ("cross-origin", "shift", f"https://{OTHER}/second.html?ctrl=1"),
            ("cross-origin-blank-upper", "", f"https://{OTHER}/second.html?upper=1"),
            ("handled-by-page", "", None),
            ("svg-cross-origin-blank", "", f"https://{OTHER}/second.html?svg=1"),
            ("mailto", "", "mailto:buyer@zentrova.test"),
        ]
        expected = [address for _, _, address in cases if address]

        def each_once(count: int) -> None:
            for link, modifiers, address in cases:
                with self.subTest(link=link, modifiers=modifiers, count=count):
                    handled = site.log.count("/beacon", host=VENDOR,
                                             where=lambda r: r.param("page") == link)
                    self.click_link(link, top, modifiers)
                    if address is None:
                        # The page's own handler ran (and cancelled the click).
                        site.log.wait_for_beacon(link, count=handled + 1, host=VENDOR)
                    else:
                        count += 1
                        self.assertEqual(self.handler.wait_for(count)[-1], address)

        each_once(0)
        # A same-origin link is an ordinary navigation.
        before = len(program.lines())
        self.click_link("same-origin", top)
        load = program.wait_for_line("event: Finished", after=before)
        self.assertIn('path: "/second.html", query: None', load)
        site.log.wait_for_beacon("second", host=VENDOR)
        program.wait_for_line("------ jsReady", after=before)  # the new document's page scripts

        # Back restores the same document from the page cache: no request, no page scripts run
        # again, and its one click handler still takes each link once.
        fetched = site.log.count("/new-windows.html", host=VENDOR)
        before = len(program.lines())
        click_menu_entry(self, self.main, top, "back")
        load = program.wait_for_line("event: Finished", after=before)
        self.assertIn('path: "/new-windows.html"', load)
        site.log.wait_for_beacon("new-windows-shown", host=VENDOR)
        self.assertEqual(site.log.count("/new-windows.html", host=VENDOR), fetched)
        self.assertFalse(any("jsReady" in line for line in program.lines()[before:]))
        each_once(len(expected))
        self.assertEqual(self.handler.addresses(), expected + expected)

        self.assertEqual(site.log.count(host=OTHER), 0)
        self.assertEqual(self.popups(), [])
        self.assertFalse(any(REDIRECT_LINE in line for line in program.lines()))


if __name__ == "__main__":
    unittest.main()
