"""The base class of end-to-end tests: one call per part, torn down in reverse order, and on a
failure the program's output and a screenshot saved in the test's results folder."""

from __future__ import annotations

import os
import unittest
from pathlib import Path

from . import environment
from .handler import RecordingHandler
from .lines import EXIT_REQUEST
from .profile import Profile
from .program import Program
from .site import Site
from .xinput import X, Window
from .xlib import Xlib
from .xvfb import Xvfb

FAILURE_SCREENSHOT = "screen-at-failure.png"


class E2ETestCase(unittest.TestCase):
    def setUp(self) -> None:
        self._problems_before = self._problems()
        if not environment.inside_sandbox():
            self.fail(f"end-to-end tests run inside {environment.SANDBOX}")
        self.results = environment.results_directory(self.id().split(".", 1)[-1])
        for stale in self.results.iterdir():
            if stale.is_file():
                stale.unlink()
        self.display: Xvfb | None = None

    def _problems(self) -> int | None:
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None or not hasattr(result, "failures") or not hasattr(result, "errors"):
            return None
        return len(result.failures) + len(result.errors)

    def failed(self) -> bool:
        """Whether this test has failed so far (its failures are recorded as they happen, so this
        also holds in cleanups). Where the runner's result cannot tell, assume it did, so that
        nothing is lost."""
        before, now = getattr(self, "_problems_before", None), self._problems()
        return before is None or now is None or now > before

    def start_site(self, **options) -> Site:
        site = Site(**options).start()
        self.addCleanup(site.stop)
        self.addCleanup(self._save_requests, site)
        return site

    def start_display(self) -> Xvfb:
        display = Xvfb(log=self.results / "xvfb.log").start()
        self.display = display
        self.addCleanup(display.stop)
        self.addCleanup(self._screenshot_on_failure, display, FAILURE_SCREENSHOT)
        return display

    def x(self) -> X:
        return X(self.display.display)

    def xlib(self) -> Xlib:
        xlib = Xlib(self.display.display)
        self.addCleanup(xlib.release)
        return xlib

    def close_and_expect_exit_0(self, program: Program, window: Window) -> None:
        """Closes `window` as a window manager would; the program prints one exit request for it
        and ends with 0."""
        before = len(program.lines())
        self.xlib().close_window(window.id)
        window.wait_closed()
        self.assertEqual(program.wait_exit(30), 0, program.transcript())
        self.assertEqual(program.lines()[before:].count(EXIT_REQUEST), 1, program.transcript())

    def new_profile(self, name: str = "program") -> Profile:
        return Profile(name)

    def install_handler(self, profile: Profile,
                        content_types: tuple[str, ...] = ()) -> RecordingHandler:
        return RecordingHandler(profile, content_types)

    def require_program(self) -> Path:
        path = environment.program_path()
        if path is None or not os.access(path, os.X_OK):
            self.skipTest("ZENTROVA_PROGRAM is not set to an executable program")
        return path

    def start_program(self, path: Path | str | None = None, args: tuple[str, ...] = (),
                      profile: Profile | None = None, env: dict | None = None,
                      name: str = "program", closed: tuple[int, ...] = ()) -> Program:
        """Starts the program (ZENTROVA_PROGRAM unless `path`) on this test's display."""
        if path is None:
            path = self.require_program()
        if self.display is None:
            self.start_display()
        program = Program(path, args, profile or self.new_profile(name), self.display.display,
                          env, closed).start()
        self.addCleanup(self._finish_program, program, name)
        return program

    def screenshot(self, name: str, window: str | int = "root"):
        return self.display.screenshot(self.results / name, window)

    def _finish_program(self, program: Program, name: str) -> None:
        if self.failed() and program.running and self.display is not None:
            self._screenshot_on_failure(self.display, FAILURE_SCREENSHOT)
        program.stop()
        program.save_output(self.results, name)

    def _screenshot_on_failure(self, display: Xvfb, name: str) -> None:
        # The first capture wins: a program's own cleanup takes it while the program still shows.
        if self.failed() and display.display is not None and not (self.results / name).exists():
            try:
                display.screenshot(self.results / name)
            except Exception as error:  # a broken X server must not hide the test's own failure
                print(f"screenshot failed: {error}")

    def _save_requests(self, site: Site) -> None:
        (self.results / "requests.txt").write_text(
            "".join(f"{r.time:.3f} {r.method} {r.scheme}://{r.host}:{r.port}{r.target}\n"
                    for r in site.log.requests()))
