"""A private D-Bus session bus with a recording desktop notification service on it
(probes/notification_server.cpp, built as ZENTROVA_NOTIFICATION_SERVER): what a program started
with `environment()` shows as desktop notifications, what it withdraws, and the user's clicks and
dismissals sent back to it as the desktop sends them."""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import threading
import time
from pathlib import Path
from typing import NamedTuple


class Notification(NamedTuple):
    id: int
    application: str
    icon: str
    summary: str
    body: str
    actions: list[str]  # keys and labels, in pairs
    desktop_entry: str


class NotificationService:
    def __init__(self, server: Path, options: tuple[str, ...] = ()) -> None:
        """`options` go to the service: `--delay-ms N` (answer every call N ms late),
        `--capabilities A,B`."""
        self.server = Path(server)
        self.options = tuple(options)
        self.folder = Path(tempfile.mkdtemp(prefix="session-bus-"))
        self.address = f"unix:path={self.folder / 'bus'}"
        self._bus: subprocess.Popen | None = None
        self._service: subprocess.Popen | None = None
        self._condition = threading.Condition()
        self._lines: list[str] = []

    def start(self, service: bool = True) -> "NotificationService":
        """Starts the bus and, unless `service` is false, the notification service on it."""
        self._bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", f"--address={self.address}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not (self.folder / "bus").exists():
            if time.monotonic() > deadline or self._bus.poll() is not None:
                raise RuntimeError("the session bus did not start")
            time.sleep(0.05)
        if not service:
            return self
        self._service = subprocess.Popen([str(self.server), *self.options],
                                         env=self.environment(), stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()
        self._wait(lambda: "ready" in self._lines, "the notification service")
        return self

    def environment(self) -> dict:
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "PATH": os.environ.get("PATH", "")}

    def _read(self) -> None:
        for raw in iter(self._service.stdout.readline, b""):
            with self._condition:
                self._lines.append(raw.decode("utf-8", errors="replace").rstrip("\n"))
                self._condition.notify_all()

    def _wait(self, test, what: str, timeout: float = 20.0):
        deadline = time.monotonic() + timeout
        with self._condition:
            while not (found := test()):
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(f"waited {timeout:g} s for {what}; lines: {self._lines}")
                self._condition.wait(remaining)
            return found

    def notifications(self) -> list[Notification]:
        """Every notification shown so far, in order."""
        with self._condition:
            return [self._notification(line.split("\t")[1:]) for line in self._lines
                    if line.startswith("notify\t")]

    @staticmethod
    def _notification(fields: list[str]) -> Notification:
        number, application, icon, summary, body, actions, entry = fields
        return Notification(int(number), application, icon, summary, body,
                            actions.split(",") if actions else [], entry)

    def wait_for(self, count: int = 1, timeout: float = 20.0) -> list[Notification]:
        self._wait(lambda: len(self.notifications()) >= count, f"{count} notification(s)",
                   timeout)
        return self.notifications()

    def withdrawn(self) -> list[int]:
        """The ids the program closed (CloseNotification), in order."""
        with self._condition:
            return [int(line.split("\t")[1]) for line in self._lines
                    if line.startswith("close\t")]

    def wait_for_withdrawal(self, number: int, timeout: float = 20.0) -> None:
        self._wait(lambda: number in self.withdrawn(), f"notification {number} withdrawn",
                   timeout)

    def invoke(self, number: int, action: str = "default") -> None:
        """The user chose `action` of notification `number` (ActionInvoked)."""
        self._command(f"invoke {number} {action}")

    def close(self, number: int, reason: int) -> None:
        """The desktop closed notification `number` (NotificationClosed; 1 expired, 2 dismissed
        by the user)."""
        self._command(f"closed {number} {reason}")

    def _command(self, line: str) -> None:
        self._service.stdin.write(line.encode() + b"\n")
        self._service.stdin.flush()

    def stop(self) -> None:
        for process in (self._service, self._bus):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self._service is not None:
            self._service.stdin.close()
            self._service.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)
