"""Every call a page makes through the command bridge settles, answered or refused, and is run at
most once: after the page rewrites its document with document.open() or document.write(), in the
blank window that window.open('') gives it once the opener has written into it, and in a site page
that WebKit restores from its page cache, with calls made at once in "pageshow". Who a call is
judged by stays as it is: the site's own page keeps its grants, the blank window gets none.

Pages are site/bridge.html, remote-controlled by the test (harness.agents)."""

# ctest-timeout: 600

import json
import threading
import unittest
from pathlib import Path

from harness.agents import Agents, refused
from harness.case import E2ETestCase
from harness.lines import JS_READY, MENU_HOME
from harness.menu_bar import activate_by_keyboard
from harness.site import VENDOR, Response

OPENED = f"https://{VENDOR}/opened"
VERSION = {"ok": True, "value": "1.0.1"}
OPENED_ANSWER = {"ok": True, "value": None}

# (case, what the page runs with `call(cmd, args)` standing for the call under test, whose
# document is judged). The call's own promise is what the case returns, settled.
REWRITES = [
    ("document.open() before the call", "site", """
        document.open(); document.write("<p>rewritten</p>"); document.close();
        return await settle(call());"""),
    ("the call in flight across document.open()", "site", """
        const pending = call();
        document.open(); document.write("<p>rewritten</p>"); document.close();
        return await settle(pending);"""),
    ("document.write() after the load, which opens the document anew", "site", """
        document.write("<p>written</p>");
        return await settle(call());"""),
    ("the blank window after its opener's document.write()", "blank", """
        w.document.write("<p>written</p>"); w.document.close();
        return await settle(call());"""),
    ("a call in the blank window in flight across document.write()", "blank", """
        const pending = call();
        w.document.write("<p>written</p>"); w.document.close();
        return await settle(pending);"""),
    ("the blank window after document.open() alone", "blank", """
        w.document.open();
        return await settle(call());"""),
]

# Made at once in every "pageshow" of the cached page, with the answers each must get: granted
# calls answered, one that the grant lets through to the plug-in answered by the plug-in.
RESTORE_CALLS = [
    ["plugin:app|version", None, VERSION],
    ["jsReady", None, {"ok": True, "value": None}],
    ["plugin:opener|open_url", {"url": "file:///etc/passwd"},
     {"ok": False, "error": "Not allowed to open url file:///etc/passwd"}],
    ["plugin:event|listen", {"event": "restored", "target": {"kind": "Any"}, "handler": 1}, None],
]
ON_PAGESHOW = """
<script>
addEventListener("pageshow", function (event) {
  var bridge = window.__ZENTROVA_INTERNALS__;
  var calls = %s;
  var doc = window.zentrovaAgent.doc;
  Promise.all(calls.map(function (call) {
    return bridge.invoke(call[0], call[1] === null ? undefined : call[1]).then(
      function (value) { return {ok: true, value: value}; },
      function (error) { return {ok: false, error: String(error)}; });
  })).then(function (answers) {
    fetch("/pageshow-answers", {method: "POST", cache: "no-store",
      body: JSON.stringify({doc: doc, persisted: event.persisted, answers: answers})});
  });
});
</script>
"""
ROUNDS = 20
WAYS_BACK = ["alt+Left", "menu"]  # 返回上一页 through the menu bar


class Answers(E2ETestCase):
    def start(self):
        self.site = site = self.start_site()
        self.agents = Agents(site)
        site.route("/", Response.redirect("/bridge.html"), host=VENDOR)
        self.profile = self.new_profile()
        self.handler = self.install_handler(self.profile)
        self.program = self.start_program(profile=self.profile)
        self.window = self.x().wait_for_window(name="^Zentrova$", pid=self.program.pid)
        page = self.agents.wait_for_page("top")
        self.program.wait_for_line(JS_READY)
        return page

    def home(self):
        """A fresh site page, loaded by the menu's 回到首页 (a page whose call hangs takes no
        script of the test's any more)."""
        seen = self.agents.hellos("top")
        before = len(self.program.lines())
        activate_by_keyboard(self.window, "home")
        self.program.wait_for_line(MENU_HOME, after=before)
        return self.agents.wait_for_page("top", after=seen)

    def test_calls_settle_after_the_document_is_rewritten(self):
        self.start()
        opened = []
        for number, (case, where, code) in enumerate(REWRITES):
            with self.subTest(case):
                page = self.home()
                address = f"{OPENED}?case={number}"
                calls = [("plugin:app|version", None), ("plugin:opener|open_url", {"url": address})]
                for cmd, args in calls:
                    arguments = "undefined" if args is None else json.dumps(args)
                    setup = ('const w = window.open(""); if (!w) return "no window";'
                             'const bridge = w.__ZENTROVA_INTERNALS__;'
                             'if (!bridge) return "no bridge in the blank window";'
                             if where == "blank" else "const bridge = internals;")
                    answer = page.run(setup + f"""
                        const call = () => bridge.invoke({json.dumps(cmd)}, {arguments});
                        {code}""")
                    if where == "blank":
                        self.assertEqual(answer, refused(cmd), cmd)
                    elif cmd == "plugin:app|version":
                        self.assertEqual(answer, VERSION, cmd)
                    else:
                        self.assertEqual(answer, OPENED_ANSWER, cmd)
                        opened.append(address)
        # Each granted open_url ran once; nothing the blank window sent ran at all.
        self.assertEqual(self.handler.wait_for(len(opened)), opened)
        self.assertTrue(self.program.running)

    def test_calls_in_pageshow_of_a_restored_page_are_answered(self):
        # The pages are served as a site serves them, without "no-store", so WebKit keeps them.
        bridge = (Path(__file__).parent / "site" / "bridge.html").read_text()
        markup = bridge.replace("</body>", ON_PAGESHOW % json.dumps(
            [[cmd, args] for cmd, args, _ in RESTORE_CALLS]) + "</body>")
        cacheable = [("Cache-Control", "max-age=0")]
        reports, reported = [], threading.Condition()

        def report(request):
            with reported:
                reports.append(json.loads(request.body))
                reported.notify_all()
            return Response(status=204)

        top = self.start()
        for path in ("/cached.html", "/next.html"):
            self.site.route(path, Response(body=markup, content_type="text/html; charset=utf-8",
                                           headers=cacheable), host=VENDOR)
        self.site.route("/pageshow-answers", report, host=VENDOR)

        def wait_for_report(doc: str, after: int) -> dict:
            with reported:
                self.assertTrue(reported.wait_for(
                    lambda: any(r["doc"] == doc for r in reports[after:]), timeout=30),
                    f"no pageshow answers from {doc}")
                return [r for r in reports[after:] if r["doc"] == doc][0]

        def assert_answered(found: dict):
            self.assertEqual(len(found["answers"]), len(RESTORE_CALLS))
            for (cmd, _, expected), answer in zip(RESTORE_CALLS, found["answers"]):
                if expected is None:
                    self.assertTrue(answer["ok"], (cmd, answer))
                    self.assertIsInstance(answer["value"], int, cmd)
                else:
                    self.assertEqual(answer, expected, cmd)

        # The first visits are loads of their own; from then on every step back and forth is a
        # restore, with no script of the test's in the pages (a page in the page cache drops the
        # requests it had open).
        seen = len(reports)
        cached = top.navigate(f"https://{VENDOR}/cached.html")
        assert_answered(wait_for_report(cached.doc, seen))
        seen = len(reports)
        following = cached.navigate(f"https://{VENDOR}/next.html")
        assert_answered(wait_for_report(following.doc, seen))
        for number in range(ROUNDS):
            how = WAYS_BACK[number % len(WAYS_BACK)]
            for page, move in ((cached, how), (following, "alt+Right")):
                with self.subTest(round=number, move=move):
                    seen = len(reports)
                    if move == "menu":
                        activate_by_keyboard(self.window, "back")
                    else:
                        self.window.key(move)
                    found = wait_for_report(page.doc, seen)
                    self.assertTrue(found["persisted"], "shown again without the page cache")
                    assert_answered(found)
        self.assertTrue(self.program.running)


if __name__ == "__main__":
    unittest.main()
