#!/usr/bin/env python3
"""The page-measured round trip of 1,000 sequential command calls: through the real program's
command bridge, and through a bare script message handler with reply in the same engine
(bridge_bare_handler). Both load bench/bridge_roundtrip.html from the stand-in site, inside the
end-to-end sandbox, under a private Xvfb. Prints a Markdown table.

    bench/bridge_roundtrip.py --build build [--command plugin:app|version] [--runs 3]
"""

from __future__ import annotations

import argparse
import json
import statistics
import sys
import threading
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from benchlib import summary  # noqa: E402
from harness import environment  # noqa: E402
from harness.profile import Profile  # noqa: E402
from harness.program import Program  # noqa: E402
from harness.site import VENDOR, Response, Site  # noqa: E402
from harness.xvfb import Xvfb  # noqa: E402

PAGE = Path(__file__).resolve().parent / "bridge_roundtrip.html"


def parse(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build",
                        help="build folder holding src/zentrova and bench/bridge_bare_handler")
    parser.add_argument("--command", default="plugin:app|version",
                        help="the command the page calls (a cheap one)")
    parser.add_argument("--runs", type=int, default=3, help="program starts per bridge")
    return parser.parse_args(argv)


class Results:
    def __init__(self, site: Site) -> None:
        self._condition = threading.Condition()
        self._reports: list[dict] = []
        site.route("/bench/result", self._take)

    def _take(self, request) -> Response:
        with self._condition:
            self._reports.append(json.loads(request.body))
            self._condition.notify_all()
        return Response(status=204)

    def received(self) -> int:
        with self._condition:
            return len(self._reports)

    def wait(self, count: int, timeout: float = 120.0) -> dict:
        with self._condition:
            if not self._condition.wait_for(lambda: len(self._reports) >= count, timeout):
                raise TimeoutError(f"no measurement within {timeout:g} s")
            return self._reports[count - 1]


def measure(path: Path, args: tuple[str, ...], results: Results, display: str,
            attempts: int = 2) -> dict:
    for attempt in range(1, attempts + 1):
        count = results.received() + 1
        program = Program(path, args, Profile(path.name), display).start()
        try:
            report = results.wait(count, timeout=60)
            break
        except TimeoutError:
            # Seen on a loaded machine: the web process dies at start and the page never runs.
            if attempt == attempts:
                raise RuntimeError(f"{path.name} measured nothing\n{program.transcript()}") from None
            print(f"note: {path.name} measured nothing, starting it again", file=sys.stderr)
        finally:
            program.stop()
    if report.get("error"):
        raise RuntimeError(f"{path.name}: the page's calls failed: {report['error']}")
    return report


def main(argv: list[str]) -> int:
    options = parse(argv)
    environment.enter_sandbox(__file__, argv)
    build = options.build.resolve()
    programs = {"program": (build / "src" / "zentrova", ()),
                "bare": (build / "bench" / "bridge_bare_handler",
                         (f"https://{VENDOR}/?cmd={options.command}",))}
    site = Site().start()
    xvfb = Xvfb().start()
    try:
        # Cross-origin isolation gives the page finer performance.now() steps than 1 ms.
        isolation = [("Cross-Origin-Opener-Policy", "same-origin"),
                     ("Cross-Origin-Embedder-Policy", "require-corp")]
        site.route("/", lambda request: Response(body=PAGE.read_text(), headers=isolation,
                                                 content_type="text/html; charset=utf-8"),
                   host=VENDOR)
        results = Results(site)
        rows = []
        for name, (path, args) in programs.items():
            samples: list[float] = []
            for _ in range(options.runs):
                report = measure(path, args, results, xvfb.display)
                if not report.get("isolated"):
                    print(f"note: the {name} page was not cross-origin isolated; its timer "
                          f"steps may be as coarse as 1 ms", file=sys.stderr)
                samples += report["samples"]
            rows.append((name, samples))
    finally:
        xvfb.stop()
        site.stop()

    print(f"Round trip of sequential calls of `{options.command}` "
          f"({options.runs} runs × 1,000 calls, after 100 warm-up calls), in milliseconds:\n")
    print("| bridge | calls | median | p99 | mean |")
    print("|---|---:|---:|---:|---:|")
    steps = []
    for _, samples in rows:
        values = sorted({round(sample, 4) for sample in samples})
        steps += [round(b - a, 4) for a, b in zip(values, values[1:])]
    steps.sort()
    labels = {"program": "Zentrova command bridge", "bare": "bare message handler with reply"}
    for name, samples in rows:
        stats = summary(samples)
        print(f"| {labels[name]} | {stats['n']} | {stats['median']:.3f} | {stats['p99']:.3f} | "
              f"{statistics.fmean(samples):.3f} |")
    if steps:
        print(f"\nSmallest step between measured values: {steps[0]:.3f} ms.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
