"""Real X input and window lookup through xdotool.

Pointer and key events go through XTEST (never XSendEvent, which toolkits may treat as forged), so
keys reach the window that has the input focus; `Window.key` gives it the focus first.
"""

import re
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

from . import screenshot as capture


class XError(RuntimeError):
    pass


@dataclass(frozen=True)
class Geometry:
    x: int
    y: int
    width: int
    height: int


class X:
    def __init__(self, display: str) -> None:
        self.display = display

    def xdotool(self, *args: str, check: bool = True, timeout: float = 15.0) -> str:
        completed = subprocess.run(["xdotool", *args], env={"DISPLAY": self.display},
                                   capture_output=True, text=True, timeout=timeout)
        if check and completed.returncode != 0:
            raise XError(f"xdotool {' '.join(args)} failed ({completed.returncode}): "
                         f"{completed.stderr.strip()}")
        return completed.stdout

    def search(self, name: str | None = None, pid: int | None = None,
               visible: bool = True) -> list["Window"]:
        """Windows whose title matches the regular expression `name` and/or that belong to `pid`."""
        args = ["search"]
        if visible:
            args.append("--onlyvisible")
        if pid is not None:
            args += ["--pid", str(pid)]
        else:
            args += ["--name", name if name is not None else ""]
        output = self.xdotool(*args, check=False)
        windows = [Window(self, int(line)) for line in output.split()]
        if pid is not None and name is not None:
            windows = [w for w in windows if re.search(name, w.name(check=False))]
        return windows

    def wait_for_window(self, name: str | None = None, pid: int | None = None,
                        timeout: float = 30.0) -> "Window":
        deadline = time.monotonic() + timeout
        while True:
            found = self.search(name, pid)
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise AssertionError(f"no visible window (name {name!r}, pid {pid}) within "
                                     f"{timeout:g} s")
            time.sleep(0.1)

    def pointer(self) -> tuple[int, int]:
        values = dict(item.split("=") for item in self.xdotool("getmouselocation", "--shell").split())
        return int(values["X"]), int(values["Y"])

    def key(self, *keys: str, delay_ms: int = 30) -> None:
        """Key presses (xdotool names such as "Return", "ctrl+r", "F10") to the focused window."""
        self.xdotool("key", "--delay", str(delay_ms), *keys)

    def type(self, text: str, delay_ms: int = 20) -> None:
        self.xdotool("type", "--delay", str(delay_ms), text)


@dataclass(frozen=True)
class Window:
    x: X
    id: int

    def geometry(self) -> Geometry:
        values = dict(item.split("=", 1)
                      for item in self.x.xdotool("getwindowgeometry", "--shell", str(self.id)).split())
        return Geometry(int(values["X"]), int(values["Y"]), int(values["WIDTH"]),
                        int(values["HEIGHT"]))

    def name(self, check: bool = True) -> str:
        return self.x.xdotool("getwindowname", str(self.id), check=check).rstrip("\n")

    def exists(self) -> bool:
        # Unmapped counts as gone: a closed GTK window may keep its X window id for a moment.
        return any(window.id == self.id for window in self.x.search(visible=True))

    def focus(self) -> None:
        self.x.xdotool("windowfocus", "--sync", str(self.id))

    def click(self, x: int, y: int, button: int = 1, clicks: int = 1) -> None:
        """Moves the pointer to (x, y) relative to the window's top-left corner and clicks there."""
        self.x.xdotool("mousemove", "--window", str(self.id), str(x), str(y))
        time.sleep(0.05)
        self.x.xdotool("click", "--repeat", str(clicks), str(button))

    def key(self, *keys: str, delay_ms: int = 30) -> None:
        self.focus()
        self.x.key(*keys, delay_ms=delay_ms)

    def type(self, text: str, delay_ms: int = 20) -> None:
        self.focus()
        self.x.type(text, delay_ms=delay_ms)

    def wait_closed(self, timeout: float = 20.0) -> None:
        deadline = time.monotonic() + timeout
        while self.exists():
            if time.monotonic() > deadline:
                raise AssertionError(f"window {self.id} still open after {timeout:g} s")
            time.sleep(0.1)

    def screenshot(self, path: Path) -> capture.Screenshot:
        return capture.take(self.x.display, path, self.id)
