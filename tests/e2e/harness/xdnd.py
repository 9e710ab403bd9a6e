"""A real drag and drop into a window: an XDND source (protocol version 5) of our own, through
libX11, offering a list of files as text/uri-list. The drop target is the toolkit's own XDND
code; it reads the data from our selection as it would from a file manager."""

from __future__ import annotations

import ctypes
import ctypes.util
import time
from pathlib import Path

from .xlib import XClientMessage

CLIENT_MESSAGE = 33
SELECTION_REQUEST = 30
SELECTION_NOTIFY = 31


class XSelectionRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong),
                ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class XSelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong),
                ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", XClientMessage),
                ("request", XSelectionRequestEvent), ("selection", XSelectionEvent),
                ("pad", ctypes.c_long * 24)]


class DropOutcome:
    def __init__(self, accepted: bool, finished: bool, data_read: bool) -> None:
        self.accepted = accepted    # the target's last XdndStatus accepted the drop
        self.finished = finished    # the target sent XdndFinished
        self.data_read = data_read  # the target read the file list from our selection


class XdndSource:
    def __init__(self, display: str) -> None:
        lib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.lib = lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        lib.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                           ctypes.c_ulong]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(XEvent)]
        lib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_void_p, ctypes.c_int]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XTranslateCoordinates.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong)]
        self.connection = lib.XOpenDisplay(display.encode())
        if not self.connection:
            raise RuntimeError(f"cannot open display {display}")
        self.root = lib.XDefaultRootWindow(self.connection)
        self.window = lib.XCreateSimpleWindow(self.connection, self.root, 0, 0, 1, 1, 0, 0, 0)

    def atom(self, name: str) -> int:
        return self.lib.XInternAtom(self.connection, name.encode(), 0)

    def release(self) -> None:
        self.lib.XDestroyWindow(self.connection, self.window)
        self.lib.XCloseDisplay(self.connection)

    def _send(self, target: int, name: str, *data: int) -> None:
        event = XEvent()
        event.client.type = CLIENT_MESSAGE
        event.client.window = target
        event.client.message_type = self.atom(name)
        event.client.format = 32
        for index, value in enumerate(data):
            event.client.data[index] = value
        self.lib.XSendEvent(self.connection, target, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.connection)

    def _answer(self, request: XSelectionRequestEvent, uri_list: bytes) -> None:
        uri_type = self.atom("text/uri-list")
        reply = XEvent()
        reply.selection.type = SELECTION_NOTIFY
        reply.selection.requestor = request.requestor
        reply.selection.selection = request.selection
        reply.selection.target = request.target
        reply.selection.time = request.time
        reply.selection.property = request.property
        if request.target == uri_type:
            buffer = ctypes.create_string_buffer(uri_list)
            self.lib.XChangeProperty(self.connection, request.requestor, request.property,
                                     uri_type, 8, 0, buffer, len(uri_list))
        elif request.target == self.atom("TARGETS"):
            atoms = (ctypes.c_long * 2)(self.atom("TARGETS"), uri_type)
            self.lib.XChangeProperty(self.connection, request.requestor, request.property,
                                     self.atom("ATOM"), 32, 0, atoms, 2)
        else:
            reply.selection.property = 0  # refused
        self.lib.XSendEvent(self.connection, request.requestor, 0, 0, ctypes.byref(reply))
        self.lib.XFlush(self.connection)

    def _events(self, until, uri_list: bytes, timeout: float, state: dict) -> None:
        deadline = time.monotonic() + timeout
        while not until(state) and time.monotonic() < deadline:
            if not self.lib.XPending(self.connection):
                time.sleep(0.01)
                continue
            event = XEvent()
            self.lib.XNextEvent(self.connection, ctypes.byref(event))
            if event.type == SELECTION_REQUEST:
                self._answer(event.request, uri_list)
                if event.request.target == self.atom("text/uri-list"):
                    state["read"] = True
            elif event.type == CLIENT_MESSAGE:
                kind = event.client.message_type
                if kind == self.atom("XdndStatus"):
                    state["status"] = state.get("status", 0) + 1
                    state["accepted"] = bool(event.client.data[1] & 1)
                elif kind == self.atom("XdndFinished"):
                    state["finished"] = True

    def drop_files(self, window: int, x: int, y: int, files: list[Path],
                   timeout: float = 10.0) -> DropOutcome:
        """Drags `files` over toplevel `window` to (x, y) in the window's coordinates and drops
        them there, answering the target's requests for the data."""
        uri_list = b"".join(f"{Path(f).resolve().as_uri()}\r\n".encode() for f in files)
        root_x, root_y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.lib.XTranslateCoordinates(self.connection, window, self.root, x, y,
                                       ctypes.byref(root_x), ctypes.byref(root_y),
                                       ctypes.byref(child))
        self.lib.XSetSelectionOwner(self.connection, self.atom("XdndSelection"), self.window, 0)
        state: dict = {}
        self._send(window, "XdndEnter", self.window, 5 << 24, self.atom("text/uri-list"), 0, 0)
        # A few positions, as a moving pointer gives: the page sees dragenter and dragover.
        for step in range(3):
            statuses = state.get("status", 0)
            position = ((root_x.value - 2 + step) << 16) | (root_y.value & 0xFFFF)
            self._send(window, "XdndPosition", self.window, 0, position, 0,
                       self.atom("XdndActionCopy"))
            self._events(lambda s, seen=statuses: s.get("status", 0) > seen, uri_list, timeout,
                         state)
        self._send(window, "XdndDrop", self.window, 0, 0)
        self._events(lambda s: s.get("finished"), uri_list, timeout, state)
        return DropOutcome(state.get("accepted", False), state.get("finished", False),
                           state.get("read", False))
