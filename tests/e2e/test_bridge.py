"""The command bridge in the real program: the program's own commands, the grant check for plug-in
commands from local and remote pages, frames that must not reach the program, malformed messages
and messages nested far too deep, and events delivered to the listeners of the current document.

Pages are site/bridge.html, remote-controlled by the test (harness.agents)."""

from __future__ import annotations

import json
import unittest

from harness.agents import Agents, Page, not_found, refused
from harness.case import E2ETestCase
from harness.lines import JS_READY
from harness.site import OTHER, VENDOR, Response


def wait_for_lines(program, text: str, count: int, after: int) -> None:
    for _ in range(count):
        after = program.wait_for_line(text, after=after).number + 1


GRANTED = "plugin:app|version"

# Page script that learns the bridge key from one of the bridge's own calls, and writes keyed
# messages of its own with it.
READ_KEY = """
let key = null;
const watch = (event) => {
  const found = /"key":"([0-9a-f]+)"/.exec(String(event.detail));
  if (found) key = found[1];
};
document.fonts.addEventListener("zentrova-call", watch);
await settle(invoke("plugin:app|version"));
document.fonts.removeEventListener("zentrova-call", watch);
const keyed = (cmd, args) =>
  '{"key":"' + key + '","cmd":' + JSON.stringify(cmd) + ',"args":' + args + "}";
"""
TOO_DEEP = {"ok": False, "error": "the command bridge refused this message: arrays and objects "
                                  "nested deeper than 128 levels"}
# (command, levels of nested arrays in its arguments)
DEEP_CALLS = [("jsReady", 100_000), (GRANTED, 100_000), ("dialog_back", 100_000),
              ("jsReady", 5_000_000), (GRANTED, 5_000_000)]


class CommandBridge(E2ETestCase):
    def start(self):
        site = self.start_site()
        agents = Agents(site)
        site.route("/", Response.redirect("/bridge.html"), host=VENDOR)
        program = self.start_program()
        page = agents.wait_for_page("top")
        self.assertEqual(page.href, f"https://{VENDOR}/bridge.html")
        # The update prompt script reports every document with a jsReady of its own.
        program.wait_for_line(JS_READY)
        return site, agents, program, page

    def quiet_calls(self, program, page, code: str, barrier: Page | None = None,
                    timeout: float = 20.0):
        """Runs `code` in `page`, then a jsReady from `barrier` (default `page`, a local top page);
        fails unless the only line the program printed meanwhile is the barrier's."""
        # The test reads the program's output on a thread of its own: a line of a kind no earlier
        # call prints, waited for first, shows that everything printed before has been read.
        self.syncs = getattr(self, "syncs", 0) + 1
        marker = f"sync-{self.syncs}"
        self.assertEqual((barrier or page).invoke("dialog_back", {
            "buttonOk": marker, "downloadUrl": "", "enforced": False}), {"ok": True, "value": ""})
        program.wait_for_line("dialog_back " + marker)
        before = len(program.lines())
        result = page.run(code, timeout)
        self.assertEqual((barrier or page).invoke("jsReady"), {"ok": True, "value": None})
        program.wait_for_line(JS_READY, after=before)
        self.assertEqual(program.lines()[before:], [JS_READY])
        return result

    def test_local_page_commands_names_grants_malformed_messages_and_events(self):
        site, agents, program, page = self.start()
        site.log.wait_for("/windows.json", host=VENDOR)

        with self.subTest("jsReady answers null and prints its line every time"):
            before = len(program.lines())
            answers = page.run("""
                const answers = [];
                answers.push(await settle(invoke("jsReady")));
                answers.push(await settle(invoke("jsReady", {anything: [1, 2]})));
                answers.push(await settle(invoke("jsReady", new Uint8Array([0, 255, 7]))));
                answers.push(await settle(invoke("jsReady", "a text")));
                return answers;""")
            self.assertEqual(answers, [{"ok": True, "value": None}] * 4)
            wait_for_lines(program, JS_READY, 4, after=before)
            self.assertEqual(program.lines()[before:], [JS_READY] * 4)

        with self.subTest("unknown and near-miss names fail with the name as sent, printing nothing"):
            names = ["jsready", "jsReady ", " jsReady", "jsReadyX", "JSREADY", "dialog_backX",
                     "Dialog_back", "dialog_back ", "", "plugin", "plugin_app|version",
                     "事件", "jsReady\u0000"]
            answers = self.quiet_calls(program, page, f"""
                const answers = [];
                for (const name of {json.dumps(names)}) answers.push(await settle(invoke(name)));
                return answers;""")
            self.assertEqual(answers, [not_found(name) for name in names])

        with self.subTest("dialog_back from the local page reaches its task, which checks the arguments"):
            self.assertEqual(page.invoke("dialog_back", {"downloadUrl": "https://x", "enforced": False}),
                             {"ok": False, "error": "invalid args `buttonOk` for command `dialog_back`: "
                                                    "command dialog_back missing required key buttonOk"})

        with self.subTest("plug-in commands: granted, refused, granted but unimplemented"):
            cases = [  # (command, arguments, expected answer)
                (GRANTED, None, {"ok": True, "value": "1.0.1"}),
                ("plugin:event|listen",
                 {"event": "bridge-check", "target": {"kind": "Any"}, "handler": 7}, None),
                ("plugin:opener|open_path", {"path": "/etc/passwd"}, refused("plugin:opener|open_path")),
                ("plugin:Event|listen", {"event": "x", "target": {"kind": "Any"}, "handler": 1},
                 refused("plugin:Event|listen")),
                ("plugin:window|close", None, refused("plugin:window|close")),
                ("plugin:app|Version", None, refused("plugin:app|Version")),
                ("plugin:app", None, refused("plugin:app")),
                ("plugin:window|title", None, not_found("plugin:window|title")),
                # Granted, then held to the opener's own scope (nothing is launched).
                ("plugin:opener|open_url", {"url": "file:///etc/passwd"},
                 {"ok": False, "error": "Not allowed to open url file:///etc/passwd"}),
            ]
            for command, arguments, expected in cases:
                with self.subTest(command=command):
                    answer = page.invoke(command, arguments)
                    if expected is None:
                        self.assertTrue(answer["ok"], answer)
                        self.assertIsInstance(answer["value"], int)
                    else:
                        self.assertEqual(answer, expected)

        with self.subTest("the key is no secret from page script and gives it nothing the "
                          "bridge does not"):
            # The bridge hands its text to the relay as an event on the document, which every
            # script of the document can watch.
            found = page.run(READ_KEY + f"""
                return [key !== null, await postRaw(keyed({json.dumps(GRANTED)}, "{{}}"))];""")
            self.assertEqual(found, [True, {"ok": True, "value": "1.0.1"}])

        with self.subTest("malformed messages are refused and the program stays responsive"):
            answers = self.quiet_calls(program, page, """
                const messages = [
                  "not json", "{", "[]", "null", "{}", JSON.stringify({cmd: "jsReady"}),
                  JSON.stringify({key: "0".repeat(64), cmd: "jsReady", args: {}}),
                  JSON.stringify({key: 42, cmd: "jsReady"}),
                  JSON.stringify({key: "", cmd: "plugin:app|version"}),
                  "x".repeat(20 * 1024 * 1024),
                  JSON.stringify({cmd: "jsReady", args: {big: "y".repeat(20 * 1024 * 1024)}}),
                  // Checked for the key before anything is parsed: a lone surrogate, a text
                  // 5,000,000 levels deep, and the bridge's start with another key.
                  "\\ud800", "[".repeat(5000000),
                  '{"key":"' + "0".repeat(64) + '","cmd":"jsReady"}',
                ];
                const answers = [];
                for (const message of messages) answers.push(await postRaw(message));
                for (const message of [{cmd: "jsReady"}, 42, undefined, [1]]) {
                  answers.push(await postRaw(message));
                }
                // Through the bridge, with the right key but without a usable name.
                answers.push(await settle(invoke(undefined)));
                answers.push(await settle(invoke(42)));
                answers.push(await settle(invoke({cmd: "jsReady"})));
                // With the key, but no JSON the reader takes.
                answers.push(await settle(invoke("jsReady", {text: "\\ud800"})));
                return answers;""", timeout=120)
            no_key = {"ok": False, "error": "the command bridge refused this message: it does not "
                                            "begin with the bridge key"}
            no_name = {"ok": False, "error": "malformed command message: no command name"}
            not_json = {"ok": False, "error": "the command bridge refused this message: it is not "
                                              "a JSON object"}
            self.assertEqual(answers, [no_key] * 18 + [no_name] * 3 + [not_json])
            self.assertTrue(program.running)

        with self.subTest("an emitted event reaches the listener with event, id and payload"):
            received = page.run("""
                window.received = [];
                const id = await window.__ZENTROVA__.event.listen("bridge/ping:1", (event) => {
                  window.received.push(event);
                });
                window.listenerId = await invoke("plugin:event|listen", {
                  event: "bridge/ping:1", target: {kind: "Any"},
                  handler: internals.transformCallback((event) => window.received.push(event)),
                });
                const payload = {text: "价格 \\"quoted\\"", list: [1, null, true]};
                const emitted = await settle(invoke("plugin:event|emit",
                                                    {event: "bridge/ping:1", payload}));
                await waitFor(() => window.received.length >= 2, "two deliveries");
                return {emitted, received: window.received, listenerId: window.listenerId,
                        unlisten: typeof id};""")
            self.assertEqual(received["emitted"], {"ok": True, "value": None})
            self.assertEqual(received["unlisten"], "function")
            payload = {"text": "价格 \"quoted\"", "list": [1, None, True]}
            self.assertEqual(sorted(event["id"] for event in received["received"])[-1],
                             received["listenerId"])
            for event in received["received"]:
                self.assertEqual(set(event), {"event", "id", "payload"})
                self.assertEqual((event["event"], event["payload"]), ("bridge/ping:1", payload))

        with self.subTest("bad event names are refused"):
            answers = page.run("""
                const answers = [];
                for (const event of ["a b", "a.b", ""]) {
                  answers.push(await settle(invoke("plugin:event|emit", {event, payload: 1})));
                }
                return answers;""")
            for answer in answers:
                self.assertFalse(answer["ok"])
                self.assertIn("permitted for event names", answer["error"])

        with self.subTest("listeners vanish with their document"):
            old = page
            page = page.navigate(f"https://{VENDOR}/bridge.html?visit=2")
            self.assertNotEqual(page.doc, old.doc)
            received = page.run("""
                window.received = [];
                const id = await invoke("plugin:event|listen", {
                  event: "bridge/ping:1", target: {kind: "Any"},
                  handler: internals.transformCallback((event) => window.received.push(event)),
                });
                const barrier = [];
                await invoke("plugin:event|listen", {
                  event: "bridge-barrier", target: {kind: "Any"},
                  handler: internals.transformCallback((event) => barrier.push(event)),
                });
                await invoke("plugin:event|emit", {event: "bridge/ping:1", payload: 2});
                await invoke("plugin:event|emit", {event: "bridge-barrier"});
                await waitFor(() => barrier.length === 1, "the barrier event");
                return {id, received: window.received};""")
            self.assertEqual(received["received"],
                             [{"event": "bridge/ping:1", "id": received["id"], "payload": 2}])

        with self.subTest("one update check however often jsReady comes, reload included"):
            before = len(program.lines())
            seen = agents.hellos("top")
            agents.send(page.doc, "location.reload();")
            page = agents.wait_for_page("top", after=seen)
            program.wait_for_line(JS_READY, after=before)
            self.assertEqual(page.invoke("jsReady"), {"ok": True, "value": None})
            self.assertEqual(site.log.count("/windows.json"), 1)
            self.assertTrue(program.running)

    def test_deep_messages_are_refused_and_the_program_keeps_running(self):
        site, agents, program, page = self.start()
        send_deep = READ_KEY + f"""
            const answers = [];
            for (const [cmd, depth] of {json.dumps(DEEP_CALLS)}) {{
              answers.push(await postRaw(keyed(cmd, "[".repeat(depth) + "]".repeat(depth))));
            }}
            return answers;"""
        expected = [TOO_DEEP] * len(DEEP_CALLS)

        with self.subTest("from the site's page: refused before anything runs"):
            self.assertEqual(self.quiet_calls(program, page, send_deep, timeout=180), expected)
            self.assertEqual(page.invoke(GRANTED), {"ok": True, "value": "1.0.1"})

        with self.subTest("from a remote page"):
            page = page.navigate(f"https://{OTHER}/bridge.html")
            self.assertEqual(page.run(send_deep, timeout=180), expected)
            # The key it read gets it no further than its own bridge.
            granted = page.run(READ_KEY +
                               f"return await postRaw(keyed({json.dumps(GRANTED)}, '{{}}'));")
            self.assertEqual(granted, refused(GRANTED))
            self.assertEqual(page.invoke(GRANTED), refused(GRANTED))
            self.assertEqual(page.invoke("jsReady"), {"ok": True, "value": None})

        page = page.navigate(f"https://{VENDOR}/bridge.html")
        self.assertEqual(page.invoke(GRANTED), {"ok": True, "value": "1.0.1"})
        self.assertTrue(program.running)

    def test_remote_pages_and_frames(self):
        site, agents, program, page = self.start()

        with self.subTest("frames have no bridge and no way to the program but the top "
                          "document's relay, which only a same-origin frame reaches"):
            frames = {"same": f"https://{VENDOR}/bridge.html?name=same",
                      "cross": f"https://{OTHER}/bridge.html?name=cross"}
            page.add_frames(frames)
            for name in frames:
                frame = agents.wait_for_page(name)
                self.assertTrue(agents.last_hello(frame.doc)["frame"])
                with self.subTest(frame=name):
                    answers = self.quiet_calls(program, frame, barrier=page, code="""
                        const handlers = window.webkit && window.webkit.messageHandlers;
                        const answers = [typeof window.__ZENTROVA_INTERNALS__,
                                         typeof window.__ZENTROVA__,
                                         typeof (handlers && handlers.zentrova)];
                        let top = null;
                        try { top = window.parent.document; }
                        catch (error) { answers.push("parent " + error.name); }
                        for (const cmd of ["jsReady", "plugin:app|version", "dialog_back"]) {
                          answers.push(await postRaw(JSON.stringify({key: "0".repeat(64), cmd}),
                                                     document, 1));
                          if (top) answers.push(await postRaw(JSON.stringify({cmd, args: {}}), top));
                        }
                        return answers;""")
                    no_answer = {"ok": False, "error": "no answer"}
                    no_key = {"ok": False, "error": "the command bridge refused this message: it "
                                                    "does not begin with the bridge key"}
                    if name == "same":
                        expected = [no_answer, no_key] * 3
                    else:
                        expected = ["parent SecurityError"] + [no_answer] * 3
                    self.assertEqual(answers, ["undefined"] * 3 + expected)
            self.assertEqual(page.invoke(GRANTED), {"ok": True, "value": "1.0.1"})

        remote = [f"https://{OTHER}/bridge.html", f"https://{VENDOR}:8443/bridge.html",
                  f"http://{VENDOR}/bridge.html"]
        for address in remote:
            with self.subTest("a remote page is refused granted commands but reaches jsReady",
                              address=address):
                page = page.navigate(address)
                self.assertEqual(page.href, address)
                before = len(program.lines())
                self.assertEqual(page.invoke(GRANTED), refused(GRANTED))
                self.assertEqual(page.invoke("plugin:event|listen",
                                             {"event": "x", "target": {"kind": "Any"}, "handler": 1}),
                                 refused("plugin:event|listen"))
                # Opening an address and ending the program stay with the vendor's own pages.
                self.assertEqual(page.invoke("dialog_back", {"buttonOk": True, "enforced": True,
                                                             "downloadUrl": "https://x.test/"}),
                                 {"ok": False, "error": "Command dialog_back not allowed from this page"})
                self.assertEqual(page.invoke("jsReady"), {"ok": True, "value": None})
                program.wait_for_line(JS_READY, after=before)
                self.assertTrue(program.running)

        page = page.navigate(f"https://{VENDOR}/bridge.html")
        self.assertEqual(page.invoke(GRANTED), {"ok": True, "value": "1.0.1"})
        self.assertEqual(site.log.count("/windows.json"), 1)


if __name__ == "__main__":
    unittest.main()
