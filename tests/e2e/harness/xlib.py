"""libX11 through ctypes, for the requests xdotool lacks."""

import contextlib
import ctypes
import ctypes.util


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client", XClientMessage), ("pad", ctypes.c_long * 24)]


class Xlib:
    """A window manager's close (a WM_DELETE_WINDOW client message; `xdotool windowclose` destroys
    the X window behind the toolkit's back, which GTK reports as an X error and ends the process
    with code 1), and reading a CARDINAL[] or STRING window property whole."""

    CLIENT_MESSAGE = 33

    def __init__(self, display: str) -> None:
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.POINTER(XEvent)]
        self.lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        self.lib.XFree.argtypes = [ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.connection = self.lib.XOpenDisplay(display.encode())
        if not self.connection:
            raise RuntimeError(f"cannot open display {display}")

    def atom(self, name: str) -> int:
        return self.lib.XInternAtom(self.connection, name.encode(), 0)

    def close_window(self, window: int) -> None:
        event = XEvent()
        event.client.type = self.CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = self.atom("WM_PROTOCOLS")
        event.client.format = 32
        event.client.data[0] = self.atom("WM_DELETE_WINDOW")
        event.client.data[1] = 0  # CurrentTime
        if not self.lib.XSendEvent(self.connection, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        self.lib.XFlush(self.connection)

    def cardinals(self, window: int, name: str) -> list[int]:
        """The property's 32-bit items (Xlib hands each back in a C long)."""
        with self._property(window, name, "CARDINAL") as (data, count):
            if not data:
                return []
            items = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))
            return [items[i] & 0xFFFFFFFF for i in range(count)]

    def strings(self, window: int, name: str) -> list[str]:
        """The NUL-separated texts of a STRING property (WM_CLASS: instance, then class)."""
        with self._property(window, name, "STRING") as (data, count):
            if not data:
                return []
            raw = ctypes.string_at(data, count)
            return raw.rstrip(b"\0").decode("latin-1").split("\0")

    @contextlib.contextmanager
    def _property(self, window: int, name: str, kind: str):
        """The property's data and item count ((None, 0) when it is missing or of another type),
        freed afterwards."""
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, remaining, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = self.lib.XGetWindowProperty(
            self.connection, window, self.atom(name), 0, 1 << 24, 0, self.atom(kind),
            ctypes.byref(actual_type), ctypes.byref(actual_format), ctypes.byref(count),
            ctypes.byref(remaining), ctypes.byref(data))
        if status != 0 or not data.value:
            yield None, 0
            return
        try:
            yield data, count.value
        finally:
            self.lib.XFree(data)

    def release(self) -> None:
        self.lib.XCloseDisplay(self.connection)
