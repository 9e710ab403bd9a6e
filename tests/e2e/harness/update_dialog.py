"""The update dialog as the screen shows it."""

# Ant Design's primary colour fills the "立即更新" button; nothing on the stand-in pages has it,
# so it tells whether the dialog is painted and where its buttons are.
PRIMARY = (0x16, 0x77, 0xFF)


def primary_box(shot):
    """The bounding box (left, top, right, bottom) of the primary-coloured pixels, or None."""
    row_bytes = shot.width * 3
    wanted = bytes(PRIMARY)
    xs, ys = [], []
    for y in range(0, shot.height, 2):
        row = shot.pixels[y * row_bytes:(y + 1) * row_bytes]
        for x in range(0, shot.width, 2):
            if row[3 * x:3 * x + 3] == wanted:
                xs.append(x)
                ys.append(y)
    if len(xs) < 200:
        return None
    return min(xs), min(ys), max(xs), max(ys)


def dialog_shown(shot) -> bool:
    return primary_box(shot) is not None
