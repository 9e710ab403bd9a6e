"""The program's error page as the screen shows it: a red stripe above the text and the blue
重试 button; nothing on the stand-in pages has either colour."""

from pathlib import Path

from . import screenshot

STRIPE = (0xC0, 0x39, 0x2B)
RETRY = (0x25, 0x63, 0xEB)


def shown(shot) -> bool:
    return shot.box(STRIPE) is not None and shot.box(RETRY) is not None


def retry_centre(shot) -> tuple[int, int]:
    left, top, right, bottom = shot.box(RETRY)
    return (left + right) // 2, (top + bottom) // 2


def wait_for(display: str, path: Path, window: str | int = "root", timeout: float = 30.0):
    """Captures until the error page is painted; the capture is kept in `path`."""
    return screenshot.wait_for(display, path, shown, window, timeout)
