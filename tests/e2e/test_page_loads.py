"""The page-load lines name the address being loaded: for every kind of navigation, the Started
line carries the new page's path, not the page the navigation left, and nothing of a navigation
that did not load (one the policy ignored, a redirect's first address) reaches a later line.

Pages are remote-controlled (harness.agents): each path below serves site/bridge.html."""

import re
import unittest
from pathlib import Path

from harness.agents import Agents
from harness.case import E2ETestCase
from harness.menu_bar import click_menu_entry
from harness.site import VENDOR, Response

BRIDGE = (Path(__file__).parent / "site" / "bridge.html").read_text()
PAGES = ["/start.html", "/link.html", "/get.html", "/post.html", "/script.html", "/landed.html",
         "/after-ignored.html"]
LOAD = re.compile(r'^on_page_load-----------PageLoadReport \{ url: Url \{ .*host: '
                  r'Some\(Domain\("(?P<host>[^"]*)"\)\), port: None, path: "(?P<path>[^"]*)", '
                  r'query: (?:None|Some\("(?P<query>[^"]*)"\)), .*event: (?P<event>\w+) \}$')
# A link over the page's top left corner, so that a real click lands on it.
ADD_LINK = """
const link = document.createElement("a");
link.href = "/link.html";
link.textContent = "next";
link.style = "position: fixed; left: 0; top: 0; width: 300px; height: 200px; display: block";
document.body.appendChild(link);
"""


def submit_form(method: str, action: str) -> str:
    return f"""
const form = document.createElement("form");
form.method = "{method}";
form.action = "{action}";
const field = document.createElement("input");
field.name = "q";
field.value = "1";
form.appendChild(field);
document.body.appendChild(form);
form.submit();
"""


class StartedNamesTheNewPage(E2ETestCase):
    def setUp(self) -> None:
        super().setUp()
        self.site = self.start_site()
        self.agents = Agents(self.site)
        self.site.route("/", Response.redirect("/start.html"), host=VENDOR)
        for path in PAGES:
            self.site.route(path, Response.html(BRIDGE), host=VENDOR)
        self.site.route("/redirect", Response.redirect("/landed.html"), host=VENDOR)
        self.program = self.start_program()
        self.page = self.agents.wait_for_page("top", timeout=60)
        beacon = self.site.log.wait_for_beacon("bridge", host=VENDOR, timeout=60)[0]
        self.window = self.x().wait_for_window(pid=self.program.pid)
        self.bar = self.window.geometry().height - int(beacon.param("vh"))
        self.program.wait_for_line(re.compile(r'path: "/start\.html".*event: Finished'))

    def loads(self, after: int) -> list[tuple[str, str]]:
        """(event, path with its query) of each page-load line from output line `after` on."""
        found = []
        for line in self.program.lines()[after:]:
            match = LOAD.match(line)
            if match:
                self.assertEqual(match["host"], VENDOR, line)
                path = match["path"] + (f"?{match['query']}" if match["query"] is not None else "")
                found.append((match["event"], path))
            else:
                self.assertFalse(line.startswith("on_page_load"), f"unexpected form: {line}")
        return found

    def test_each_kind_of_navigation(self):
        def page_script(code):
            return lambda: self.agents.send(self.page.doc, code)

        def click_link():
            self.page.run(ADD_LINK)
            self.window.click(150, self.bar + 100)

        def menu_back():
            click_menu_entry(self, self.window, self.bar, "back")

        cases = [  # (navigation, how, the path loaded)
            ("link click", click_link, "/link.html"),
            ("form, GET", page_script(submit_form("get", "/get.html")), "/get.html?q=1"),
            ("script sets location", page_script('location.href = "/script.html";'),
             "/script.html"),
            ("history.back()", page_script("history.back();"), "/get.html?q=1"),
            ("history.forward()", page_script("history.forward();"), "/script.html"),
            ("location.reload()", page_script("location.reload();"), "/script.html"),
            ("menu 返回上一页", menu_back, "/get.html?q=1"),
            ("form, POST", page_script(submit_form("post", "/post.html")), "/post.html"),
            # The server's redirect: Started names the address asked for, Finished the one
            # reached; the first address is not left over for the next load.
            ("redirect", page_script('location.href = "/redirect";'),
             ("/redirect", "/landed.html")),
            # Ignored by the policy (WebKit cannot show it; not a user's click, so not handed
            # on): no load, and the next load is named by its own address.
            ("ignored, then a link", lambda: (
                self.agents.run(self.page.doc, 'location.href = "mailto:buyer@zentrova.test"; '
                                'await new Promise((done) => setTimeout(done, 300));', 20),
                self.agents.send(self.page.doc, 'location.href = "/after-ignored.html";')),
             "/after-ignored.html"),
        ]
        for navigation, how, loaded in cases:
            with self.subTest(navigation=navigation):
                started, finished = loaded if isinstance(loaded, tuple) else (loaded, loaded)
                before = len(self.program.lines())
                seen = self.agents.hellos("top")
                how()
                self.page = self.agents.wait_for_page("top", after=seen)
                self.program.wait_for_line("event: Finished", after=before)
                self.assertEqual(self.loads(before), [("Started", started),
                                                      ("Finished", finished)],
                                 self.program.transcript())


if __name__ == "__main__":
    unittest.main()
