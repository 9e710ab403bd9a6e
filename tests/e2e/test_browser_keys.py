"""Browser keys in the main window, pressed and clicked for real through XTEST: reloads seen in
the site's request log, back and forward through the pages' beacons, the find bar through what
the page sees (its selection and its height), printing through the print dialog's window. Zoom
keys and the inspector stay off."""

import time
import unittest

from harness import screenshot
from harness.agents import Agents
from harness.case import E2ETestCase
from harness.site import VENDOR, Response

LINK_X = 24 + 100
SAME_ORIGIN_LINK_Y = 100 + 10
# Text the find tests look for: three marked matches, in this order in the page.
NEEDLES = """
document.body.insertAdjacentHTML("beforeend",
  '<p style="position:absolute; top:120px; left:20px">' +
  '<span class="needle" id="n0">Zebra</span> one, <span class="needle" id="n1">zebra</span> two, ' +
  '<span class="needle" id="n2">ZEBRA</span> three</p>');
return true;
"""
# Which marked match holds the page's selection, or null.
SELECTED = """
const selection = getSelection();
if (!selection.rangeCount || selection.isCollapsed) return null;
const node = selection.getRangeAt(0).startContainer;
const element = node.nodeType === 1 ? node : node.parentElement;
const needle = element && element.closest(".needle");
return needle ? needle.id : "elsewhere:" + selection.toString();
"""


class BrowserKeyCase(E2ETestCase):
    def start(self, root: str | None = None):
        self.site = self.start_site()
        if root:
            self.site.route("/", Response.redirect(root), host=VENDOR)
        self.program = self.start_program()
        self.window = self.x().wait_for_window(name="^Zentrova$", pid=self.program.pid)

    def page_top(self, page: str) -> int:
        beacon = self.site.log.wait_for_beacon(page, host=VENDOR)[0]
        return self.window.geometry().height - int(beacon.param("vh"))

    def wait_until(self, test, what: str, timeout: float = 20.0):
        deadline = time.monotonic() + timeout
        while True:
            value = test()
            if value:
                return value
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {what}")
            time.sleep(0.1)


class Reload(BrowserKeyCase):
    def test_reload_keys(self):
        self.start()
        self.site.log.wait_for_beacon("index", host=VENDOR)
        cases = [  # (keys, whether the reload goes past the cache)
            ("F5", False),
            ("ctrl+r", False),
            ("ctrl+F5", True),
            ("ctrl+shift+r", True),
        ]
        loads = 1
        for keys, past_cache in cases:
            with self.subTest(keys):
                self.window.key(keys)
                loads += 1
                self.site.log.wait_for("/", count=loads, host=VENDOR)
                request = self.site.log.requests("/", host=VENDOR)[-1]
                cache_control = (request.header("Cache-Control") or "").lower()
                self.assertEqual("no-cache" in cache_control or
                                 (request.header("Pragma") or "").lower() == "no-cache",
                                 past_cache, f"{keys}: Cache-Control {cache_control!r}")
                self.site.log.wait_for_beacon("index", count=loads, host=VENDOR)
        self.close_and_expect_exit_0(self.program, self.window)


class BackAndForward(BrowserKeyCase):
    def test_keys_and_mouse_buttons(self):
        self.start()
        top = self.page_top("index")
        self.window.click(LINK_X, top + SAME_ORIGIN_LINK_Y)
        self.site.log.wait_for_beacon("second", host=VENDOR)
        cases = [  # (what the user does, the page that loads, its beacon count then)
            ("alt+Left", "index", 2),
            ("alt+Right", "second", 2),
            ("button 8", "index", 3),
            ("button 9", "second", 3),
        ]
        for action, page, count in cases:
            with self.subTest(action):
                if action.startswith("button"):
                    self.window.click(600, top + 500, button=int(action.split()[1]))
                else:
                    self.window.key(action)
                self.site.log.wait_for_beacon(page, count=count, host=VENDOR)
        self.assertEqual(self.site.log.count("/beacon", host=VENDOR), 6,
                         "each key and button moves exactly one step")
        self.close_and_expect_exit_0(self.program, self.window)


class FindBar(BrowserKeyCase):
    def test_find_bar(self):
        self.start("/bridge.html")
        agents = Agents(self.site)
        page = agents.wait_for_page("top")
        page.run(NEEDLES)
        height = page.run("return innerHeight")
        self.window.key("ctrl+f")
        self.wait_until(lambda: page.run("return innerHeight") < height, "the find bar to open")
        self.window.type("zebra")
        cases = [  # (key pressed in the find bar, or None for typing, the selected match)
            (None, "n0"),
            ("Return", "n1"),
            ("Return", "n2"),
            ("Return", "n0"),  # wraps around
            ("shift+Return", "n2"),
            ("shift+Return", "n1"),
        ]
        for key, selected in cases:
            with self.subTest(key=key, selected=selected):
                if key:
                    self.x().key(key)
                self.wait_until(lambda: page.run(SELECTED) == selected,
                                f"match {selected} to be selected")
        shot = self.screenshot("find-bar.png", self.window.id)
        self.x().key("Escape")
        self.wait_until(lambda: page.run("return innerHeight") == height, "the find bar to close")
        self.assertFalse(shot.is_blank())
        self.close_and_expect_exit_0(self.program, self.window)


class Print(BrowserKeyCase):
    def test_ctrl_p_opens_the_print_dialog(self):
        self.start()
        self.site.log.wait_for_beacon("index", host=VENDOR)
        self.window.key("ctrl+p")
        dialog = self.wait_until(
            lambda: [w for w in self.x().search(pid=self.program.pid) if w.id != self.window.id],
            "the print dialog")[0]
        shot = screenshot.wait_for(self.display.display, self.results / "print-dialog.png",
                                   lambda capture: not capture.is_blank(), dialog.id)
        self.assertFalse(shot.is_blank())
        self.assertIn("Print", dialog.name())
        dialog.key("Escape")
        dialog.wait_closed()
        # The window still works after the dialog.
        self.window.key("F5")
        self.site.log.wait_for_beacon("index", count=2, host=VENDOR)
        self.close_and_expect_exit_0(self.program, self.window)


class KeysThatStayOff(BrowserKeyCase):
    def test_no_zoom_and_no_inspector(self):
        self.start("/bridge.html")
        page = Agents(self.site).wait_for_page("top")
        before = page.run("return [innerWidth, innerHeight, devicePixelRatio]")
        for keys in ("ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+0", "ctrl+shift+i", "F12",
                     "ctrl+shift+c"):
            with self.subTest(keys):
                self.window.key(keys)
                self.assertEqual(page.run("return [innerWidth, innerHeight, devicePixelRatio]"),
                                 before)
                self.assertEqual([w.id for w in self.x().search(pid=self.program.pid)],
                                 [self.window.id])
        self.close_and_expect_exit_0(self.program, self.window)


if __name__ == "__main__":
    unittest.main()
