"""Closing the window as a window manager does (WM_DELETE_WINDOW): a page whose beforeunload wants
the user asked keeps the window until the user leaves it, any other page lets it close at once.
The question is WebKit's own, drawn over the page, the one links and the menu get."""

from __future__ import annotations

import json
import unittest

from harness.agents import Agents
from harness.case import E2ETestCase
from harness.lines import EXIT_REQUEST
from harness.site import VENDOR, Response

TYPED = "unsaved quote 42"

# Report each run of the page's handler, so a test knows the page has been asked.
REPORTING = """
  fetch("/beacon?page=before-unload&n=" + (window.beforeUnloadRuns = (window.beforeUnloadRuns || 0) + 1),
        {cache: "no-store", keepalive: true});"""

# (what the page's beforeunload does, or None for no handler)
CLOSES_AT_ONCE = [
    ("no handler", None),
    ("a handler that lets the page go", REPORTING),
]


def page_dimmed(shot) -> bool:
    """The question covers the page with a dark veil: the page's white is gone everywhere."""
    def pixel(x: int, y: int) -> tuple[int, int, int]:
        offset = (y * shot.width + x) * 3
        return tuple(shot.pixels[offset:offset + 3])
    return all(max(pixel(x, y)) < 200 for x in (60, 1200) for y in (300, 700))


class Closing(E2ETestCase):
    def setUp(self) -> None:
        super().setUp()
        self.site = self.start_site()
        self.agents = Agents(self.site)
        self.site.route("/", Response.redirect("/bridge.html"), host=VENDOR)

    def start(self, before_unload: str | None) -> None:
        """A program whose page holds a focused form field and, unless None, the beforeunload
        handler with the body `before_unload`."""
        seen = self.agents.hellos("top")
        self.program = self.start_program()
        self.page = self.agents.wait_for_page("top", after=seen)
        self.window = self.x().wait_for_window(name="^Zentrova$", pid=self.program.pid)
        self.page.run("""
            const field = document.createElement("input");
            field.id = "quote";
            document.body.appendChild(field);
            field.focus();""" + ("" if before_unload is None else f"""
            window.addEventListener("beforeunload", (event) => {{{before_unload}
            }});"""))

    def type_into_the_form(self) -> None:
        self.window.type(TYPED)
        self.page.run(f"""await waitFor(() => document.getElementById("quote").value === {json.dumps(TYPED)},
                                        "the typed text");""")

    def asked(self, count: int) -> None:
        """The page's handler has run `count` times and its question is on screen."""
        self.site.log.wait_for_beacon("before-unload", count)
        self.display.wait_for_screen(self.results / f"question-{count}.png", page_dimmed,
                                     self.window.id)

    def test_a_page_that_asks_keeps_the_window_until_the_user_leaves(self):
        self.start(REPORTING + """
              event.preventDefault();
              event.returnValue = "";""")
        self.type_into_the_form()
        xlib = self.xlib()

        with self.subTest("the user stays"):
            before = len(self.program.lines())
            xlib.close_window(self.window.id)
            self.asked(1)
            # A second close while the question shows asks nothing more.
            xlib.close_window(self.window.id)
            self.window.key("Escape")
            # The page answers only once no question holds it up.
            self.assertEqual(self.page.run("""return [document.getElementById("quote").value,
                                                      window.beforeUnloadRuns];"""), [TYPED, 1])
            self.assertTrue(self.window.exists())
            self.assertTrue(self.program.running)
            self.assertNotIn(EXIT_REQUEST, self.program.lines()[before:])

        with self.subTest("the user leaves"):
            xlib.close_window(self.window.id)
            self.asked(2)
            self.window.key("Return")
            self.window.wait_closed()
            self.assertEqual(self.program.wait_exit(30), 0, self.program.transcript())
            self.assertEqual(self.program.lines()[before:].count(EXIT_REQUEST), 1,
                             self.program.transcript())

    def test_other_pages_close_at_once(self):
        for name, before_unload in CLOSES_AT_ONCE:
            with self.subTest(name):
                self.start(before_unload)
                if before_unload is REPORTING:
                    self.type_into_the_form()
                self.close_and_expect_exit_0(self.program, self.window)


if __name__ == "__main__":
    unittest.main()
