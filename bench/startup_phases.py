"""Where a cold start spends its time, seen from outside the program, so that normal runs print
nothing extra: X events on the root window (the toolkit's first window, made as it opens the
display, and the first window mapped), the process tree (its threads and the engine's processes as
they appear), the stand-in site's request log and the program's own stdout lines.

Every time is in seconds since just before exec."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import select
import threading
import time

from harness import processes

CREATE_NOTIFY = 16
MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

# How often the process tree is looked at: a process or thread that lives shorter than this can
# be missed.
POLL_SECONDS = 0.0005


class _XMapEvent(ctypes.Structure):
    # Also the start of every other structure-notify event: type, serial, send_event, display,
    # event window, window.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong),
                ("window", ctypes.c_ulong), ("override_redirect", ctypes.c_int)]


class _XEvent(ctypes.Union):
    _fields_ = [("map", _XMapEvent), ("pad", ctypes.c_long * 24)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_errors = _ERROR_HANDLER(lambda display, error: 0)


class _RootWatch(threading.Thread):
    """The first window created directly under the root, and the first one mapped that is an
    application window (not override-redirect, as menus and tooltips are, and not a toolkit's
    small helper window), each with the time it was read."""

    # Smaller windows do not count as the application's window.
    MIN_SIDE = 200

    def __init__(self, display: str) -> None:
        super().__init__(daemon=True)
        lib = self.lib = ctypes.CDLL(ctypes.util.find_library("X11"))
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                             ctypes.POINTER(_XWindowAttributes)]
        # A window can be gone by the time it is looked at; the default handler would end this
        # process for that.
        lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
        lib.XSetErrorHandler(_ignore_errors)
        self.connection = lib.XOpenDisplay(display.encode())
        if not self.connection:
            raise RuntimeError(f"cannot open display {display}")
        lib.XSelectInput(self.connection, lib.XDefaultRootWindow(self.connection),
                         SUBSTRUCTURE_NOTIFY_MASK)
        lib.XSync(self.connection, 0)
        self.first: dict[int, float] = {}
        self.window_size: tuple[int, int] | None = None
        self._done = threading.Event()

    def run(self) -> None:
        event = _XEvent()
        fd = self.lib.XConnectionNumber(self.connection)
        while not self._done.is_set():
            while self.lib.XPending(self.connection):
                self.lib.XNextEvent(self.connection, ctypes.byref(event))
                stamp = time.time()
                kind = event.map.type
                if kind == MAP_NOTIFY:
                    if event.map.override_redirect or MAP_NOTIFY in self.first:
                        continue
                    size = self._size(event.map.window)
                    if not size or min(size) < self.MIN_SIDE:
                        continue
                    self.window_size = size
                self.first.setdefault(kind, stamp)
            select.select([fd], [], [], 0.05)

    def _size(self, window: int) -> tuple[int, int] | None:
        attributes = _XWindowAttributes()
        if not self.lib.XGetWindowAttributes(self.connection, window, ctypes.byref(attributes)):
            return None
        return attributes.width, attributes.height

    def stop(self) -> None:
        self._done.set()
        self.join()
        self.lib.XCloseDisplay(self.connection)


def _thread_name(pid: int, tid: str) -> str:
    try:
        with open(f"/proc/{pid}/task/{tid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return ""


class _TreeWatch(threading.Thread):
    """When each process name first shows in the tree under `root`, and when each of the root's
    own thread names is first and last seen."""

    def __init__(self, root: int) -> None:
        super().__init__(daemon=True)
        self.root = root
        self.processes: dict[str, float] = {}
        self.threads: dict[str, list[float]] = {}
        self._done = threading.Event()

    def run(self) -> None:
        seen_tids: dict[str, str] = {}
        while not self._done.is_set():
            now = time.time()
            try:
                tids = os.listdir(f"/proc/{self.root}/task")
            except OSError:
                return
            for tid in tids:
                name = seen_tids.get(tid)
                if name is None or name == "zentrova":
                    # A new thread carries its parent's name until it sets its own.
                    name = _thread_name(self.root, tid)
                    seen_tids[tid] = name
                span = self.threads.setdefault(name, [now, now])
                span[1] = now
            for pid in processes.descendants(self.root):
                name = processes.name(pid)
                if name:
                    self.processes.setdefault(name, now)
            time.sleep(POLL_SECONDS)

    def stop(self) -> None:
        self._done.set()
        self.join()


class Watch:
    """Start right after the launch (the X watch is ready before, so nothing is missed), stop
    after the load beacon, then read `phases`."""

    def __init__(self, display: str) -> None:
        self.root_watch = _RootWatch(display)
        self.root_watch.start()
        self.tree_watch: _TreeWatch | None = None
        self._stopped = False

    def attach(self, pid: int) -> None:
        self.tree_watch = _TreeWatch(pid)
        self.tree_watch.start()

    @property
    def window_size(self) -> tuple[int, int] | None:
        """Width and height of the first application window mapped."""
        return self.root_watch.window_size

    def stop(self) -> None:
        if self._stopped:
            return
        self._stopped = True
        self.root_watch.stop()
        if self.tree_watch:
            self.tree_watch.stop()

    def phases(self, started: float, first_request: float | None, beacon: float,
               lines: list[tuple[float, str]]) -> dict[str, float]:
        """Named moments in seconds since `started`; a moment that was not seen is left out."""
        moments: dict[str, float] = {}

        def put(name: str, stamp: float | None) -> None:
            if stamp is not None:
                moments[name] = stamp - started

        first = self.root_watch.first
        put("display opened", first.get(CREATE_NOTIFY))
        put("window shown", first.get(MAP_NOTIFY))
        if self.tree_watch:
            threads = self.tree_watch.threads
            processes = self.tree_watch.processes
            configuration = next((span for name, span in threads.items()
                                  if name.startswith("creating gen")), None)
            if configuration:
                put("configuration thread seen", configuration[0])
                put("configuration joined", configuration[1])
            put("network process", processes.get("WebKitNetworkPr"))
            put("web process", processes.get("WebKitWebProces"))
        built = next((stamp for stamp, line in lines if "initialize the plugin" in line), None)
        put("application built", built)
        put("first request at the site", first_request)
        put("load beacon", beacon)
        return moments
