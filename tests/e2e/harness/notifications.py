"""A private D-Bus session bus with a recording desktop notification service on it
(probes/notification_server.cpp, built as ZENTROVA_NOTIFICATION_SERVER): what a program started
with `environment()` shows as desktop notifications."""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import threading
import time
from pathlib import Path


class NotificationService:
    def __init__(self, server: Path) -> None:
        self.server = Path(server)
        self.folder = Path(tempfile.mkdtemp(prefix="session-bus-"))
        self.address = f"unix:path={self.folder / 'bus'}"
        self._bus: subprocess.Popen | None = None
        self._service: subprocess.Popen | None = None
        self._condition = threading.Condition()
        self._lines: list[str] = []

    def start(self) -> "NotificationService":
        self._bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", f"--address={self.address}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not (self.folder / "bus").exists():
            if time.monotonic() > deadline or self._bus.poll() is not None:
                raise RuntimeError("the session bus did not start")
            time.sleep(0.05)
        self._service = subprocess.Popen([str(self.server)], env=self.environment(),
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

    def notifications(self) -> list[tuple[str, str, str]]:
        """(application, summary, body) of every notification shown so far."""
        with self._condition:
            return [tuple(line.split("\t")[1:4]) for line in self._lines
                    if line.startswith("notify\t")]

    def wait_for(self, count: int = 1, timeout: float = 20.0) -> list[tuple[str, str, str]]:
        self._wait(lambda: len(self.notifications()) >= count, f"{count} notification(s)",
                   timeout)
        return self.notifications()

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
            self._service.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)
