"""A program's process tree, from the kernel's child lists in /proc."""

import os


def descendants(root: int) -> list[int]:
    """Every process under `root` (not `root` itself), parents before their children; processes
    that end while they are looked at are left out."""
    found, pending = [], [root]
    while pending:
        pid = pending.pop(0)
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/children") as listing:
                    children = [int(child) for child in listing.read().split()]
                    found.extend(children)
                    pending.extend(children)
        except OSError:
            continue
    return found


def name(pid: int) -> str | None:
    """The process's name (at most 15 characters), or None once it has ended."""
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return None
