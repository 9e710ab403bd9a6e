"""Turns run_bench.py's samples and bridge_roundtrip.py's table into bench/results/benchmarks.md,
bench/results/benchmarks.png, and the README's benchmark section.

    python3 bench/report.py RESULTS_JSON BRIDGE_TABLE_FILE [--readme README.md]
"""

from __future__ import annotations

import argparse
import json
import os
import platform
import re
import subprocess
import sys
from datetime import datetime, timezone
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from benchlib import summary  # noqa: E402

RESULTS = HERE / "results"
REFERENCE_PAGE_SCRIPT_BYTES = 380_033
README_START = "<!-- benchmark table: written by scripts/bench -->"
README_END = "<!-- end of benchmark table -->"


def machine() -> str:
    cpu = "unknown CPU"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    memory = ""
    try:
        kib = int(Path("/proc/meminfo").read_text().split()[1])
        memory = f", {kib / 1024 / 1024:.0f} GiB RAM"
    except (OSError, ValueError, IndexError):
        pass
    webkit = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libwebkit2gtk-4.1-0"],
                            capture_output=True, text=True).stdout or "?"
    chromium = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "chromium"],
                              capture_output=True, text=True).stdout or "?"
    load = os.getloadavg()[0]
    return (f"{cpu}, {os.cpu_count()} CPUs{memory}; {platform.system()} {platform.release()}; "
            f"WebKitGTK {webkit}, chromium {chromium}; Xvfb; load average {load:.1f} at the end")


def cell(stats: dict, scale: float = 1.0, digits: int = 0) -> str:
    return (f"{stats['median'] * scale:.{digits}f} "
            f"({stats['min'] * scale:.{digits}f}–{stats['max'] * scale:.{digits}f})")


def bridge_rows(text: str) -> dict:
    rows = {}
    for line in text.splitlines():
        parts = [p.strip() for p in line.strip().strip("|").split("|")]
        if len(parts) == 5 and re.fullmatch(r"[\d.]+", parts[2] or "x"):
            rows[parts[0]] = {"calls": int(parts[1]), "median": float(parts[2]),
                              "p99": float(parts[3])}
    return rows


def verdict(met: bool | None) -> str:
    return "—" if met is None else ("yes" if met else "**no**")


def build_table(data: dict, bridge_text: str, smoke: bool) -> tuple[str, dict]:
    startup = data["startup"]["samples"]
    times = {name: summary([s["startup_s"] for s in runs]) for name, runs in startup.items()}
    pss = {name: summary([s["pss_kib"] / 1024 for s in runs]) for name, runs in startup.items()}
    rss = {name: summary([s["rss_kib"] / 1024 for s in runs]) for name, runs in startup.items()}
    uss = {name: summary([s["uss_kib"] / 1024 for s in runs]) for name, runs in startup.items()}
    z, mb, ch = "Zentrova", "MiniBrowser", "chromium --app"
    pages = data["page_cost"]
    per_doc = {name: summary([d["start"] + d["mount"] for d in docs]) for name, docs in pages.items()}
    start = {name: summary([d["start"] for d in docs]) for name, docs in pages.items()}
    mount = {name: summary([d["mount"] for d in docs]) for name, docs in pages.items()}
    load = {name: summary([d["load"] for d in docs]) for name, docs in pages.items()}
    event = summary(data["event_ms"])
    bridge = bridge_rows(bridge_text)
    ours = bridge.get("Zentrova command bridge")
    bare = bridge.get("bare message handler with reply")
    sizes = data["sizes"]

    ratio_mb = times[z]["median"] / times[mb]["median"]
    ratio_ch = times[z]["median"] / times[ch]["median"]
    memory_gap = pss[z]["median"] - pss[mb]["median"]
    script_ratio = per_doc["Zentrova"]["median"] / per_doc["eager bundle"]["median"]
    rounds = len(startup[z])
    rows = [
        ("1. cold start to the site root's load beacon, ms", cell(times[z], 1000),
         f"MiniBrowser {cell(times[mb], 1000)}; chromium --app {cell(times[ch], 1000)}",
         f"{ratio_mb:.2f}× MiniBrowser; {ratio_ch:.2f}× chromium",
         "≤ 1.05× MiniBrowser, < 0.6× chromium",
         f"{verdict(ratio_mb <= 1.05)}; {verdict(ratio_ch < 0.6)}"),
        ("2. tree memory after that load, MiB: PSS (RSS; USS)",
         f"{cell(pss[z], digits=1)} ({rss[z]['median']:.1f}; {uss[z]['median']:.1f})",
         f"MiniBrowser {cell(pss[mb], digits=1)} ({rss[mb]['median']:.1f}; "
         f"{uss[mb]['median']:.1f}); chromium --app {cell(pss[ch], digits=1)} "
         f"({rss[ch]['median']:.1f}; {uss[ch]['median']:.1f})",
         f"PSS {memory_gap:+.1f} MiB, USS {uss[z]['median'] - uss[mb]['median']:+.1f} MiB "
         "vs MiniBrowser", "within 10 MiB of MiniBrowser", verdict(memory_gap <= 10)),
        ("3. injected scripts per document (document start + mount), ms",
         f"{cell(per_doc['Zentrova'], digits=2)}: start {start['Zentrova']['median']:.2f}, "
         f"mount {mount['Zentrova']['median']:.2f}",
         f"eager bundle {cell(per_doc['eager bundle'], digits=2)}: start "
         f"{start['eager bundle']['median']:.2f}, mount {mount['eager bundle']['median']:.2f}",
         f"{script_ratio:.2f}× eager", "≤ 0.4× eager bundle", verdict(script_ratio <= 0.4)),
        ("4. bridge round trip, ms (median, p99)",
         f"{ours['median']:.3f}, {ours['p99']:.3f}" if ours else "not measured",
         f"bare handler {bare['median']:.3f}, {bare['p99']:.3f}" if bare else "not measured",
         f"{ours['median'] / bare['median']:.2f}× bare" if ours and bare else "—",
         "median < 0.5 ms", verdict(ours["median"] < 0.5) if ours else "—"),
        ("5. event delivery, page emit → program → page handler, ms",
         f"median {event['median']:.3f}, p99 {event['p99']:.3f}", f"{event['n']} emits", "—",
         "no goal", "—"),
        ("6. update prompt script, bytes", f"{sizes['page_script_bytes']:,}",
         f"reference build {REFERENCE_PAGE_SCRIPT_BYTES:,}",
         f"{sizes['page_script_bytes'] / REFERENCE_PAGE_SCRIPT_BYTES:.2f}×",
         f"all injected scripts: {sizes['injected_bytes']:,} bytes", "—"),
    ]
    stalls = data["startup"].get("stalls", {})
    starts = data["startup"].get("starts", {})
    lines = [
        f"Measured {datetime.now(timezone.utc):%Y-%m-%d %H:%M} UTC on {machine()}."
        + (" **Smoke run (one iteration): not a measurement.**" if smoke else ""),
        "",
        f"Start-up and memory: {rounds} interleaved rounds after a warm-up round, fresh profiles; "
        f"per-document cost: {len(pages['none'])} documents per variant in WebKitGTK; "
        "median (min–max). USS counts only pages no other process shares; PSS also depends "
        "on what else runs (shared library pages are split among all their users).",
        "",
        "| figure | Zentrova | reference | ratio | goal | met |",
        "|---|---|---|---|---|---|",
        *[f"| {' | '.join(row)} |" for row in rows],
    ]
    lines += ["", "Page load (navigation start to load end) with no scripts / Zentrova's / the eager "
              f"bundle's: {load['none']['median']:.1f} / {load['Zentrova']['median']:.1f} / "
              f"{load['eager bundle']['median']:.1f} ms; it is dominated by the stand-in server "
              "(stalls of about 40 ms hit documents at random), so figure 3 uses the scripts' own "
              "time."]
    if any(stalls.values()):
        lines += ["", "Starts that never loaded the page within 10 s (not in the times): " +
                  ", ".join(f"{name} {stalls.get(name, 0)} of {starts.get(name, '?')}"
                            for name in startup) + "."]
    figures = {"times": times, "pss": pss, "per_doc": per_doc, "start": start, "mount": mount,
               "event": data["event_ms"], "startup": startup}
    return "\n".join(lines) + "\n", figures


def plot(figures: dict, path: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(2, 2, figsize=(11, 7.5))
    names = list(figures["startup"])
    ax = axes[0][0]
    ax.boxplot([[s["startup_s"] * 1000 for s in figures["startup"][n]] for n in names],
               labels=names)
    ax.set_title("1. cold start to load beacon (ms)")
    ax = axes[0][1]
    ax.bar(names, [figures["pss"][n]["median"] for n in names], color="#1f5fa8")
    ax.set_title("2. process-tree PSS after load (MiB, median)")
    ax = axes[1][0]
    variants = list(figures["per_doc"])
    ax.bar(variants, [figures["start"][v]["median"] for v in variants], label="document start")
    ax.bar(variants, [figures["mount"][v]["median"] for v in variants],
           bottom=[figures["start"][v]["median"] for v in variants], label="mount (100 ms later)")
    ax.set_title("3. injected scripts per document, WebKitGTK (ms, median)")
    ax.legend()
    ax = axes[1][1]
    ax.hist(figures["event"], bins=40, color="#1f5fa8")
    ax.set_title("5. event emit → handler (ms)")
    fig.tight_layout()
    fig.savefig(path, dpi=90)


def update_readme(readme: Path, table: str) -> None:
    text = readme.read_text()
    section = (f"{README_START}\n{table}\n![benchmark plot](bench/results/benchmarks.png)\n"
               f"{README_END}")
    if README_START in text:
        before, rest = text.split(README_START, 1)
        after = rest.split(README_END, 1)[1]
        text = before + section + after
    else:
        text = text.rstrip("\n") + "\n\n## Benchmarks\n\n`scripts/bench` measures these side by " \
            "side with the bare engine (see `bench/`); the latest table:\n\n" + section + "\n"
    readme.write_text(text)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results", type=Path)
    parser.add_argument("bridge", type=Path)
    parser.add_argument("--readme", type=Path, default=None)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--output", type=Path, default=RESULTS)
    options = parser.parse_args(argv)
    data = json.loads(options.results.read_text())
    bridge_text = options.bridge.read_text() if options.bridge.is_file() else ""
    table, figures = build_table(data, bridge_text, options.smoke)
    if bridge_text:
        table += "\nBridge (bench/bridge_roundtrip.py):\n\n" + bridge_text.strip() + "\n"
    options.output.mkdir(parents=True, exist_ok=True)
    (options.output / "benchmarks.md").write_text(table)
    plot(figures, options.output / "benchmarks.png")
    if options.readme:
        update_readme(options.readme, table)
    print(table)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
