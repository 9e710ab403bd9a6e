"""Closing the window as a window manager does (WM_DELETE_WINDOW): a page whose beforeunload wants
the user asked keeps the window until the user leaves it, however long the page takes to say so;
any other page lets it close at once."""

from __future__ import annotations

import json
import unittest

from harness.agents import Agents
from harness.case import E2ETestCase
from harness.lines import EXIT_REQUEST
from harness.site import VENDOR, Response

TYPED = "unsaved quote 42"
QUESTION = "Leave this page"

# Report each run of the page's handler, so a test knows the page has been asked.
REPORTING = """
  fetch("/beacon?page=before-unload&n=" + (window.beforeUnloadRuns = (window.beforeUnloadRuns || 0) + 1),
        {cache: "no-store", keepalive: true});"""

ASK = """
  event.preventDefault();
  event.returnValue = "";"""
# (what the page's beforeunload does)
ASKING = [
    ("a page that asks", REPORTING + ASK),
    # Longer than WebKit waits for a page when it closes a web view itself.
    ("a page that asks after 300 ms of work", REPORTING + """
  const end = Date.now() + 300;
  while (Date.now() < end) {}""" + ASK),
]
# (what the page's beforeunload does, or None for no handler; whether the page then hangs)
CLOSES_WITHOUT_A_QUESTION = [
    ("no handler", None, False),
    ("a handler that lets the page go", REPORTING, False),
    # A hung page cannot answer: the window still closes.
    ("a page that would ask but hangs", REPORTING + ASK, True),
]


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

    def question(self):
        """The window's question, once it shows: the only one."""
        question = self.x().wait_for_window(name=QUESTION, pid=self.program.pid)
        self.assertEqual(len(self.x().search(name=QUESTION, pid=self.program.pid)), 1)
        return question

    def test_a_page_that_asks_keeps_the_window_until_the_user_leaves(self):
        for name, before_unload in ASKING:
            with self.subTest(name):
                self.start(before_unload)
                self.type_into_the_form()
                self.stay_then_leave()

    def stay_then_leave(self) -> None:
        xlib = self.xlib()
        with self.subTest("the user stays"):
            before = len(self.program.lines())
            xlib.close_window(self.window.id)
            question = self.question()
            # A second close while the question shows asks nothing more.
            xlib.close_window(self.window.id)
            question.key("Escape")
            question.wait_closed()
            # The page answers only once no question holds it up.
            self.assertEqual(self.page.run("""return [document.getElementById("quote").value,
                                                      window.beforeUnloadRuns];"""), [TYPED, 1])
            self.assertEqual(self.x().search(name=QUESTION, pid=self.program.pid), [])
            self.assertTrue(self.window.exists())
            self.assertTrue(self.program.running)
            self.assertNotIn(EXIT_REQUEST, self.program.lines()[before:])

        with self.subTest("the user leaves"):
            xlib.close_window(self.window.id)
            self.question().key("alt+l")
            self.window.wait_closed()
            self.assertEqual(self.program.wait_exit(30), 0, self.program.transcript())
            self.assertEqual(self.program.lines()[before:].count(EXIT_REQUEST), 1,
                             self.program.transcript())

    def test_other_pages_close_without_a_question(self):
        for name, before_unload, hangs in CLOSES_WITHOUT_A_QUESTION:
            with self.subTest(name):
                self.start(before_unload)
                if before_unload is not None:
                    self.type_into_the_form()
                if hangs:
                    # Told synchronously, so the page is hung once the site has heard it.
                    self.page.run("""setTimeout(() => {
                        const request = new XMLHttpRequest();
                        request.open("GET", "/beacon?page=hung", false);
                        request.send();
                        for (;;) {}
                      }, 0);""")
                    self.site.log.wait_for_beacon("hung")
                self.close_and_expect_exit_0(self.program, self.window)
                self.assertEqual(self.x().search(name=QUESTION, pid=self.program.pid), [])


if __name__ == "__main__":
    unittest.main()
