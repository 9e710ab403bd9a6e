"""Runs the program against the stand-in vendor site, with no vendor network.

    python3 tests/e2e/demo.py PROGRAM [--seconds N] [--screenshot PATH] [--update KIND] [-- ARGS...]

It enters the sandbox by itself. The site announces an optional update (--update none or
mandatory to change that), so the program shows its update prompt. With no DISPLAY the program
runs under a private Xvfb: once the prompt is on screen (with --update none: once the site root has
loaded), a screenshot of the window is saved (its path is printed) and the demo ends after
--seconds (10 by default) or when the program exits. With a DISPLAY the window appears there
and the demo runs until the program exits (or --seconds). The program's output is passed through;
addresses it hands to the default browser are recorded and listed at the end, not opened.
"""

import argparse
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import environment  # noqa: E402
from harness import screenshot as capture  # noqa: E402
from harness.handler import RecordingHandler  # noqa: E402
from harness.profile import Profile  # noqa: E402
from harness.program import Program  # noqa: E402
from harness.site import BEACON_PATH, HEADER_COLOUR, RUNNING_VERSION, Site, manifest  # noqa: E402
from harness.update_dialog import dialog_shown  # noqa: E402
from harness.xinput import X  # noqa: E402
from harness.xvfb import Xvfb  # noqa: E402

UPDATES = {
    "none": manifest(RUNNING_VERSION),
    "optional": manifest("1.2.0", notes="新版本修复了若干问题。"),
    "mandatory": manifest("1.2.0", notes="此版本必须更新。", enforced="1"),
}


def parse(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(usage="demo.py PROGRAM [options] [-- ARGS...]",
                                     description="Runs PROGRAM against the stand-in vendor site.")
    parser.add_argument("program", type=Path)
    parser.add_argument("--seconds", type=float, default=None,
                        help="stop after this many seconds past the first page load")
    parser.add_argument("--screenshot", type=Path, default=None,
                        help="where the window's screenshot goes (default: ./zentrova-demo.png "
                             "under Xvfb; none on a real display unless given)")
    parser.add_argument("--update", choices=sorted(UPDATES), default="optional",
                        help="what the site's windows.json announces (default: optional)")
    own, rest = (argv[:argv.index("--")], argv[argv.index("--") + 1:]) if "--" in argv else (argv, [])
    options = parser.parse_args(own)
    options.args = rest
    return options


def enter_sandbox(argv: list[str]) -> None:
    if os.environ.get("DISPLAY") and not os.environ.get("XAUTHORITY"):
        # The sandbox gives the program a private HOME, where the display's cookie is not.
        authority = Path.home() / ".Xauthority"
        if authority.is_file():
            os.environ["XAUTHORITY"] = str(authority)
    # The sandbox keeps the working folder, so relative paths in argv still hold inside.
    environment.enter_sandbox(__file__, argv)


def main(argv: list[str]) -> int:
    options = parse(argv)
    if not environment.inside_sandbox():
        enter_sandbox(argv)
    with Site() as site:
        site.set_manifest(UPDATES[options.update])
        xvfb = None
        display = os.environ.get("DISPLAY")
        if not display:
            xvfb = Xvfb().start()
            display = xvfb.display
        try:
            return run(options, site, display, headless=xvfb is not None)
        finally:
            if xvfb is not None:
                xvfb.stop()


def run(options: argparse.Namespace, site: Site, display: str, headless: bool) -> int:
    profile = Profile("demo")
    handler = RecordingHandler(profile)
    program = Program(options.program.resolve(), tuple(options.args), profile, display).start()
    printed = [0, 0]

    def pass_output() -> None:
        for stream, lines, index in ((sys.stdout, program.lines(), 0),
                                     (sys.stderr, program.stderr_lines(), 1)):
            for line in lines[printed[index]:]:
                print(line, file=stream, flush=True)
            printed[index] = len(lines)

    seconds = options.seconds if options.seconds is not None else (10.0 if headless else None)
    screenshot = options.screenshot or (Path.cwd() / "zentrova-demo.png" if headless else None)
    ended_by_itself = False
    try:
        loaded_at = None
        deadline = time.monotonic() + 60
        while program.running:
            pass_output()
            if loaded_at is None:
                if site.log.count(BEACON_PATH, where=lambda r: r.param("frame") == "0"):
                    loaded_at = time.monotonic()
                    print(f"demo: page loaded from {site.url('/')}", file=sys.stderr, flush=True)
                    if screenshot is not None:
                        save_screenshot(display, program, screenshot,
                                        prompt=options.update != "none")
                elif time.monotonic() > deadline:
                    print("demo: no page load within 60 s", file=sys.stderr)
                    return 1
            elif seconds is not None and time.monotonic() - loaded_at > seconds:
                print(f"demo: stopping after {seconds:g} s", file=sys.stderr, flush=True)
                break
            time.sleep(0.1)
        else:
            ended_by_itself = True
    except KeyboardInterrupt:
        pass
    finally:
        code = program.stop()
        pass_output()
        for address in handler.addresses():
            print(f"demo: the default browser was asked to open {address}", file=sys.stderr)
    if ended_by_itself:
        print(f"demo: the program ended with exit code {code}", file=sys.stderr)
        return code
    return 0


def save_screenshot(display: str, program: Program, path: Path, prompt: bool) -> None:
    """Captures the window once the update prompt ("发现新版本") is on screen, or with no update
    announced once the page is painted."""
    x = X(display)
    try:
        window = x.wait_for_window(pid=program.pid, timeout=10).id
    except AssertionError:
        window = "root"
    if prompt:
        check, timeout, what = dialog_shown, 30, "the update prompt"
    else:
        check, timeout, what = (lambda shot: shot.count(HEADER_COLOUR) > 500), 10, "the page"
    try:
        capture.wait_for(display, path, check, window, timeout=timeout)
        print(f"demo: {what} is on screen", file=sys.stderr, flush=True)
    except AssertionError:
        # The last capture is kept: a screen that looks different is still worth a look.
        print(f"demo: {what} did not show within {timeout} s", file=sys.stderr, flush=True)
    print(f"demo: screenshot saved to {path.resolve()}", flush=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
