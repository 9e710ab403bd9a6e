"""Remote-controlled pages: site/bridge.html asks /agent/next for scripts, runs each as the body
of an async function and posts the outcome to /agent/result, so a test drives any document (top,
frame or popup, of any host) from Python, with the command bridge's answers as a page sees them."""

from __future__ import annotations

import itertools
import json
import queue
import threading
import time

from .site import Response

# Put in front of every script a page runs: the bridge of this document (absent in frames) and a
# way to turn a promise into {ok, value} or {ok: false, error}.
PRELUDE = """
const internals = window.__ZENTROVA_INTERNALS__;
const invoke = internals ? internals.invoke : undefined;
const settle = async (promise) => {
  try { return {ok: true, value: await promise}; }
  catch (error) {
    return {ok: false, error: typeof error === "string" ? error : String(error && error.message)};
  }
};
// A message straight to the program: handed to a top-level document's relay (`target` is that
// document) as the bridge hands it its messages, "<call id> <text>" on the document's font set. Refusals come back as an
// answer text {ok: false, error}, as the bridge would read it; {ok: false, error: "no answer"}
// when nothing answered within `seconds` (no relay took the message).
const postRaw = (message, target = document, seconds = 60) => new Promise((resolve) => {
  const channel = target.fonts;
  const id = "raw-" + Math.random().toString(36).slice(2);
  const listener = (event) => {
    const detail = event.detail;
    if (typeof detail !== "string" || !detail.startsWith(id + " ")) return;
    clearTimeout(timer);
    channel.removeEventListener("zentrova-answer", listener);
    const reply = JSON.parse(detail.slice(id.length + 1));
    resolve(reply.ok ? {ok: true, value: reply.value} : {ok: false, error: reply.error});
  };
  const timer = setTimeout(() => {
    channel.removeEventListener("zentrova-answer", listener);
    resolve({ok: false, error: "no answer"});
  }, seconds * 1000);
  channel.addEventListener("zentrova-answer", listener);
  const text = typeof message === "string" ? message : String(message);
  channel.dispatchEvent(new CustomEvent("zentrova-call", {detail: id + " " + text}));
});
const waitFor = async (test, what, seconds = 10) => {
  const end = Date.now() + seconds * 1000;
  while (!test()) {
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((done) => setTimeout(done, 20));
  }
};
"""


class PageFailure(AssertionError):
    pass


class Page:
    def __init__(self, agents: "Agents", hello: dict) -> None:
        self.agents = agents
        self.doc = hello["doc"]
        self.name = hello["name"]
        self.href = hello["href"]

    def run(self, code: str, timeout: float = 20.0):
        """Runs `code` as the body of an async function in this document; its return value."""
        outcome = self.agents.run(self.doc, code, timeout)
        if not outcome["ok"]:
            raise PageFailure(f"page {self.name} ({self.href}) threw: {outcome['error']}")
        return outcome["value"]

    def invoke(self, cmd, args=None) -> dict:
        arguments = "undefined" if args is None else json.dumps(args)
        return self.run(f"return await settle(invoke({json.dumps(cmd)}, {arguments}));")

    def navigate(self, address: str, name: str = "top") -> "Page":
        seen = self.agents.hellos(name)
        self.agents.send(self.doc, f"location.href = {json.dumps(address)};")
        return self.agents.wait_for_page(name, after=seen)

    def add_frames(self, frames: dict[str, str]) -> None:
        """Appends an iframe per (name, address); each says hello as page `name`."""
        self.run(f"""
            for (const [name, src] of Object.entries({json.dumps(frames)})) {{
              const frame = document.createElement("iframe");
              frame.src = src;
              document.body.appendChild(frame);
            }}""")


class Agents:
    """The site's side of remote-controlled pages: /agent/hello announces a document,
    /agent/next hands it the next script (held open for a while when there is none),
    /agent/result takes the outcome."""

    def __init__(self, site) -> None:
        self._condition = threading.Condition()
        self._hellos: list[dict] = []
        self._results: dict[int, dict] = {}
        self._tasks: dict[str, queue.Queue] = {}
        self._ids = itertools.count(1)
        for path, handler in (("/agent/hello", self._hello), ("/agent/next", self._next),
                              ("/agent/result", self._result)):
            site.route(path, handler)

    def _queue(self, doc: str) -> queue.Queue:
        with self._condition:
            return self._tasks.setdefault(doc, queue.Queue())

    def _hello(self, request) -> Response:
        hello = json.loads(request.body)
        hello["host"] = request.host
        with self._condition:
            self._hellos.append(hello)
            self._condition.notify_all()
        return Response(status=204)

    def _next(self, request) -> Response:
        try:
            task = self._queue(request.param("doc")).get(timeout=5)
        except queue.Empty:
            return Response(status=204)
        return Response.json(task)

    def _result(self, request) -> Response:
        result = json.loads(request.body)
        with self._condition:
            self._results[result["id"]] = result
            self._condition.notify_all()
        return Response(status=204)

    def hellos(self, name: str) -> int:
        with self._condition:
            return sum(1 for hello in self._hellos if hello["name"] == name)

    def wait_for_page(self, name: str = "top", after: int = 0, timeout: float = 30.0) -> Page:
        """The document that said hello as page `name` after the first `after` such hellos."""
        return Page(self, self._wait(lambda: self._hello_of(name, after), timeout,
                                     f"page {name!r} (after {after} hellos)"))

    def _hello_of(self, name: str, after: int) -> dict | None:
        matching = [hello for hello in self._hellos if hello["name"] == name]
        return matching[after] if len(matching) > after else None

    def last_hello(self, doc: str) -> dict:
        with self._condition:
            return [hello for hello in self._hellos if hello["doc"] == doc][-1]

    def send(self, doc: str, code: str) -> int:
        task_id = next(self._ids)
        self._queue(doc).put({"id": task_id, "code": PRELUDE + code})
        return task_id

    def run(self, doc: str, code: str, timeout: float) -> dict:
        task_id = self.send(doc, code)
        return self._wait(lambda: self._results.get(task_id), timeout, f"the result of task {task_id}")

    def _wait(self, find, timeout: float, what: str):
        deadline = time.monotonic() + timeout
        with self._condition:
            while (found := find()) is None:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(f"waited {timeout:g} s for {what}")
                self._condition.wait(remaining)
            return found



def not_found(name: str) -> dict:
    return {"ok": False, "error": f"Command {name} not found"}


def refused(name: str) -> dict:
    return {"ok": False, "error": f"Command {name} not allowed by ACL"}
