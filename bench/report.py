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


PHASES = [
    ("configuration thread seen", "configuration thread seen"),
    ("configuration joined", "configuration joined (last seen)"),
    ("display opened", "toolkit has opened the display"),
    ("application built", "application built (its first stdout line)"),
    ("network process", "network process started"),
    ("web process", "web process started"),
    ("window shown", "window mapped"),
    ("first request at the site", "first request at the site"),
    ("load beacon", "load beacon"),
]


def phase_medians(runs: list[dict]) -> dict[str, float]:
    names = {name for run in runs for name in run.get("phases_s", {})}
    return {name: summary([run["phases_s"][name] for run in runs
                           if name in run.get("phases_s", {})])["median"] for name in names}


def phase_table(startup: dict) -> list[str]:
    programs = list(startup)
    medians = {name: phase_medians(runs) for name, runs in startup.items()}
    lines = ["Where the start-up time goes (ms after exec, median; seen from outside: X events, the "
             "process tree polled every 0.5 ms, the site's request log, stdout; blank: not seen or "
             "not applicable):", "",
             "| moment | " + " | ".join(programs) + " |",
             "|---|" + "---:|" * len(programs)]
    for key, label in PHASES:
        cells = [f"{medians[name][key] * 1000:.0f}" if key in medians[name] else ""
                 for name in programs]
        if any(cells):
            lines.append(f"| {label} | " + " | ".join(cells) + " |")
    z, floor = medians.get("Zentrova", {}), medians.get("engine floor", {})

    def span(phases: dict, start: str, end: str) -> float | None:
        if start == "exec":
            return phases.get(end)
        if start in phases and end in phases:
            return phases[end] - phases[start]
        return None

    steps = [("exec", "display opened", "loading the engine's libraries, the toolkit's start"),
             ("display opened", "web process", "until the web process starts"),
             ("web process", "first request at the site",
              "web process start-up (its own library loading, GL) to the first request"),
             ("first request at the site", "load beacon", "the page's own load")]
    rows = []
    for start, end, what in steps:
        ours, base = span(z, start, end), span(floor, start, end)
        if ours is not None and base is not None:
            rows.append(f"{what} {ours * 1000:.0f} vs {base * 1000:.0f}")
    if rows:
        lines += ["", "Zentrova vs the engine floor, ms: " + "; ".join(rows) + "."]
    return lines


PROCESS_KINDS = [("ui", "UI process"), ("web", "web process"),
                 ("network", "network process"), ("sandbox", "web-process sandbox (bwrap)")]


def process_kind(name: str) -> str:
    if name.startswith("WebKitWeb"):
        return "web"
    if name.startswith("WebKitNetwork"):
        return "network"
    return "sandbox" if name == "bwrap" else "ui"


def process_memory_table(startup: dict) -> list[str]:
    """PSS and USS by kind of process, for the programs built on WebKitGTK: where Zentrova's
    memory beyond the engine floor's sits."""
    programs = [name for name in startup if name != "chromium --app"]
    medians: dict[str, dict[str, tuple[float, float]]] = {}
    for name in programs:
        per_kind: dict[str, list[tuple[float, float]]] = {}
        for run in startup[name]:
            sums: dict[str, list[float]] = {}
            for process, pss, uss in run.get("processes", []):
                total = sums.setdefault(process_kind(process), [0.0, 0.0])
                total[0] += pss / 1024
                total[1] += uss / 1024
            for kind, (pss, uss) in sums.items():
                per_kind.setdefault(kind, []).append((pss, uss))
        medians[name] = {kind: (summary([v[0] for v in values])["median"],
                                summary([v[1] for v in values])["median"])
                         for kind, values in per_kind.items()}
    if not any(medians.values()):
        return []
    lines = ["Memory by process after the load, MiB, median PSS (USS):", "",
             "| process | " + " | ".join(programs) + " |", "|---|" + "---:|" * len(programs)]
    for kind, label in PROCESS_KINDS:
        cells = [f"{medians[name][kind][0]:.1f} ({medians[name][kind][1]:.1f})"
                 if kind in medians[name] else "" for name in programs]
        if any(cells):
            lines.append(f"| {label} | " + " | ".join(cells) + " |")
    z, floor = medians.get("Zentrova", {}), medians.get("engine floor", {})
    gaps = [f"{label.split(' (')[0]} {z[kind][0] - floor[kind][0]:+.1f}"
            for kind, label in PROCESS_KINDS if kind in z and kind in floor]
    if gaps:
        lines += ["", "Zentrova vs the engine floor, PSS MiB: " + "; ".join(gaps) + ". What the "
                  "program's UI process holds beyond the floor's: the JavaScript engine that "
                  "WebKitGTK starts in the UI process for the first script message from a page "
                  "(the command bridge's; the floor's handler is never called), the menu bar's "
                  "CJK font, the update check's HTTP and TLS stack, and the program's own code "
                  "and data (its page scripts are kept only in the engine's copy). The web process's "
                  "memory after the load differs by up to about 20 MiB between starts of one "
                  "program (the engine floor's as well), so its medians decide, and the UI "
                  "processes, which vary little, show what the program adds."]
    return lines


def build_table(data: dict, bridge_text: str, smoke: bool) -> tuple[str, dict]:
    startup = data["startup"]["samples"]
    times = {name: summary([s["startup_s"] for s in runs]) for name, runs in startup.items()}
    pss = {name: summary([s["pss_kib"] / 1024 for s in runs]) for name, runs in startup.items()}
    rss = {name: summary([s["rss_kib"] / 1024 for s in runs]) for name, runs in startup.items()}
    uss = {name: summary([s["uss_kib"] / 1024 for s in runs]) for name, runs in startup.items()}
    z, fl, mb, ch = "Zentrova", "engine floor", "MiniBrowser", "chromium --app"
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
    ratio_floor = times[z]["median"] / times[fl]["median"]
    memory_gap = pss[z]["median"] - pss[mb]["median"]
    script_ratio = per_doc["Zentrova"]["median"] / per_doc["eager bundle"]["median"]
    load_gap = load["Zentrova"]["median"] - load["none"]["median"]
    bridge_ratio = ours["median"] / bare["median"] if ours and bare else None
    rounds = len(startup[z])

    def memory_cell(name: str) -> str:
        return (f"{cell(pss[name], digits=1)} ({rss[name]['median']:.1f}; "
                f"{uss[name]['median']:.1f})")

    rows = [
        ("1. cold start to the site root's load beacon, ms", cell(times[z], 1000),
         f"MiniBrowser {cell(times[mb], 1000)}; chromium --app {cell(times[ch], 1000)}; "
         f"engine floor {cell(times[fl], 1000)}",
         f"{ratio_mb:.2f}× MiniBrowser; {ratio_ch:.2f}× chromium; {ratio_floor:.2f}× floor",
         "≤ 0.7× MiniBrowser, ≤ 0.85× chromium",
         f"{verdict(ratio_mb <= 0.7)}; {verdict(ratio_ch <= 0.85)}"),
        ("2. tree memory after that load, MiB: PSS (RSS; USS)", memory_cell(z),
         f"MiniBrowser {memory_cell(mb)}; chromium --app {memory_cell(ch)}; "
         f"engine floor {memory_cell(fl)}",
         f"PSS {memory_gap:+.1f} MiB, USS {uss[z]['median'] - uss[mb]['median']:+.1f} MiB "
         "vs MiniBrowser", "PSS ≤ MiniBrowser + 10 MiB", verdict(memory_gap <= 10)),
        ("3. injected scripts per document (document start + mount), ms",
         f"{cell(per_doc['Zentrova'], digits=2)}: start {start['Zentrova']['median']:.2f}, "
         f"mount {mount['Zentrova']['median']:.2f}",
         f"eager bundle {cell(per_doc['eager bundle'], digits=2)}: start "
         f"{start['eager bundle']['median']:.2f}, mount {mount['eager bundle']['median']:.2f}",
         f"{script_ratio:.2f}× eager", "≤ 0.3× eager bundle", verdict(script_ratio <= 0.3)),
        ("3b. page load with the injected scripts (navigation start to load end), ms",
         cell(load["Zentrova"], digits=1),
         f"no scripts {cell(load['none'], digits=1)}; eager bundle "
         f"{cell(load['eager bundle'], digits=1)}",
         f"{load_gap:+.1f} ms vs no scripts", "within 3 ms of no scripts",
         verdict(load_gap <= 3)),
        ("4. bridge round trip, ms (median, p99)",
         f"{ours['median']:.3f}, {ours['p99']:.3f}" if ours else "not measured",
         f"bare handler {bare['median']:.3f}, {bare['p99']:.3f}" if bare else "not measured",
         f"{bridge_ratio:.2f}× bare" if bridge_ratio else "—",
         "median ≤ 1.5× bare handler", verdict(bridge_ratio <= 1.5) if bridge_ratio else "—"),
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
    window = data["startup"].get("window")
    lines = [
        f"Measured {datetime.now(timezone.utc):%Y-%m-%d %H:%M} UTC on {machine()}."
        + (" **Smoke run (one iteration): not a measurement.**" if smoke else ""),
        "",
        f"Start-up and memory: {rounds} interleaved rounds after a warm-up round, fresh profiles; "
        f"per-document cost: {len(pages['none'])} documents per variant in WebKitGTK; "
        "median (min–max). USS counts only pages no other process shares; PSS also depends "
        "on what else runs (shared library pages are split among all their users). The engine "
        "floor is bench/bridge_bare_handler.cpp: the engine alone, set up as Zentrova sets it up, in "
        + (f"a {window[0]}×{window[1]} window as Zentrova's." if window else "a window of "
           "Zentrova's size."),
        "",
        "| figure | Zentrova | reference | ratio | goal | met |",
        "|---|---|---|---|---|---|",
        *[f"| {' | '.join(row)} |" for row in rows],
    ]
    lines += ["", *phase_table(startup)]
    memory_lines = process_memory_table(startup)
    if memory_lines:
        lines += ["", *memory_lines]
    if any(stalls.values()):
        lines += ["", "Starts that never loaded the page within 30 s (not in the times): " +
                  ", ".join(f"{name} {stalls.get(name, 0)} of {starts.get(name, '?')}"
                            for name in startup) + "."]
    figures = {"times": times, "pss": pss, "per_doc": per_doc, "start": start, "mount": mount,
               "event": data["event_ms"], "startup": startup, "bridge": bridge}
    return "\n".join(lines) + "\n", figures


def plot(figures: dict, path: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(2, 3, figsize=(16, 7.5))
    names = list(figures["startup"])
    times, pss = figures["times"], figures["pss"]

    def goal(ax, value: float, text: str, horizontal: bool = True) -> None:
        (ax.axhline if horizontal else ax.axvline)(value, color="#c0392b", linestyle="--",
                                                   linewidth=1)
        ax.annotate(text, xy=(0.01, value) if horizontal else (value, 0.98),
                    xycoords=("axes fraction", "data") if horizontal else ("data", "axes fraction"),
                    color="#c0392b", fontsize=8, va="bottom" if horizontal else "top")

    ax = axes[0][0]
    ax.boxplot([[s["startup_s"] * 1000 for s in figures["startup"][n]] for n in names],
               labels=names)
    ax.set_title("1. cold start to load beacon (ms)")
    if "MiniBrowser" in times and "chromium --app" in times:
        goal(ax, 0.85 * times["chromium --app"]["median"] * 1000, "goal: 0.85× chromium")
        goal(ax, 0.7 * times["MiniBrowser"]["median"] * 1000, "goal: 0.7× MiniBrowser")
    ax.tick_params(axis="x", labelsize=8)

    ax = axes[0][1]
    ax.bar(names, [pss[n]["median"] for n in names], color="#1f5fa8")
    ax.set_title("2. process-tree PSS after load (MiB, median)")
    if "MiniBrowser" in pss:
        goal(ax, pss["MiniBrowser"]["median"] + 10, "goal: MiniBrowser + 10 MiB")
    ax.tick_params(axis="x", labelsize=8)

    ax = axes[0][2]
    phases = {n: phase_medians(figures["startup"][n]) for n in names}
    keys = [key for key, _ in PHASES if any(key in phases[n] for n in names)]
    for row, name in enumerate(names):
        for key in keys:
            if key in phases[name]:
                ax.plot(phases[name][key] * 1000, row, "o", color=f"C{keys.index(key)}",
                        label=key if row == 0 or key not in phases[names[0]] else None)
    ax.set_yticks(range(len(names)), names, fontsize=8)
    ax.invert_yaxis()
    ax.set_title("1b. where start-up goes (ms after exec, median)")
    handles, labels = ax.get_legend_handles_labels()
    unique = dict(zip(labels, handles))
    ax.legend(unique.values(), unique.keys(), fontsize=7, loc="lower right")

    ax = axes[1][0]
    variants = list(figures["per_doc"])
    ax.bar(variants, [figures["start"][v]["median"] for v in variants], label="document start")
    ax.bar(variants, [figures["mount"][v]["median"] for v in variants],
           bottom=[figures["start"][v]["median"] for v in variants], label="mount (100 ms later)")
    ax.set_title("3. injected scripts per document, WebKitGTK (ms, median)")
    if "eager bundle" in figures["per_doc"]:
        goal(ax, 0.3 * figures["per_doc"]["eager bundle"]["median"], "goal: 0.3× eager")
    ax.legend(fontsize=8)

    ax = axes[1][1]
    bridge = figures.get("bridge", {})
    if bridge:
        labels = list(bridge)
        ax.bar(labels, [bridge[b]["median"] for b in labels], color="#1f5fa8")
        bare = bridge.get("bare message handler with reply")
        if bare:
            goal(ax, 1.5 * bare["median"], "goal: 1.5× bare handler")
        ax.tick_params(axis="x", labelsize=7)
    ax.set_title("4. bridge round trip (ms, median)")

    ax = axes[1][2]
    ax.hist(figures["event"], bins=40, color="#1f5fa8")
    ax.set_title("5. event emit → handler (ms; no goal)")
    fig.tight_layout()
    fig.savefig(path, dpi=80)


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
