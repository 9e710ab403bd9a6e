"""Cold start to the site root's load beacon, and the process tree's memory right after it, for
Zentrova, WebKitGTK's MiniBrowser and chromium in app mode, each with a fresh profile."""

from __future__ import annotations

import base64
import hashlib
import subprocess
import time
from pathlib import Path

from benchlib import launch, tree_memory
from harness.profile import Profile
from harness.site import BEACON_PATH, VENDOR, Site

MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
CHROMIUM = Path("/usr/bin/chromium")
# Long enough for the web and network processes to finish the load's work, short enough that
# nothing idle-time (caches trimmed, timers) changes the picture much.
SETTLE_SECONDS = 1.5


def spki_hash(certificate: Path) -> str:
    """The base64 SHA-256 of the certificate's public key, as chromium's SPKI allow-list wants:
    chromium's NSS store inside the sandbox does not read the bind-mounted CA bundle."""
    public = subprocess.run(["openssl", "x509", "-in", str(certificate), "-noout", "-pubkey"],
                            check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=public,
                         check=True, capture_output=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def commands(program: Path, site: Site) -> dict:
    url = site.url("/")
    spki = spki_hash(site.material.certificate("server"))
    return {
        "Zentrova": lambda profile: [str(program)],
        "MiniBrowser": lambda profile: [str(MINIBROWSER), url],
        "chromium --app": lambda profile: [
            str(CHROMIUM), f"--app={url}", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--password-store=basic", f"--user-data-dir={profile.directory / 'chromium'}",
            f"--ignore-certificate-errors-spki-list={spki}"],
    }


def wait_for_load_beacon(site: Site, since: float, timeout: float = 30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = site.log.requests(BEACON_PATH, host=VENDOR, where=lambda r: (
            r.time >= since and r.param("page") == "index" and r.param("frame") == "0"))
        if found:
            return found[0]
        time.sleep(0.002)
    raise TimeoutError(f"no load beacon within {timeout:g} s")


# A start whose page has not loaded by then is counted as stalled and started again.
STALL_SECONDS = 10.0
ATTEMPTS = 4


def measure_once(name: str, command, site: Site, display: str, settle: float,
                 stalls: dict) -> dict:
    for _ in range(ATTEMPTS):
        profile = Profile(name.split()[0].lower())
        program = launch(command(profile), profile.environment(display), profile.home)
        try:
            beacon = wait_for_load_beacon(site, program.started, STALL_SECONDS)
            startup = beacon.time - program.started
            time.sleep(settle)
            memory = tree_memory(program.process.pid)
            return {"startup_s": startup, **memory}
        except TimeoutError:
            stalls[name] = stalls.get(name, 0) + 1
        finally:
            program.stop()
    raise RuntimeError(f"{name}: no page load in {ATTEMPTS} starts")


def run(program: Path, site: Site, display: str, rounds: int, settle: float = SETTLE_SECONDS,
        progress=print) -> dict:
    """`rounds` interleaved rounds after one discarded warm-up round (which fills the page cache
    with the programs' files, so every counted start is equally warm). Starts that stalled
    (no page load within STALL_SECONDS) are counted apart and not in the times."""
    programs = commands(program, site)
    samples: dict[str, list[dict]] = {name: [] for name in programs}
    stalls: dict[str, int] = {}
    names = list(programs)
    for name in names:
        measure_once(name, programs[name], site, display, 0.1, stalls)
    for round_number in range(rounds):
        order = names if round_number % 2 == 0 else names[::-1]
        for name in order:
            sample = measure_once(name, programs[name], site, display, settle, stalls)
            samples[name].append(sample)
            progress(f"  start-up round {round_number + 1}/{rounds}: {name}: "
                     f"{sample['startup_s'] * 1000:.0f} ms, PSS {sample['pss_kib'] / 1024:.1f} MiB")
    return {"samples": samples, "stalls": stalls,
            "starts": {name: rounds + 1 + stalls.get(name, 0) for name in names}}
