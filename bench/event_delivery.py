"""Event delivery from the program to a page handler, measured by the page: a page of the site
emits "bench-ping" through the global API, the program's event plug-in delivers it to every
listener (this page included, through the same emit-to-web-views path the update check's
"dialog-showed" takes), and the page times each emit call to its handler's run, 1,000 times in a
row. That is an upper bound of program emit → page handler: it also holds the page → program hop
of the emit command.

Why not the update check's own "dialog-showed": it is emitted once per process, and the only
program-side time stamp is the "update dialog" line, whose read through a pipe lags the write by
about as much as the delivery takes (the page often saw the event before the line was read)."""

from __future__ import annotations

import json
import time
from pathlib import Path

from benchlib import launch
from harness.profile import Profile
from harness.site import VENDOR, Response, Site

REPORT_PATH = "/bench-event"
PAGE = """<!DOCTYPE html>
<html lang="zh-CN" data-page="index"><head><meta charset="utf-8"><title>event bench</title>
<script>
(function () {
  var api = window.__ZENTROVA__;
  var count = %d, samples = [], sentAt = 0, done = null;
  api.event.listen("bench-ping", function () {
    samples.push(performance.now() - sentAt);
    if (done) done();
  }).then(function () {
    function next() {
      if (samples.length === count) {
        fetch("%s", { method: "POST", body: JSON.stringify(samples) });
        return;
      }
      var expected = samples.length + 1;
      done = function () { if (samples.length === expected) { done = null; setTimeout(next, 0); } };
      sentAt = performance.now();
      api.event.emit("bench-ping", { n: expected });
    }
    setTimeout(next, 200);
  });
})();
</script>
<script src="/beacon.js"></script></head><body><p>event delivery</p></body></html>
"""


def run(program: Path, site: Site, display: str, count: int, progress=print) -> list[float]:
    # Cross-origin isolation gives the page performance.now() steps finer than 1 ms.
    isolation = [("Cross-Origin-Opener-Policy", "same-origin"),
                 ("Cross-Origin-Embedder-Policy", "require-corp")]
    site.route("/", Response(body=PAGE % (count, REPORT_PATH), headers=isolation,
                             content_type="text/html; charset=utf-8"), host=VENDOR)
    site.route(REPORT_PATH, Response(status=204))
    try:
        # A start whose page never loads (see the start-up figure's stalls) is tried again.
        for _ in range(4):
            profile = Profile("event")
            launched = launch([str(program)], profile.environment(display), profile.home)
            try:
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and launched.process.poll() is None:
                    found = site.log.requests(REPORT_PATH, host=VENDOR,
                                              where=lambda r: r.time >= launched.started)
                    if found:
                        samples = json.loads(found[-1].body)
                        progress(f"  event delivery: {len(samples)} emits")
                        return samples
                    time.sleep(0.02)
            finally:
                launched.stop()
        raise TimeoutError("the page never reported its event times")
    finally:
        site.unroute("/", host=VENDOR)
        site.unroute(REPORT_PATH)
