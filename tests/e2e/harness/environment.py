"""Where a sandbox run keeps its material, and where results go."""

import os
import re
import sys
from pathlib import Path

from . import certs

E2E_DIRECTORY = Path(__file__).resolve().parent.parent
SANDBOX = E2E_DIRECTORY / "sandbox"


class NotInSandbox(RuntimeError):
    pass


def run_directory() -> Path:
    value = os.environ.get("ZENTROVA_E2E_RUN_DIR")
    if not value or not Path(value, "hosts").is_file():
        raise NotInSandbox(f"run this inside {SANDBOX} (ZENTROVA_E2E_RUN_DIR is not set)")
    return Path(value)


def inside_sandbox() -> bool:
    try:
        hosts = (run_directory() / "hosts").read_bytes()
    except NotInSandbox:
        return False
    return Path("/etc/hosts").read_bytes() == hosts


def enter_sandbox(script: str, argv: list[str]) -> None:
    """Runs the Python script `script` again with `argv` inside a sandbox of its own, unless this
    process already is in one (then it returns at once)."""
    if inside_sandbox():
        return
    os.execv(str(SANDBOX), [str(SANDBOX), sys.executable, str(Path(script).resolve()), *argv])


def certificates() -> certs.Material:
    return certs.Material(run_directory() / "certs")


def program_path() -> Path | None:
    value = os.environ.get("ZENTROVA_PROGRAM")
    return Path(value) if value else None


def results_directory(*parts: str) -> Path:
    """A folder for screenshots and logs: ZENTROVA_E2E_RESULTS (one per ctest test), else
    ./e2e-results; each part is made safe as a folder name."""
    root = Path(os.environ.get("ZENTROVA_E2E_RESULTS") or Path.cwd() / "e2e-results")
    path = root.joinpath(*(re.sub(r"[^A-Za-z0-9._-]+", "_", part) for part in parts))
    path.mkdir(parents=True, exist_ok=True)
    return path
