"""What the benchmark figures share: programs started with timestamped output, memory summed over
a process tree, and summary statistics. Runs inside tests/e2e/sandbox, next to the harness."""

from __future__ import annotations

import os
import signal
import statistics
import subprocess
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parent.parent
E2E = REPOSITORY / "tests" / "e2e"


@dataclass
class Launched:
    """A program in its own process group; `started` is the wall-clock time just before exec and
    every stdout line carries the wall-clock time at which it was read."""

    process: subprocess.Popen
    started: float
    lines: list[tuple[float, str]] = field(default_factory=list)
    condition: threading.Condition = field(default_factory=threading.Condition)

    def wait_for_line(self, text: str, timeout: float) -> tuple[float, str]:
        deadline = time.monotonic() + timeout
        checked = 0
        with self.condition:
            while True:
                for stamp, line in self.lines[checked:]:
                    if text in line:
                        return stamp, line
                checked = len(self.lines)
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self.process.poll() is not None:
                    seen = "\n".join(line for _, line in self.lines[-20:])
                    raise TimeoutError(f"no line with {text!r} within {timeout:g} s "
                                       f"(exit code {self.process.poll()}); last lines:\n{seen}")
                self.condition.wait(min(remaining, 0.2))

    def stop(self) -> None:
        for number in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.process.pid, number)
            except ProcessLookupError:
                break
            try:
                self.process.wait(3)
                break
            except subprocess.TimeoutExpired:
                continue
        self.process.wait()


def launch(command: list[str], env: dict, cwd: Path, stderr_path: Path | None = None) -> Launched:
    started = time.time()
    process = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE,
                               stderr=open(stderr_path, "wb") if stderr_path else subprocess.DEVNULL,
                               start_new_session=True)
    launched = Launched(process, started)

    def read() -> None:
        for raw in iter(process.stdout.readline, b""):
            stamp = time.time()
            with launched.condition:
                launched.lines.append((stamp, raw.decode("utf-8", "replace").rstrip("\n")))
                launched.condition.notify_all()
        process.stdout.close()

    threading.Thread(target=read, daemon=True).start()
    return launched


def process_tree(root: int) -> list[int]:
    """`root` and every descendant, from the parent links in /proc."""
    children: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def tree_memory(root: int) -> dict:
    """RSS, PSS and USS (private pages: what no other process shares, so what the tree alone
    costs whatever else runs) in KiB summed over the tree, and each process's name with its
    PSS and USS."""
    rss = pss = uss = 0
    processes = []
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                values = {}
                for line in rollup:
                    parts = line.split()
                    if len(parts) >= 3 and parts[0] in ("Rss:", "Pss:", "Private_Clean:",
                                                        "Private_Dirty:"):
                        values[parts[0][:-1]] = int(parts[1])
            with open(f"/proc/{pid}/comm") as comm:
                name = comm.read().strip()
        except OSError:
            continue  # gone, or a kernel thread without mappings
        rss += values.get("Rss", 0)
        pss += values.get("Pss", 0)
        uss += values.get("Private_Clean", 0) + values.get("Private_Dirty", 0)
        processes.append((name, values.get("Pss", 0),
                          values.get("Private_Clean", 0) + values.get("Private_Dirty", 0)))
    return {"rss_kib": rss, "pss_kib": pss, "uss_kib": uss, "processes": processes}


def summary(samples: list[float]) -> dict:
    ordered = sorted(samples)
    if not ordered:
        return {"n": 0}
    p99 = ordered[min(len(ordered) - 1, max(0, round(0.99 * len(ordered)) - 1))]
    return {"n": len(ordered), "median": statistics.median(ordered), "min": ordered[0],
            "max": ordered[-1], "p99": p99,
            "spread": (ordered[-1] - ordered[0]) if len(ordered) > 1 else 0.0}
