"""The scripts the program injects into every top-level document, in its order, from the same
sources its build embeds; and the same list with an eager bundle in place of the update prompt
script."""

from __future__ import annotations

import secrets
from pathlib import Path

from benchlib import REPOSITORY

PAGE = REPOSITORY / "shell" / "page"


def plugin_init(script: str) -> str:
    # As the shell wraps every plug-in's init script.
    return "(function () { " + script + " })();"


def zentrova_scripts(update_prompt_script: str) -> list[str]:
    bridge = (PAGE / "bridge.js").read_text().replace("@BRIDGE_KEY@", secrets.token_hex(32), 1)
    return [
        bridge,
        (PAGE / "global_api.js").read_text(),
        (PAGE / "opener_api.js").read_text(),
        (PAGE / "updater_api.js").read_text(),
        plugin_init((PAGE / "opener_click.js").read_text()),
        plugin_init(update_prompt_script),
    ]


def variants(build: Path, eager_bundle: Path) -> dict[str, list[str]]:
    built = (build / "page-script" / "update_prompt_script.js").read_text()
    return {
        "none": [],
        "Zentrova": zentrova_scripts(built),
        "eager bundle": zentrova_scripts(eager_bundle.read_text()),
    }


def sizes(build: Path) -> dict[str, int]:
    built = (build / "page-script" / "update_prompt_script.js").read_bytes()
    total = sum(len(s.encode()) for s in zentrova_scripts(built.decode()))
    return {"page_script_bytes": len(built), "injected_bytes": total}
