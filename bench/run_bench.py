"""Runs figures 1, 2, 3, 5 and 6 inside tests/e2e/sandbox (it enters it by itself) and writes
their raw samples as JSON; report.py turns them into the table and the plot.

    python3 bench/run_bench.py --build BUILD --eager-bundle FILE --output FILE [--rounds N]
        [--event-count N] [--page-rounds N]
"""

from __future__ import annotations

import argparse
import json
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
sys.path.insert(0, str(HERE))

import event_delivery  # noqa: E402
import injected_scripts  # noqa: E402
import startup_memory  # noqa: E402
from harness import environment  # noqa: E402
from harness.profile import Profile  # noqa: E402
from harness.site import SITE_DIRECTORY, VENDOR, Response, Site  # noqa: E402
from harness.xvfb import Xvfb  # noqa: E402


FIGURES = ("startup", "page_cost", "event")


def parse(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--eager-bundle", type=Path, required=True)
    parser.add_argument("--output", type=Path, required=True)
    parser.add_argument("--rounds", type=int, default=10, help="interleaved start-up rounds")
    parser.add_argument("--event-count", type=int, default=1000, help="emits per event run")
    parser.add_argument("--page-rounds", type=int, default=30, help="documents per script variant")
    parser.add_argument("--only", choices=FIGURES, action="append",
                        help="run only this figure (repeatable), for a quick look")
    return parser.parse_args(argv)


def progress(text: str) -> None:
    print(text, file=sys.stderr, flush=True)


def page_cost(build: Path, eager: Path, site: Site, display: str, rounds: int) -> dict:
    profile = Profile("page-cost")
    lists = profile.directory / "scripts.json"
    lists.write_text(json.dumps(injected_scripts.variants(build, eager)))
    output = profile.directory / "page-cost.json"
    # The site's root as it is, but cross-origin isolated, which gives the page performance.now()
    # steps finer than 1 ms.
    isolation = [("Cross-Origin-Opener-Policy", "same-origin"),
                 ("Cross-Origin-Embedder-Policy", "require-corp")]
    site.route("/", Response(body=(SITE_DIRECTORY / "index.html").read_bytes(), headers=isolation,
                             content_type="text/html; charset=utf-8"), host=VENDOR)
    try:
        # Debian's own python, whose GObject bindings (python3-gi) reach WebKitGTK.
        finished = subprocess.run(
            ["/usr/bin/python3", str(HERE / "webkit_page_cost.py"), site.url("/"), str(rounds),
             str(lists), str(output)], env=profile.environment(display), cwd=profile.home,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=900)
    finally:
        site.unroute("/", host=VENDOR)
    if finished.returncode != 0:
        raise RuntimeError("the WebKitGTK page-cost run failed:\n" + finished.stdout.decode()[-3000:])
    return json.loads(output.read_text())


def main(argv: list[str]) -> int:
    options = parse(argv)
    environment.enter_sandbox(__file__, argv)
    build = options.build.resolve()
    program = build / "src" / "zentrova"
    results: dict = {"sizes": injected_scripts.sizes(build)}
    with Site() as site:
        xvfb = Xvfb().start()
        try:
            began = time.monotonic()
            wanted = set(options.only or FIGURES)
            if "startup" in wanted:
                progress("bench: start-up and memory")
                results["startup"] = startup_memory.run(
                    program, build / "bench" / "bridge_bare_handler", site, xvfb.display,
                    options.rounds, progress=progress)
            if "page_cost" in wanted:
                progress("bench: injected scripts per document (WebKitGTK)")
                results["page_cost"] = page_cost(build, options.eager_bundle.resolve(), site,
                                                 xvfb.display, options.page_rounds)
            if "event" in wanted:
                progress("bench: event delivery")
                results["event_ms"] = event_delivery.run(program, site, xvfb.display,
                                                         options.event_count, progress=progress)
            results["seconds"] = time.monotonic() - began
        finally:
            xvfb.stop()
    options.output.parent.mkdir(parents=True, exist_ok=True)
    options.output.write_text(json.dumps(results))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
