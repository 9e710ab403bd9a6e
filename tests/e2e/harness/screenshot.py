"""Screenshots through ImageMagick's import, kept as PNG and checked for content."""

import struct
import subprocess
import time
import zlib
from dataclasses import dataclass
from pathlib import Path


@dataclass
class Screenshot:
    path: Path
    width: int
    height: int
    pixels: bytes  # RGB, 8 bits a channel, rows top to bottom

    def colours(self, step: int = 4) -> int:
        """Distinct colours among every `step`-th pixel in both directions."""
        seen = set()
        row_bytes = self.width * 3
        for y in range(0, self.height, step):
            row = self.pixels[y * row_bytes:(y + 1) * row_bytes]
            for x in range(0, row_bytes, 3 * step):
                seen.add(row[x:x + 3])
        return len(seen)

    def count(self, colour: tuple[int, int, int], step: int = 4) -> int:
        """Pixels of exactly `colour` among every `step`-th pixel in both directions."""
        wanted = bytes(colour)
        row_bytes = self.width * 3
        found = 0
        for y in range(0, self.height, step):
            row = self.pixels[y * row_bytes:(y + 1) * row_bytes]
            found += sum(1 for x in range(0, row_bytes, 3 * step) if row[x:x + 3] == wanted)
        return found

    def box(self, colour: tuple[int, int, int], minimum: int = 200, step: int = 2):
        """The bounding box (left, top, right, bottom) of the pixels of exactly `colour` among
        every `step`-th pixel, or None when fewer than `minimum` of them have it."""
        row_bytes = self.width * 3
        wanted = bytes(colour)
        xs, ys = [], []
        for y in range(0, self.height, step):
            row = self.pixels[y * row_bytes:(y + 1) * row_bytes]
            for x in range(0, self.width, step):
                if row[3 * x:3 * x + 3] == wanted:
                    xs.append(x)
                    ys.append(y)
        if len(xs) < minimum:
            return None
        return min(xs), min(ys), max(xs), max(ys)

    def is_blank(self) -> bool:
        # Rendered text is anti-aliased, so any page with words has dozens of shades; an unpainted
        # window or an empty screen has one or two.
        return self.colours() <= 4


def _read_ppm(data: bytes) -> tuple[int, int, bytes]:
    fields: list[bytes] = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position) + 1
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"unexpected image header {fields!r}")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[position + 1:position + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError("image data cut short")
    return width, height, pixels


def _write_png(path: Path, width: int, height: int, pixels: bytes) -> None:
    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + \
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    row_bytes = width * 3
    raw = b"".join(b"\0" + pixels[y * row_bytes:(y + 1) * row_bytes] for y in range(height))
    path.write_bytes(b"\x89PNG\r\n\x1a\n"
                     + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def wait_for(display: str, path: Path, check, window: str | int = "root",
             timeout: float = 20.0) -> Screenshot:
    """Captures until `check(shot)` holds (a page is painted a moment after its load event);
    the last capture stays in `path` either way."""
    deadline = time.monotonic() + timeout
    while True:
        shot = take(display, path, window)
        if check(shot):
            return shot
        if time.monotonic() > deadline:
            raise AssertionError(f"the screen did not show what was expected within {timeout:g} s"
                                 f" (last capture: {path})")
        time.sleep(0.25)


def take(display: str, path: Path, window: str | int = "root") -> Screenshot:
    """Captures the root window or a window id on `display` into the PNG file `path`."""
    completed = subprocess.run(
        ["import", "-display", display, "-window", str(window), "-depth", "8", "ppm:-"],
        capture_output=True, timeout=60)
    if completed.returncode != 0:
        raise RuntimeError(f"import failed: {completed.stderr.decode(errors='replace')}")
    width, height, pixels = _read_ppm(completed.stdout)
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    _write_png(path, width, height, pixels)
    return Screenshot(path, width, height, pixels)
