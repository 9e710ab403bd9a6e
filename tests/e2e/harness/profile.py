"""Private HOME and XDG folders for one program, kept for as long as the object is reused."""

import itertools
import os

from . import environment

_numbers = itertools.count(1)

SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


class Profile:
    """Start a program twice with the same profile to keep its browsing data across restarts."""

    def __init__(self, name: str = "profile") -> None:
        self.directory = environment.run_directory() / "profiles" / f"{next(_numbers):02d}-{name}"
        self.home = self.directory / "home"
        self.config = self.home / ".config"
        self.data = self.home / ".local" / "share"
        self.cache = self.home / ".cache"
        self.state = self.home / ".local" / "state"
        self.runtime = self.directory / "runtime"
        self.tmp = self.directory / "tmp"
        for folder in (self.config, self.data, self.cache, self.state, self.tmp):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime.mkdir(mode=0o700, parents=True, exist_ok=True)

    def environment(self, display: str | None = None, extra: dict | None = None) -> dict:
        """The whole environment a program gets: nothing is inherited from the test, and there is
        no D-Bus session, as on a plain desktop login without one."""
        env = {
            "PATH": SYSTEM_PATH,
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_STATE_HOME": str(self.state),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "TMPDIR": str(self.tmp),
            "LANG": "C.UTF-8",
        }
        if display:
            env["DISPLAY"] = display
            authority = os.environ.get("XAUTHORITY")
            if authority:
                env["XAUTHORITY"] = authority
        # A sanitizer build is run with the options its test run chose (scripts/test --sanitize).
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        if extra:
            env.update(extra)
        return env

    def __repr__(self) -> str:
        return f"Profile({self.directory})"
