"""The update dialog as the screen shows it."""

# Ant Design's primary colour fills the "立即更新" button; nothing on the stand-in pages has it,
# so it tells whether the dialog is painted and where its buttons are.
PRIMARY = (0x16, 0x77, 0xFF)


def primary_box(shot):
    """The bounding box (left, top, right, bottom) of the primary-coloured pixels, or None."""
    return shot.box(PRIMARY)


def dialog_shown(shot) -> bool:
    return primary_box(shot) is not None
