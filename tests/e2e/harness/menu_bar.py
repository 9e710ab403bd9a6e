"""The window's menu bar as a user reaches it: entries found in a screenshot and clicked, or
activated from the keyboard."""

from __future__ import annotations

ENTRIES = ("back", "home")  # in the order the menu bar shows them


def menu_entries(shot, bar_height: int) -> list[tuple[int, int]]:
    """The horizontal extent of each entry's text in a screenshot of the window: runs of columns
    with dark pixels in the menu bar, split where the gap is wider than a glyph gap."""
    def is_dark(x: int, y: int) -> bool:
        at = (y * shot.width + x) * 3
        return sum(shot.pixels[at:at + 3]) < 300

    dark = [any(is_dark(x, y) for y in range(2, bar_height - 2)) for x in range(shot.width)]
    entries: list[list[int]] = []
    for x, column_dark in enumerate(dark):
        if not column_dark:
            continue
        if entries and x - entries[-1][1] <= 8:
            entries[-1][1] = x
        else:
            entries.append([x, x])
    return [(start, end) for start, end in entries]


def click_menu_entry(case, window, bar_height: int, entry: str) -> None:
    """A real click at the middle of an entry's text, found once per window and kept on the test
    `case` (whose results folder gets the screenshot it was found in)."""
    cache = case.__dict__.setdefault("_menu_entries", {})
    if window.id not in cache:
        found = menu_entries(window.screenshot(case.results / "menu-bar.png"), bar_height)
        case.assertEqual(len(found), len(ENTRIES), f"menu bar texts at {found}")
        cache[window.id] = found
    start, end = cache[window.id][ENTRIES.index(entry)]
    window.click((start + end) // 2, bar_height // 2)


def activate_by_keyboard(window, entry: str) -> None:
    """F10 opens the menu bar at its first entry; Right moves along it, Return activates."""
    window.key("F10", *(["Right"] * ENTRIES.index(entry)), "Return", delay_ms=150)
