"""A default handler for http, https, mailto and tel (and chosen file types) that records the
addresses it is given.

It is registered only in a profile's private XDG folders, so GIO's default-handler launch from a
program started with that profile reaches it and nothing on the machine.
"""

import subprocess
import sys
import time
from pathlib import Path

from .profile import Profile

DESKTOP_ID = "zentrova-test-recorder.desktop"
SCHEMES = ("http", "https", "mailto", "tel")
RECORDER = Path(__file__).resolve().parent / "recorder.py"


def _exec_argument(text: str) -> str:
    # Desktop entry quoting: inside double quotes escape " ` $ \ with a backslash; the whole value
    # then escapes its backslashes once more as a string value.
    quoted = '"' + "".join("\\" + c if c in '"`$\\' else c for c in text) + '"'
    return quoted.replace("\\", "\\\\")


class RecordingHandler:
    """`content_types` (such as "application/pdf" or "inode/directory") makes it the default
    application for those files too."""

    def __init__(self, profile: Profile, content_types: tuple[str, ...] = ()) -> None:
        self.profile = profile
        self.record = profile.directory / "opened-addresses.txt"
        self.record.touch()
        applications = profile.data / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        command = " ".join(_exec_argument(part) for part in
                           (sys.executable, "-I", str(RECORDER), str(self.record)))
        types = [f"x-scheme-handler/{scheme}" for scheme in SCHEMES] + list(content_types)
        mime_types = "".join(f"{kind};" for kind in types)
        (applications / DESKTOP_ID).write_text(
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Zentrova test recorder\n"
            f"Exec={command} %u\n"
            "Terminal=false\n"
            "NoDisplay=true\n"
            f"MimeType={mime_types}\n")
        defaults = "".join(f"{kind}={DESKTOP_ID}\n" for kind in types)
        (profile.config / "mimeapps.list").write_text(
            f"[Default Applications]\n{defaults}\n[Added Associations]\n"
            + defaults.replace(DESKTOP_ID, DESKTOP_ID + ";"))

    def addresses(self) -> list[str]:
        return self.record.read_text(encoding="utf-8").splitlines()

    def wait_for(self, count: int = 1, timeout: float = 20.0) -> list[str]:
        """Waits until at least `count` addresses were recorded; returns them all."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.addresses()
            if len(found) >= count:
                return found
            if time.monotonic() > deadline:
                raise AssertionError(f"the default handler got {len(found)} address(es) in "
                                     f"{timeout:g} s, expected {count}: {found}")
            time.sleep(0.05)

    def gio_open(self, address: str, display: str | None = None) -> subprocess.CompletedProcess:
        """Launches the default handler for `address` the way the program does
        (g_app_info_launch_default_for_uri), with the environment the program gets."""
        return subprocess.run(["gio", "open", address], env=self.profile.environment(display),
                              capture_output=True, text=True, timeout=30)
