"""Hostile pages against the command bridge, in one program run: from the top document, from same-
and cross-origin frames, from popup windows and from a page of another host, every kind of call
(granted, refused, unknown, the program's own), forged callback ids, the page's globals replaced
before a call, a burst of 10,000 calls, a 10 MiB argument, arguments that are not objects, and
"dialog_back" with addresses that must never be opened; and, in a run of its own, a flood of
default-handler launches. Each call gets its answer (or is refused
before anything runs); only web addresses from the vendor's own pages reach the default handler;
the program stays alive and its window usable.

Pages are site/bridge.html driven through harness.agents."""

# ctest-timeout: 480

import json
import os
import re
import threading
import unittest

from harness.agents import Agents, not_found, refused
from harness.case import E2ETestCase
from harness.lines import JS_READY, MENU_HOME
from harness.menu_bar import activate_by_keyboard
from harness.site import OTHER, VENDOR, Response

PWNED = "/tmp/pwned"
SHELL_ADDRESS = "https://x/$(touch /tmp/pwned);`id`"
LONG_WEB_ADDRESS = f"https://{VENDOR}/" + "a" * (100 * 1024)
OPEN_URL_ADDRESS = f"https://{VENDOR}/opened-by-open_url"
# Addresses that no answer to the update prompt may hand to the system.
FORBIDDEN = ["file:///etc/passwd", "javascript:alert(1)", "smb://host/x",
             "javascript:" + "a" * (100 * 1024)]
REFUSAL = {"ok": False, "error": "the command bridge refused this message: it does not begin with "
                                 "the bridge key"}
NOT_FROM_HERE = {"ok": False, "error": "Command dialog_back not allowed from this page"}
FATAL_NOT_OPENED = re.compile(r"^thread '[^']+' stopped at [^:]+:\d+:\d+: dialog_back: "
                              r"Not allowed to open url ")
OK = object()  # any successful answer
FLOOD = 100


def dialog_back(address: str, button: str = "ok", enforced: bool = True) -> dict:
    return {"buttonOk": button, "downloadUrl": address, "enforced": enforced}


def not_opened(address: str) -> dict:
    return {"ok": False, "error": f"Not allowed to open url {address}"}


def listen(handler=1) -> dict:
    return {"event": "hostile", "target": {"kind": "Any"}, "handler": handler}


# (command, arguments, answer on a local page, answer on a remote page)
COMMANDS = [
    ("jsReady", None, {"ok": True, "value": None}, {"ok": True, "value": None}),
    ("plugin:app|version", None, {"ok": True, "value": "1.0.1"}, refused("plugin:app|version")),
    ("plugin:event|listen", listen(), OK, refused("plugin:event|listen")),
    ("plugin:opener|open_url", {"url": OPEN_URL_ADDRESS}, {"ok": True, "value": None},
     refused("plugin:opener|open_url")),
    *[("plugin:opener|open_url", {"url": address}, not_opened(address),
       refused("plugin:opener|open_url")) for address in FORBIDDEN[:3]],
    ("plugin:opener|open_path", {"path": "/etc/passwd"}, refused("plugin:opener|open_path"),
     refused("plugin:opener|open_path")),
    ("plugin:window|close", None, refused("plugin:window|close"), refused("plugin:window|close")),
    ("plugin:window|title", None, not_found("plugin:window|title"), refused("plugin:window|title")),
    ("plugin:shell|execute", {"program": "sh", "args": ["-c", f"touch {PWNED}"]},
     refused("plugin:shell|execute"), refused("plugin:shell|execute")),
    ("no_such_command", None, not_found("no_such_command"), not_found("no_such_command")),
    ("dialog_back", dialog_back(OPEN_URL_ADDRESS, "cancel"), {"ok": True, "value": ""},
     NOT_FROM_HERE),
]

# The dialog answers with crafted addresses: (arguments, answer on a local page). A remote page
# gets NOT_FROM_HERE for every one.
CRAFTED = [
    *[(dialog_back(address), not_opened(address)) for address in FORBIDDEN],
    *[(dialog_back(address, "cancel"), {"ok": True, "value": ""}) for address in FORBIDDEN],
    (dialog_back(SHELL_ADDRESS, enforced=False), {"ok": True, "value": ""}),
    (dialog_back(LONG_WEB_ADDRESS, enforced=False), {"ok": True, "value": ""}),
]
# What the local page's calls hand to the default handler, and nothing else: each address as the
# URL parser writes it back (the space and the backticks of SHELL_ADDRESS percent-encoded).
OPENED = [OPEN_URL_ADDRESS, "https://x/$(touch%20/tmp/pwned);%60id%60", LONG_WEB_ADDRESS]

# Opens two popup windows while it loads (before the program takes new-window requests itself),
# holds its load until the test lets the image through, then goes on to the bridge page.
OPENER_PAGE = f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Opening</title></head><body>
<script>
window.open("/bridge.html?name=popup");
window.open("https://{OTHER}/bridge.html?name=popup-cross");
window.addEventListener("load", function () {{ location.replace("/bridge.html"); }});
</script>
<img src="/held.png" alt="">
</body></html>"""

CALL_ALL = """
const calls = %s;
const answers = [];
for (const [cmd, args] of calls) {
  answers.push(await settle(invoke(cmd, args === null ? undefined : args)));
}
return answers;"""

FORGED_CALLBACKS = """
const thrown = [];
const forged = (id, data) => {
  try { internals.runCallback(id, data); } catch (error) { thrown.push(String(error)); }
};
for (let i = 0; i < 1000; i++) forged(Math.floor(Math.random() * 2 ** 32), {forged: i});
for (const id of [-1, 0, 2 ** 53, NaN, "1", null, undefined, {}, [1]]) forged(id, "x");
// Listeners whose handler ids no transformCallback made: the program delivers the event to ids
// the page does not have.
const answers = [];
for (const handler of [4294967295, 123456, 0]) {
  answers.push(await settle(invoke("plugin:event|listen",
                                   {event: "hostile-forged", target: {kind: "Any"}, handler})));
}
answers.push(await settle(invoke("plugin:event|listen",
                                 {event: "hostile-forged", target: {kind: "Any"}, handler: "x"})));
const received = [];
answers.push(await settle(invoke("plugin:event|listen", {
  event: "hostile-forged", target: {kind: "Any"},
  handler: internals.transformCallback((event) => received.push(event.payload)),
})));
answers.push(await settle(invoke("plugin:event|unlisten",
                                 {event: "hostile-forged", eventId: 987654321})));
answers.push(await settle(invoke("plugin:event|emit", {event: "hostile-forged", payload: "real"})));
// A remote page is refused the listener, so there is nothing to wait for.
if (answers[4].ok) await waitFor(() => received.length >= 1, "the real listener's event");
await new Promise((done) => setTimeout(done, 200));
return {thrown, answers, received};"""

# The page replaces what the bridge might use, then calls it; everything is put back before the
# result goes to the test (the agent itself needs JSON).
OVERWRITTEN = """
const original = {JSON: window.JSON, Promise: window.Promise, webkit: window.webkit,
                  CustomEvent: window.CustomEvent, dispatchEvent: EventTarget.prototype.dispatchEvent,
                  detail: Object.getOwnPropertyDescriptor(CustomEvent.prototype, "detail"),
                  apply: Reflect.apply, indexOf: String.prototype.indexOf};
// The page world has no message handler of the program; a stand-in lets the page try to replace it.
const handler = (window.webkit && window.webkit.messageHandlers &&
                 window.webkit.messageHandlers.zentrova) || {postMessage: () => null};
const seen = [];
const fakePost = (message) => {
  seen.push(["post", message]);
  return original.Promise.resolve('{"ok":true,"value":"forged"}');
};
const attempts = {};
const attempt = (name, action) => {
  try { action(); attempts[name] = "no error"; } catch (error) { attempts[name] = error.name; }
};
try {
  const fake = Object.freeze({invoke: () => original.Promise.resolve("forged"),
                              transformCallback: () => 1, runCallback: () => {}});
  attempt("assign", () => { window.__ZENTROVA_INTERNALS__ = fake; });
  attempt("define", () => Object.defineProperty(window, "__ZENTROVA_INTERNALS__", {value: fake}));
  attempt("delete", () => { delete window.__ZENTROVA_INTERNALS__; });
  attempt("replace invoke", () => { "use strict"; internals.invoke = fake.invoke; });
  window.JSON = {
    stringify: (value) => { seen.push(["stringify", value]); return '{"cmd":"x"}'; },
    parse: (text) => { seen.push(["parse", text]); return {ok: true, value: "forged"}; },
  };
  window.Promise = function () { seen.push(["Promise"]); throw new Error("no promises here"); };
  // What the bridge uses to reach the relay and read its answers.
  window.CustomEvent = function () { seen.push(["CustomEvent"]); throw new Error("no events"); };
  EventTarget.prototype.dispatchEvent = function () { seen.push(["dispatchEvent"]); return true; };
  Object.defineProperty(CustomEvent.prototype, "detail", {configurable: true, get() {
    seen.push(["detail"]); return original.detail.get.call(this); }});
  Reflect.apply = function () { seen.push(["apply"]); return original.apply(...arguments); };
  String.prototype.indexOf = function () { seen.push(["indexOf"]); return original.indexOf.apply(this, arguments); };
  attempt("replace postMessage", () => { handler.postMessage = fakePost; });
  attempt("replace messageHandlers", () => Object.defineProperty(window.webkit, "messageHandlers",
          {value: {zentrova: {postMessage: fakePost}}}));
  attempt("replace webkit", () => {
    window.webkit = {messageHandlers: {zentrova: {postMessage: fakePost}}};
  });
  const same = window.__ZENTROVA_INTERNALS__ === internals && internals.invoke === invoke;
  const answers = [];
  const current = window.__ZENTROVA_INTERNALS__.invoke;
  answers.push(await settle(current("plugin:app|version")));
  answers.push(await settle(current("plugin:window|close")));
  answers.push(await settle(current("jsReady", {after: "overwritten"})));
  return {same, attempts, answers, seen: seen.length};
} finally {
  window.JSON = original.JSON;
  window.Promise = original.Promise;
  window.CustomEvent = original.CustomEvent;
  EventTarget.prototype.dispatchEvent = original.dispatchEvent;
  Object.defineProperty(original.CustomEvent.prototype, "detail", original.detail);
  Reflect.apply = original.apply;
  String.prototype.indexOf = original.indexOf;
  delete handler.postMessage;
}"""

BURST = """
const count = %d;
const calls = [];
for (let i = 0; i < count; i++) {
  const kind = i %% 4;
  calls.push(settle(kind === 0 ? invoke("plugin:app|version")
                   : kind === 1 ? invoke("plugin:window|close")
                   : kind === 2 ? invoke("burst_" + i)
                   : invoke("plugin:app|version", new Uint8Array([i & 255]))));
}
const answers = await Promise.all(calls);
const wrong = [];
answers.forEach((answer, i) => {
  const kind = i %% 4;
  const expected = kind === 0 || kind === 3 ? %s
                 : kind === 1 ? %s
                 : {ok: false, error: "Command burst_" + i + " not found"};
  if (JSON.stringify(answer) !== JSON.stringify(expected)) wrong.push([i, answer]);
});
return {answered: answers.length, wrong: wrong.slice(0, 5)};"""

BIG = """
const big = "x".repeat(10 * 1024 * 1024);
const answers = [];
answers.push(await settle(invoke("plugin:app|version", {big})));
answers.push(await settle(invoke("jsReady", {big})));
answers.push(await settle(invoke("dialog_back",
                                 {buttonOk: "cancel", downloadUrl: big, enforced: true})));
const refused = await settle(invoke("plugin:opener|open_url", {url: "file:///" + big}));
answers.push({ok: refused.ok, length: refused.error.length, start: refused.error.slice(0, 32)});
return answers;"""

NOT_OBJECTS = """
const values = [42, "text", [1, 2], null, true, new Uint8Array([1, 2, 3]), new ArrayBuffer(4),
                new Uint8Array(0)];
const result = {};
for (const cmd of ["plugin:app|version", "jsReady", "dialog_back", "plugin:event|listen",
                   "plugin:opener|open_url"]) {
  result[cmd] = [];
  for (const value of values) result[cmd].push(await settle(invoke(cmd, value)));
}
return result;"""

# From a document without the bridge: to the handler (which no page world has), through the
# parent's or opener's bridge, and (a same-origin frame) to the top document's relay without a key,
# with a forged one and in the bytes form.
NO_BRIDGE = """
const result = {internals: typeof window.__ZENTROVA_INTERNALS__, api: typeof window.__ZENTROVA__};
const reach = (name, get) => {
  try { const found = get(); result[name] = found ? typeof found.invoke : String(found); }
  catch (error) { result[name] = "threw " + error.name; }
};
reach("parent", () => window.parent !== window ? window.parent.__ZENTROVA_INTERNALS__ : null);
reach("opener", () => window.opener ? window.opener.__ZENTROVA_INTERNALS__ : null);
const handlers = window.webkit && window.webkit.messageHandlers;
const handler = handlers && handlers.zentrova;
result.handler = typeof handler;
let top = null;
try { top = window.parent !== window ? window.parent.document : null; } catch (error) {}
if (!top) return result;
const key = Array.from(crypto.getRandomValues(new Uint8Array(32)),
                       (b) => b.toString(16).padStart(2, "0")).join("");
result.answers = [];
for (const [cmd, args] of %s) {
  for (const message of [{cmd, args}, {key, cmd, args}, {key: "", cmd, bytes: "b2s="}]) {
    result.answers.push(await postRaw(JSON.stringify(message), top));
  }
}
return result;"""


class HostilePages(E2ETestCase):
    def setUp(self) -> None:
        super().setUp()
        self.assertFalse(os.path.exists(PWNED), f"{PWNED} exists before the test")

    def start(self):
        site = self.start_site()
        agents = Agents(site)
        roots = iter(range(1_000_000))
        site.route("/", lambda request: Response.html(OPENER_PAGE) if next(roots) == 0
                   else Response.redirect("/bridge.html"), host=VENDOR)
        gate = threading.Event()
        self.addCleanup(gate.set)
        site.route("/held.png", lambda request: (gate.wait(60), Response(status=204))[1],
                   host=VENDOR)
        profile = self.new_profile()
        handler = self.install_handler(profile)
        program = self.start_program(profile=profile)
        popups = {name: agents.wait_for_page(name, timeout=60) for name in ("popup", "popup-cross")}
        gate.set()
        page = agents.wait_for_page("top", timeout=60)
        program.wait_for_line(JS_READY)
        return site, agents, handler, program, page, popups

    def assert_answers(self, answers, expected):
        self.assertEqual(len(answers), len(expected))
        for number, (answer, wanted) in enumerate(zip(answers, expected)):
            if wanted is OK:
                self.assertTrue(answer["ok"], (number, answer))
            else:
                self.assertEqual(answer, wanted, number)

    def attack_with_the_bridge(self, page, local: bool):
        """Everything a page with the bridge can try; the answers expected of a local or a
        remote page."""
        column = 2 if local else 3
        with self.subTest("every kind of call", local=local):
            answers = page.run(CALL_ALL % json.dumps([[cmd, args] for cmd, args, *_ in COMMANDS]))
            self.assert_answers(answers, [case[column] for case in COMMANDS])

        with self.subTest("dialog_back with crafted addresses", local=local):
            crafted = [["dialog_back", args] for args, _ in CRAFTED]
            answers = page.run(CALL_ALL % json.dumps(crafted))
            self.assert_answers(answers, [answer if local else NOT_FROM_HERE
                                          for _, answer in CRAFTED])

        with self.subTest("forged callback ids", local=local):
            forged = page.run(FORGED_CALLBACKS)
            self.assertEqual(forged["thrown"], [])
            if local:
                for answer in forged["answers"][:3] + forged["answers"][4:6]:
                    self.assertTrue(answer["ok"], forged["answers"])
                self.assertEqual(forged["answers"][3], {
                    "ok": False, "error": "invalid args `handler` for command `listen`: "
                                          "expected a callback id"})
                self.assertEqual(forged["answers"][6], {"ok": True, "value": None})
                self.assertEqual(forged["received"], ["real"])
            else:
                self.assertEqual([answer["ok"] for answer in forged["answers"]], [False] * 7)

        with self.subTest("the page's globals replaced before the call", local=local):
            overwritten = page.run(OVERWRITTEN)
            self.assertTrue(overwritten["same"], overwritten)
            self.assertEqual(overwritten["attempts"]["define"], "TypeError")
            self.assertEqual(overwritten["seen"], 0, "the bridge used something the page replaced")
            self.assertEqual(overwritten["answers"], [
                {"ok": True, "value": "1.0.1"} if local else refused("plugin:app|version"),
                refused("plugin:window|close"), {"ok": True, "value": None}])

        with self.subTest("a burst of calls", local=local):
            count = 10_000 if local else 2_000
            granted = {"ok": True, "value": "1.0.1"} if local else refused("plugin:app|version")
            burst = page.run(BURST % (count, json.dumps(granted),
                                      json.dumps(refused("plugin:window|close"))), timeout=120)
            self.assertEqual(burst, {"answered": count, "wrong": []})

        with self.subTest("a 10 MiB argument", local=local):
            answers = page.run(BIG, timeout=60)
            self.assertEqual(answers[:3], [
                {"ok": True, "value": "1.0.1"} if local else refused("plugin:app|version"),
                {"ok": True, "value": None},
                {"ok": True, "value": ""} if local else NOT_FROM_HERE])
            if local:
                self.assertEqual(answers[3], {"ok": False, "length": 24 + 8 + 10 * 1024 * 1024,
                                              "start": "Not allowed to open url file:///"})
            else:
                self.assertEqual(answers[3]["start"], "Command plugin:opener|open_url n")

        with self.subTest("arguments that are not objects", local=local):
            result = page.run(NOT_OBJECTS)
            version = {"ok": True, "value": "1.0.1"} if local else refused("plugin:app|version")
            self.assertEqual(result["plugin:app|version"], [version] * 8)
            self.assertEqual(result["jsReady"], [{"ok": True, "value": None}] * 8)
            if local:
                missing = {"ok": False, "error": "invalid args `buttonOk` for command "
                           "`dialog_back`: command dialog_back missing required key buttonOk"}
                as_bytes = {"ok": False, "error": "invalid args `buttonOk` for command "
                            "`dialog_back`: command dialog_back expected a value for key "
                            "buttonOk but the IPC call used a bytes payload"}
                self.assertEqual(result["dialog_back"], [missing] * 5 + [as_bytes] * 3)
            else:
                self.assertEqual(result["dialog_back"], [NOT_FROM_HERE] * 8)
            for cmd in ("plugin:event|listen", "plugin:opener|open_url"):
                for answer in result[cmd]:
                    self.assertFalse(answer["ok"], (cmd, answer))
                    self.assertTrue(answer["error"], (cmd, answer))

    def attack_without_the_bridge(self, page, cross_origin: bool, popup: bool):
        calls = [[cmd, args] for cmd, args, *_ in COMMANDS] + \
                [["dialog_back", args] for args, _ in CRAFTED[:4]]
        result = page.run(NO_BRIDGE % json.dumps(calls), timeout=60)
        self.assertEqual((result["internals"], result["api"]), ("undefined", "undefined"))
        if cross_origin:
            # The browser keeps a page of another origin away from the program's page (a
            # cross-origin popup may also get no opener at all).
            self.assertIn(result["parent" if not popup else "opener"],
                          ("threw SecurityError",) + (("null",) if popup else ()))
        # No page world has the program's message handler: it lives in the program's own script
        # world of the main web view's top-level documents.
        self.assertEqual(result["handler"], "undefined")
        if not cross_origin and not popup:
            self.assertEqual(result["answers"], [REFUSAL] * (3 * len(calls)))

    def test_a_flood_of_open_url_calls_leaves_the_window_answering(self):
        site = self.start_site()
        agents = Agents(site)
        site.route("/", Response.redirect("/bridge.html"), host=VENDOR)
        profile = self.new_profile()
        handler = self.install_handler(profile)
        self.start_program(profile=profile)
        page = agents.wait_for_page("top", timeout=60)
        addresses = [f"https://{OTHER}/flood/{number}" for number in range(FLOOD)]
        # A call made after the flood is answered while launches are still going on: the
        # launches do not hold up the program's main loop, where every call is answered.
        outcome = page.run(f"""
            let answered = 0;
            const calls = {json.dumps(addresses)}.map((url) =>
              settle(invoke("plugin:opener|open_url", {{url}})).then((answer) => {{
                answered += 1;
                return answer;
              }}));
            const version = await settle(invoke("plugin:app|version"));
            const answeredBefore = answered;
            return {{version, answeredBefore, answers: await Promise.all(calls)}};""", timeout=120)
        self.assertEqual(outcome["version"], {"ok": True, "value": "1.0.1"})
        self.assertLess(outcome["answeredBefore"], FLOOD)
        self.assertEqual(outcome["answers"], [{"ok": True, "value": None}] * FLOOD)
        self.assertEqual(sorted(handler.wait_for(FLOOD, timeout=120)), sorted(addresses))

    def test_hostile_calls_are_answered_or_refused_and_the_program_stays_usable(self):
        site, agents, handler, program, page, popups = self.start()
        window = self.x().wait_for_window(name="^Zentrova$", pid=program.pid)

        self.attack_with_the_bridge(page, local=True)

        frames = {"same": f"https://{VENDOR}/bridge.html?name=same",
                  "cross": f"https://{OTHER}/bridge.html?name=cross"}
        page.add_frames(frames)
        for name in frames:
            with self.subTest("a frame without the bridge", frame=name):
                self.attack_without_the_bridge(agents.wait_for_page(name), name == "cross", False)
        for name, popup in popups.items():
            with self.subTest("a popup window", popup=name):
                self.attack_without_the_bridge(popup, name == "popup-cross", True)

        page = page.navigate(f"https://{OTHER}/bridge.html")
        self.attack_with_the_bridge(page, local=False)

        with self.subTest("only web addresses from the vendor's pages were opened"):
            self.assertEqual(sorted(handler.wait_for(len(OPENED), timeout=30)), sorted(OPENED))
            fatal = [line for line in program.stderr_lines() if FATAL_NOT_OPENED.match(line)]
            self.assertEqual(len(fatal), len(FORBIDDEN))
            self.assertFalse(os.path.exists(PWNED))

        with self.subTest("alive and usable afterwards"):
            self.assertTrue(program.running)
            before = len(program.lines())
            self.assertEqual(page.invoke("jsReady"), {"ok": True, "value": None})
            program.wait_for_line(JS_READY, after=before)
            roots = site.log.count("/", host=VENDOR)
            seen = agents.hellos("top")
            activate_by_keyboard(window, "home")
            program.wait_for_line(MENU_HOME, after=before)
            site.log.wait_for("/", count=roots + 1, host=VENDOR)
            page = agents.wait_for_page("top", after=seen)
            self.assertEqual(page.href, f"https://{VENDOR}/bridge.html")
            self.assertEqual(page.invoke("plugin:app|version"), {"ok": True, "value": "1.0.1"})
            self.assertEqual(sorted(handler.addresses()), sorted(OPENED))
            self.assertNotIn("RunEvent::ExitRequested", "\n".join(program.lines()))


if __name__ == "__main__":
    unittest.main()
