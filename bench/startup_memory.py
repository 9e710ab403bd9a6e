"""Cold start to the site root's load beacon, with where the time went (startup_phases), and the
process tree's memory right after it, for Zentrova, the engine floor (bridge_bare_handler.cpp:
the engine alone, set up as the program sets it up), WebKitGTK's MiniBrowser and chromium in app
mode, each with a fresh profile."""

from __future__ import annotations

import base64
import hashlib
import subprocess
import time
from pathlib import Path

from benchlib import launch, tree_memory
from startup_phases import Watch
from harness.profile import Profile
from harness.site import BEACON_PATH, VENDOR, Site

MINIBROWSER = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser")
CHROMIUM = Path("/usr/bin/chromium")
# Long enough for the web and network processes to finish the load's work, short enough that
# nothing idle-time (caches trimmed, timers) changes the picture much.
SETTLE_SECONDS = 1.5
# The engine floor's window until a start of Zentrova has shown the real size.
DEFAULT_WINDOW = (1268, 768)


def spki_hash(certificate: Path) -> str:
    """The base64 SHA-256 of the certificate's public key, as chromium's SPKI allow-list wants:
    chromium's NSS store inside the sandbox does not read the bind-mounted CA bundle."""
    public = subprocess.run(["openssl", "x509", "-in", str(certificate), "-noout", "-pubkey"],
                            check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=public,
                         check=True, capture_output=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def commands(program: Path, floor: Path, site: Site, window: dict) -> dict:
    """Each program's command for a profile. `window` holds the "size" of Zentrova's window
    once a start has shown it, which the engine floor then takes too."""
    url = site.url("/")
    spki = spki_hash(site.material.certificate("server"))
    return {
        "Zentrova": lambda profile: [str(program)],
        "engine floor": lambda profile: [str(floor), url,
                                         *(str(side) for side in window["size"])],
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
STALL_SECONDS = 30.0
ATTEMPTS = 4


def first_page_request(site: Site, since: float):
    found = site.log.requests("/", host=VENDOR, where=lambda r: r.time >= since)
    return found[0].time if found else None


def measure_once(name: str, command, site: Site, display: str, settle: float,
                 stalls: dict, window: dict) -> dict:
    for _ in range(ATTEMPTS):
        profile = Profile(name.split()[0].lower())
        watch = Watch(display)
        program = launch(command(profile), profile.environment(display), profile.home)
        watch.attach(program.process.pid)
        try:
            beacon = wait_for_load_beacon(site, program.started, STALL_SECONDS)
            watch.stop()
            if name == "Zentrova" and watch.window_size:
                window["size"] = watch.window_size
            startup = beacon.time - program.started
            phases = watch.phases(program.started, first_page_request(site, program.started),
                                  beacon.time, list(program.lines))
            time.sleep(settle)
            memory = tree_memory(program.process.pid)
            return {"startup_s": startup, "phases_s": phases, **memory}
        except TimeoutError:
            stalls[name] = stalls.get(name, 0) + 1
        finally:
            watch.stop()
            program.stop()
    raise RuntimeError(f"{name}: no page load in {ATTEMPTS} starts")


def run(program: Path, floor: Path, site: Site, display: str, rounds: int,
        settle: float = SETTLE_SECONDS, progress=print) -> dict:
    """`rounds` interleaved rounds after one discarded warm-up round (which fills the page cache
    with the programs' files, so every counted start is equally warm). Starts that stalled
    (no page load within STALL_SECONDS) are counted apart and not in the times."""
    window = {"size": DEFAULT_WINDOW}
    programs = commands(program, floor, site, window)
    samples: dict[str, list[dict]] = {name: [] for name in programs}
    stalls: dict[str, int] = {}
    names = list(programs)
    for name in names:
        measure_once(name, programs[name], site, display, 0.1, stalls, window)
    for round_number in range(rounds):
        order = names if round_number % 2 == 0 else names[::-1]
        for name in order:
            sample = measure_once(name, programs[name], site, display, settle, stalls, window)
            samples[name].append(sample)
            progress(f"  start-up round {round_number + 1}/{rounds}: {name}: "
                     f"{sample['startup_s'] * 1000:.0f} ms, PSS {sample['pss_kib'] / 1024:.1f} MiB")
    return {"samples": samples, "stalls": stalls, "window": list(window["size"]),
            "starts": {name: rounds + 1 + stalls.get(name, 0) for name in names}}
