"""A private X server for one test."""

import os
import select
import subprocess
import time
from pathlib import Path

from . import screenshot as capture


class Xvfb:
    """`with Xvfb() as x:`; x.display is ":N", a display number the server chose itself."""

    def __init__(self, width: int = 1920, height: int = 1080, depth: int = 24,
                 log: Path | None = None) -> None:
        self.size = (width, height, depth)
        self.log = log
        self.display: str | None = None
        self._process: subprocess.Popen | None = None

    def start(self, timeout: float = 20.0) -> "Xvfb":
        width, height, depth = self.size
        read_end, write_end = os.pipe()
        output = open(self.log, "wb") if self.log else subprocess.DEVNULL
        try:
            # -displayfd lets the server take the first free display itself, so parallel tests
            # never race for a number.
            self._process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x{depth}",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=output,
                stderr=subprocess.STDOUT, start_new_session=True)
        finally:
            os.close(write_end)
            if output is not subprocess.DEVNULL:
                output.close()
        received = b""
        deadline = time.monotonic() + timeout
        try:
            while not received.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                    raise RuntimeError(f"Xvfb gave no display within {timeout:g} s")
                block = os.read(read_end, 64)
                if not block:
                    raise RuntimeError(f"Xvfb ended before it was ready (code {self._process.poll()})")
                received += block
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)
        self.display = ":" + received.decode().strip()
        return self

    def screenshot(self, path: Path, window: str | int = "root") -> capture.Screenshot:
        return capture.take(self.display, path, window)

    def wait_for_screen(self, path: Path, check, window: str | int = "root",
                        timeout: float = 20.0) -> capture.Screenshot:
        return capture.wait_for(self.display, path, check, window, timeout)

    def stop(self) -> None:
        if self._process is None:
            return
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._process = None

    def __enter__(self) -> "Xvfb":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()
