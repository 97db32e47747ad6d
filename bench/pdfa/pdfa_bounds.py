#!/usr/bin/env python3
"""Time and peak memory of validating every PDF/A test file and corpus file, against 5 s and 1 GiB.

Time and peak memory of validating every file of the PDF/A test files and of
the corpus, each in its own process (build/bench/pdfa_validate under GNU time),
against the bounds of 5 s and 1 GiB a file. The slowest files are run again
with --step-times to say where their time goes. A run on a shared machine
inflates wall time, so the bound is checked on CPU time (user + system) and
wall time is reported beside it.

PDF/A test files are validated at their part and conformance, corpus files at
the level they declare, else 2b. Per-file figures go to --out (default
build/pdfa_bounds.tsv). Files per second, and the in-process time of each file
("ms": open, level detection and validation, no process start-up, which a child
process pays at about 50 ms), come from one process validating a whole set in
turn (--files-from), run --repeat times; the slowest files are those of the
largest median in-process time.

Usage: bench/pdfa/pdfa_bounds.py [--jobs N] [--only pdfa|corpus] [--slowest N] [--out FILE]
"""

import argparse
import concurrent.futures
import csv
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parents[2]
build = pathlib.Path(os.environ.get("BUILD", root / "build"))
exe = build / "bench" / "pdfa_validate"
pdfa_dir = pathlib.Path(os.environ.get("TARNWICK_PDFA", root.parent / "shared" / "pdfa"))
corpus_dir = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
SECONDS, BYTES = 5.0, 1 << 30


def measure(path, level=None, timeout=60):
    cmd = ["/usr/bin/time", "-f", "@@ %e %U %S %M", str(exe)] + (["--level", level] if level else [])
    try:
        p = subprocess.run(cmd + [str(path)], capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"wall": timeout, "cpu": timeout, "rss": 0, "outcome": "timeout"}
    m = re.search(r"@@ ([\d.]+) ([\d.]+) ([\d.]+) (\d+)", p.stderr)
    if not m:
        return {"wall": 0, "cpu": 0, "rss": 0, "outcome": f"exit {p.returncode}"}
    outcome = f"exit {p.returncode}" if p.returncode else "ok"
    if p.returncode == 0:
        try:
            r = json.loads(p.stdout)
            outcome = "open-error" if "error" in r else ("compliant" if r["compliant"] else "not-compliant")
        except ValueError:
            outcome = "unreadable output"
    return {"wall": float(m.group(1)), "cpu": float(m.group(2)) + float(m.group(3)),
            "rss": int(m.group(4)) * 1024, "outcome": outcome}


def step_times(path, level=None):
    cmd = [str(exe), "--step-times"] + (["--level", level] if level else []) + [str(path)]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    try:
        steps = json.loads(p.stdout).get("step_ms", {})
    except ValueError:
        return ""
    return ", ".join(f"{k.split('::')[-1]} {v:.0f} ms" for k, v in list(steps.items())[:3])


def one_process(paths):
    """One process over the set at the declared levels (each PDF/A file
    declares its own): the summary line and the in-process ms of each path."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as f:
        f.write("\n".join(str(p) for p in paths) + "\n")
        f.flush()
        p = subprocess.run([str(exe), "--summary", "--files-from", f.name], capture_output=True, text=True)
    ms = {}
    for line in p.stdout.splitlines():
        r = json.loads(line)
        ms[r["path"]] = r.get("ms", 0.0)
    return p.stderr.strip(), ms


def entries(only):
    out = []
    if only != "corpus":
        with open(pdfa_dir / "index.tsv", newline="") as f:
            for e in csv.DictReader(f, delimiter="\t"):
                out.append(("pdfa", pdfa_dir / e["path"], e["sha256"][:12], e["part"] + e["conformance"]))
    if only != "pdfa":
        with open(corpus_dir / "index.tsv", newline="") as f:
            for e in csv.DictReader(f, delimiter="\t"):
                out.append(("corpus", corpus_dir / e["path"], e["path"], None))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--only", choices=["pdfa", "corpus"])
    ap.add_argument("--slowest", type=int, default=10)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--out", default=str(build / "pdfa_bounds.tsv"))
    a = ap.parse_args()
    if not exe.exists():
        sys.exit(f"pdfa_bounds: {exe} not built")
    todo = entries(a.only)
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        results = list(pool.map(lambda e: measure(e[1], e[3]), todo))
    rows = [{"set": e[0], "file": e[2], "level": e[3] or "", **r} for e, r in zip(todo, results)]
    with open(a.out, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=["set", "file", "level", "wall", "cpu", "rss", "outcome"],
                           delimiter="\t", lineterminator="\n")
        w.writeheader()
        w.writerows(rows)
    failures = 0
    median_ms = {}
    for name in ("pdfa", "corpus"):
        part = [r for r in rows if r["set"] == name]
        if not part:
            continue
        over = [r for r in part if r["cpu"] > SECONDS or r["rss"] > BYTES or r["outcome"] == "timeout"
                or r["outcome"].startswith("exit")]
        failures += len(over)
        print(f"{name}: {len(part)} files, one child each; CPU max {max(r['cpu'] for r in part):.2f} s, "
              f"wall max {max(r['wall'] for r in part):.2f} s, peak max {max(r['rss'] for r in part) >> 20} MiB; "
              f"over a bound or failed: {len(over)}")
        for r in over:
            print(f"  OVER {r['file']}: {r}")
        paths = [str(e[1]) for e in todo if e[0] == name]
        runs = []
        for _ in range(a.repeat):
            summary, ms = one_process(paths)
            runs.append(ms)
            print(f"  one process, whole set: {summary}", flush=True)
        for path in paths:
            values = sorted(run.get(path, 0.0) for run in runs)
            median_ms[path] = values[len(values) // 2]
    labels = {str(e[1]): (e[0], e[2], e[3]) for e in todo}
    rss = {(r["set"], r["file"]): r["rss"] for r in rows}
    print(f"slowest {a.slowest} by median in-process time (both sets):")
    print("| set | file | level | ms (median) | peak MiB (child) | largest steps |")
    print("|---|---|---|---|---|---|")
    for path, ms in sorted(median_ms.items(), key=lambda kv: -kv[1])[:a.slowest]:
        kind, label, level = labels[path]
        print(f"| {kind} | {label} | {level or 'declared'} | {ms:.0f} | {rss[(kind, label)] >> 20} | "
              f"{step_times(path, level)} |", flush=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
