"""The update exchange probe (probes/update_exchange_probe.cpp): one update check with the
program's own settings per start, against the site at the program's manifest address, so a test
can try many answers of the site without starting the whole program for each."""

import json
import os
import subprocess

from .case import E2ETestCase
from .site import RUNNING_VERSION


class UpdateProbeCase(E2ETestCase):
    def probe(self, timeout: float = 120.0) -> dict:
        """The probe's outcome: {"result": "none"}, {"result": "update", "current", "version",
        "download_url", "notes", "raw"} or {"result": "error", "message"}."""
        probe = os.environ.get("ZENTROVA_UPDATE_PROBE")
        if not probe or not os.access(probe, os.X_OK):
            self.skipTest("ZENTROVA_UPDATE_PROBE is not set to the built probe")
        completed = subprocess.run([probe], capture_output=True, text=True, timeout=timeout)
        self.assertEqual(completed.returncode, 0, completed.stderr[-2000:])
        return json.loads(completed.stdout.strip().splitlines()[-1])

    def assert_outcome(self, outcome: dict, expected) -> None:
        """`expected`: "none", ("update", version), ("error", exact text) or
        ("error-starts", prefix or tuple of prefixes)."""
        if expected == "none":
            self.assertEqual(outcome, {"result": "none"})
            return
        kind, text = expected
        if kind == "update":
            self.assertEqual(outcome["result"], "update", outcome)
            self.assertEqual((outcome["current"], outcome["version"]), (RUNNING_VERSION, text))
        elif kind == "error":
            self.assertEqual(outcome, {"result": "error", "message": text})
        else:
            self.assertEqual(outcome["result"], "error", outcome)
            self.assertTrue(outcome["message"].startswith(text), outcome["message"][:500])
