"""Starts the real program as a child and reads what it prints."""

from __future__ import annotations

import os
import re
import signal
import subprocess
import threading
import time
from pathlib import Path
from typing import Pattern, Union

from . import environment
from .profile import Profile

LinePattern = Union[str, Pattern[str]]


class Line(str):
    """One output line; `number` is its position (from 0) and `match` the regular expression's
    match when the line was found by one."""

    number: int
    match: re.Match | None


class ProgramFailure(AssertionError):
    pass


def _matches(pattern: LinePattern, line: str) -> re.Match | bool | None:
    if isinstance(pattern, str):
        return pattern in line
    return pattern.search(line)


class _Stream:
    def __init__(self, pipe, condition: threading.Condition) -> None:
        self.lines: list[str] = []
        self._pipe = pipe
        self._condition = condition
        self.closed = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self) -> None:
        try:
            for raw in iter(self._pipe.readline, b""):
                text = raw.decode("utf-8", errors="replace")
                if text.endswith("\n"):
                    text = text[:-1]
                with self._condition:
                    self.lines.append(text)
                    self._condition.notify_all()
        finally:
            with self._condition:
                self.closed = True
                self._condition.notify_all()


class Program:
    """The program under test, or any other GUI program (the harness's own check uses
    MiniBrowser). `path` defaults to ZENTROVA_PROGRAM. `closed` names standard descriptors
    (0, 1, 2) the program starts without, as after `program >&-`; a closed stream reads as
    empty."""

    def __init__(self, path: Path | str | None = None, args: tuple[str, ...] = (),
                 profile: Profile | None = None, display: str | None = None,
                 env: dict | None = None, closed: tuple[int, ...] = ()) -> None:
        path = path or environment.program_path()
        if not path:
            raise RuntimeError("ZENTROVA_PROGRAM is not set")
        self.path = Path(path)
        self.args = tuple(args)
        self.profile = profile or Profile("program")
        self.display = display
        self.extra_env = env
        self.closed = tuple(closed)
        self._condition = threading.Condition()
        self._process: subprocess.Popen | None = None
        self._stdout: _Stream | None = None
        self._stderr: _Stream | None = None

    def start(self) -> "Program":
        command = [str(self.path), *self.args]
        if self.closed:
            # The shell closes them and becomes the program: same process, same pid.
            closes = " ".join(f"{fd}<&-" for fd in sorted(set(self.closed)))
            command = ["/bin/sh", "-c", f'exec "$@" {closes}', "sh", os.path.abspath(self.path),
                       *self.args]
        self._process = subprocess.Popen(
            command, env=self.profile.environment(self.display, self.extra_env),
            cwd=self.profile.home, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True)
        self._stdout = _Stream(self._process.stdout, self._condition)
        self._stderr = _Stream(self._process.stderr, self._condition)
        return self

    @property
    def pid(self) -> int:
        return self._process.pid

    @property
    def running(self) -> bool:
        return self._process is not None and self._process.poll() is None

    @property
    def returncode(self) -> int | None:
        return self._process.poll() if self._process else None

    def lines(self) -> list[str]:
        with self._condition:
            return list(self._stdout.lines)

    def stderr_lines(self) -> list[str]:
        with self._condition:
            return list(self._stderr.lines)

    def wait_for_line(self, pattern: LinePattern, timeout: float = 30.0, after: int = 0) -> Line:
        """The first stdout line from number `after` on that contains the text or matches the
        regular expression; fails at once if the output ends first."""
        return self._wait(self._stdout, pattern, timeout, after, "standard output")

    def wait_for_stderr(self, pattern: LinePattern, timeout: float = 30.0, after: int = 0) -> Line:
        return self._wait(self._stderr, pattern, timeout, after, "standard error")

    def _wait(self, stream: _Stream, pattern: LinePattern, timeout: float, after: int,
              what: str) -> Line:
        deadline = time.monotonic() + timeout
        checked = after
        with self._condition:
            while True:
                while checked < len(stream.lines):
                    found = _matches(pattern, stream.lines[checked])
                    if found:
                        line = Line(stream.lines[checked])
                        line.number = checked
                        line.match = found if isinstance(found, re.Match) else None
                        return line
                    checked += 1
                if stream.closed:
                    raise ProgramFailure(f"{what} ended (exit code {self.returncode}) without a "
                                         f"line matching {pattern!r}\n{self.transcript()}")
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise ProgramFailure(f"no line matching {pattern!r} on {what} within "
                                         f"{timeout:g} s\n{self.transcript()}")
                self._condition.wait(min(remaining, 0.5))

    def wait_exit(self, timeout: float = 30.0) -> int:
        """The exit code, once the process and its output have ended."""
        try:
            code = self._process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise ProgramFailure(f"still running after {timeout:g} s\n{self.transcript()}")
        self._stdout.thread.join(5)
        self._stderr.thread.join(5)
        return code

    def stop(self, timeout: float = 5.0) -> int | None:
        """Ends the program and whatever it started (its own process group): politely first."""
        if self._process is None:
            return None
        if self._process.poll() is None:
            self._signal(signal.SIGTERM)
            try:
                self._process.wait(timeout)
            except subprocess.TimeoutExpired:
                pass
        self._signal(signal.SIGKILL)
        code = self._process.wait()
        for stream in (self._stdout, self._stderr):
            stream.thread.join(5)
        self._process.stdout.close()
        self._process.stderr.close()
        return code

    def _signal(self, number: int) -> None:
        try:
            os.killpg(self._process.pid, number)
        except (ProcessLookupError, PermissionError):
            pass

    def transcript(self, tail: int = 60) -> str:
        stdout, stderr = self.lines(), self.stderr_lines()
        return ("--- standard output (last lines) ---\n" + "\n".join(stdout[-tail:]) +
                "\n--- standard error (last lines) ---\n" + "\n".join(stderr[-tail:]))

    def save_output(self, directory: Path, name: str = "program") -> None:
        directory.mkdir(parents=True, exist_ok=True)
        (directory / f"{name}.stdout.txt").write_text("\n".join(self.lines()) + "\n")
        (directory / f"{name}.stderr.txt").write_text("\n".join(self.stderr_lines()) + "\n")

    def __enter__(self) -> "Program":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()
