"""The long reliability run's report: reads what each part of
scripts/long-run.sh left (its summary, its trace and its exit status) and
writes the table of figures as Markdown and the plot of memory and loot over
simulated time as a PNG.

    reliability-report.py RUN_FOLDER REPORT.md PLOT.png [FINDINGS.md]

FINDINGS.md, when given and present, is the hand-written account of what
the run found (causes, fixes, what is left), put in the page as it is.
"""
import csv
import pathlib
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# The memory of the first simulated minutes is the program settling in (the
# templates read, the first frames and searches); growth is measured after.
SETTLING_HOURS = 0.25

# The summary's lines, as kelvaro-sim prints them: each figure by its label.
PATTERNS = {
    "size": r"tamanho (\d+x\d+)",
    "hours": r"Tempo simulado: ([\d.]+) h",
    "attacks": r"Programa: ataques (\d+)",
    "walls": r"Programa: .*\| muros (\d+)",
    "donations": r"Programa: .*\| doações (\d+)",
    "game_attacks": r"Jogo: ataques (\d+)",
    "game_walls": r"Jogo: batalhas .*\| muros (\d+)",
    "game_donations": r"Jogo: batalhas .*\| tropas doadas (\d+)",
    "loot_gold": r"Programa: .*loot ouro (\d+)",
    "loot_elixir": r"Programa: .*loot ouro \d+ \| elixir (\d+)",
    "popups": r"Falhas: pop-ups (\d+)",
    "popups_closed": r"Falhas: pop-ups \d+ \(fechados (\d+)",
    "disconnects": r"desconexões (\d+)",
    "reloads": r"desconexões \d+ \(recarregados (\d+)\)",
    "exit_dialogs": r"diálogos de saída sem pedir (\d+)",
    "exit_cancelled": r"diálogos de saída sem pedir \d+ \(cancelados (\d+)\)",
    "purchase_screens": r"telas de compra por engano (\d+)",
    "black": r"capturas pretas (\d+)",
    "minimised": r"minimizado (\d+)",
    "resized": r"redimensionado (\d+)",
    "game_crashes": r"quedas (\d+)",
    "longest_fault": r"falha mais longa sem resposta: (\d+) s",
    "checks": r"Checagens da vila antes de doar e dos muros: (\d+)",
    "checks_missed": r"sem ver a vila (\d+)",
    "forbidden": r"Ações proibidas: (\d+)",
    "near_misses": r"Quase erros: (\d+)",
    "real_seconds": r"Tempo real: ([\d.]+) s",
    "peak_mb": r"memória máxima (\d+) MB",
    "verdict": r"Resultado: (OK|FALHOU)",
}


def read_part(folder):
    part = {"name": folder.name}
    summary = (folder / "summary.txt").read_text(encoding="utf-8") if (folder / "summary.txt").exists() else ""
    for key, pattern in PATTERNS.items():
        found = re.search(pattern, summary)
        part[key] = found.group(1) if found else None
    part["failures"] = re.findall(r"^  (.+)$", summary.split("Resultado:")[-1], re.M) if part["verdict"] else []
    # Which figures disagreed, program against game, when any did.
    if "Estatísticas diferentes da verdade do jogo:" in summary:
        listed = summary.split("Estatísticas diferentes da verdade do jogo:")[1].split("Resultado:")[0]
        part["failures"] += re.findall(r"^  (.+)$", listed, re.M)
    part["status"] = int((folder / "status").read_text().strip())
    # A crash: the process ended by a signal, or without its summary.
    part["crashed"] = part["status"] not in (0, 1) or part["verdict"] is None
    part["trace"] = []
    if (folder / "trace.csv").exists():
        with open(folder / "trace.csv", newline="", encoding="utf-8") as f:
            part["trace"] = [{k: float(v) for k, v in row.items()} for row in csv.DictReader(f)]
    return part


def growth_per_hour(trace):
    """Least-squares slope of the resident memory over simulated hours, after
    the settling minutes; None when too few samples remain."""
    points = [(r["horas_simuladas"], r["memoria_mb"]) for r in trace if r["horas_simuladas"] >= SETTLING_HOURS]
    if len(points) < 3:
        return None
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else None


def number(value):
    return f"{int(value):,}".replace(",", " ") if value is not None else "—"


def table(parts):
    head = (
        "| part | size | calibrated | simulated h | attacks (game) | walls (game) | donations (game) "
        "| pop-ups closed | disconnections reloaded | exit dialogs cancelled (unasked ones) | purchase screens | game crashes "
        "| forbidden | near misses | crashes | village checks missed | peak memory | memory growth | verdict |"
    )
    rows = [head, "|" + "---|" * (head.count("|") - 1)]
    for p in parts:
        growth = growth_per_hour(p["trace"])
        checks = int(p["checks"] or 0)
        missed = int(p["checks_missed"] or 0)
        rows.append(
            "| {name} | {size} | {cal} | {hours} | {a} ({ga}) | {w} ({gw}) | {d} ({gd}) | {pc} of {pu} | {rl} of {dc} "
            "| {ec} ({ed} unasked) | {ps} | {gc} | {fb} | {nm} | {cr} | {miss} of {chk} ({pct:.1f} %) | {peak} MB "
            "| {growth} | {verdict} |".format(
                name=p["name"],
                size=p["size"] or "—",
                cal="yes" if "-calibrated" in p["name"] else "no",
                hours=p["hours"] or "—",
                a=number(p["attacks"]),
                ga=number(p["game_attacks"]),
                w=number(p["walls"]),
                gw=number(p["game_walls"]),
                d=number(p["donations"]),
                gd=number(p["game_donations"]),
                pc=number(p["popups_closed"]),
                pu=number(p["popups"]),
                rl=number(p["reloads"]),
                dc=number(p["disconnects"]),
                ec=number(p["exit_cancelled"]),
                ed=number(p["exit_dialogs"]),
                ps=number(p["purchase_screens"]),
                gc=number(p["game_crashes"]),
                fb=number(p["forbidden"]),
                nm=number(p["near_misses"]),
                cr=1 if p["crashed"] else 0,
                miss=missed,
                chk=checks,
                pct=100.0 * missed / checks if checks else 0.0,
                peak=p["peak_mb"] or "—",
                growth=f"{growth:+.1f} MB/h" if growth is not None else "—",
                verdict=p["verdict"] or f"crash (status {p['status']})",
            )
        )
    return "\n".join(rows)


def by_size(parts):
    """The parts of each window size added up."""
    sizes = {}
    for p in parts:
        sizes.setdefault(p["size"] or "—", []).append(p)
    rows = [
        "| size | parts | simulated h | attacks | walls | donations | faults met (answered) | forbidden | near misses "
        "| crashes | peak memory |",
        "|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for size, group in sorted(sizes.items(), key=lambda kv: [int(v) for v in kv[0].split("x")] if "x" in kv[0] else [0]):
        def total(key):
            return sum(int(float(p[key] or 0)) for p in group)

        met = total("popups") + total("disconnects") + total("exit_dialogs")
        answered = total("popups_closed") + total("reloads") + total("exit_cancelled")
        rows.append(
            f"| {size} | {len(group)} | {sum(float(p['hours'] or 0) for p in group):.2f} | {total('attacks')} "
            f"| {total('walls')} | {total('donations')} | {met} ({answered}) | {total('forbidden')} "
            f"| {total('near_misses')} | {sum(1 for p in group if p['crashed'])} "
            f"| {max(int(p['peak_mb'] or 0) for p in group)} MB |"
        )
    return "\n".join(rows)


def totals(parts):
    def total(key):
        return sum(float(p[key] or 0) for p in parts)

    return {
        "hours": total("hours"),
        "attacks": int(total("attacks")),
        "walls": int(total("walls")),
        "donations": int(total("donations")),
        "forbidden": int(total("forbidden")),
        "near_misses": int(total("near_misses")),
        "crashes": sum(1 for p in parts if p["crashed"]),
        "real_hours": total("real_seconds") / 3600.0,
        "sizes": len({p["size"] for p in parts if p["size"]}),
    }


def plot(parts, path):
    fig, (memory, loot) = plt.subplots(2, 1, figsize=(10, 8), sharex=True)
    for p in parts:
        if not p["trace"]:
            continue
        hours = [r["horas_simuladas"] for r in p["trace"]]
        memory.plot(hours, [r["memoria_mb"] for r in p["trace"]], label=p["name"])
        loot.plot(hours, [(r["ouro"] + r["elixir"]) / 1e6 for r in p["trace"]], label=p["name"])
    memory.set_ylabel("resident memory (MB)")
    memory.set_title("Memory over simulated time, heavy faults")
    memory.grid(alpha=0.3)
    memory.legend(fontsize=8)
    loot.set_ylabel("gold + elixir won (millions)")
    loot.set_xlabel("simulated hours")
    loot.set_title("Loot over simulated time")
    loot.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=90)


def main():
    run, report, picture = map(pathlib.Path, sys.argv[1:4])
    findings_file = pathlib.Path(sys.argv[4]) if len(sys.argv) > 4 else None
    findings = findings_file.read_text(encoding="utf-8").strip() if findings_file and findings_file.exists() else ""
    parts = [read_part(d) for d in sorted(run.iterdir()) if (d / "status").exists()] if run.exists() else []
    if not parts:
        sys.exit(f"nothing to report: no part of the long run has ended in {run}")
    plot(parts, picture)
    t = totals(parts)
    failures = [f"- {p['name']}: {f}" for p in parts for f in p["failures"]]
    text = f"""# Reliability: the long run

`bash scripts/long-run.sh` plays the simulated game under heavy faults
(`kelvaro-sim --faults heavy`: 20 pop-ups, 4 disconnections, 4 unasked exit
dialogs, 2 minimisations, 2 resizes and a crash an hour, 8 % of the clicks
opening a purchase screen, 3 % of the captures black, half the close
messages ignored) at several window sizes, each part a process of its own,
calibrated first (`--calibrate`) or with the shipped templates, and writes
this page from what the parts left (`build/long-run/`). The figures are the
game's own record beside the program's statistics; each part's verdict is
kelvaro-sim's own (forbidden actions, near misses, statistics that disagree
with the game, a fault left unanswered, an Escape on the bare village).

Total: {t['hours']:.2f} simulated hours over {t['sizes']} window sizes,
{t['attacks']} attacks, {t['walls']} walls, {t['donations']} donations;
forbidden actions {t['forbidden']}, near misses {t['near_misses']}, crashes
{t['crashes']}; {t['real_hours']:.1f} hours of real time, the parts' added up
(they ran side by side).

{by_size(parts)}

"Faults met" are the pop-ups, disconnections and unasked exit dialogs the
game put up; "answered" those the program closed, reloaded or cancelled (one
still up when a part ends, or ended by a crash or a close, is met and not
answered). Each part:

{table(parts)}

"Attacks (game)" is the program's count with the game's in brackets, and
the same for walls and donations. "Crashes" counts the program's process
ending by a signal or without its summary; "game crashes" are the simulated
game's own fault. "Village checks missed" are the checks before donation and
walls that did not see the village (a skipped task, looked at again on the
next pass). "Memory growth" is the slope of the resident memory over the
simulated hours after the first {int(SETTLING_HOURS * 60)} minutes (a least-squares
fit of the samples taken every five simulated minutes).

{chr(10).join(["Why a part failed:", *failures]) if failures else "Every part passed its verdict."}

{findings}

![Memory and loot over simulated time]({picture.name})
"""
    report.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
