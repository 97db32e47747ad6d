#!/usr/bin/env python3
"""add_annotation + save through two or more builds of ours, on the BENCH.txt files: whole
processes, each running the call sequence users make (a fresh Document, add_annotation on
page 1, save) REPEATS times on one file, the builds in turn, ROUNDS rounds. Prints per file
and in total the medians of CPU (user + system, worker threads included) and wall per
sequence, of the whole process and as the process times the sequences itself (interpreter
start-up and import left out), and each build's ratio to the first, pair by pair. Load averages are
printed before and after, since the machine may be shared.

Usage: /usr/bin/python3 bench/editing/annotate_save_pairs.py [--rounds N] BUILD_PYTHON_DIR...
       (the first build is the base of the ratios)
One process of the sequence alone (what the script times):
       PYTHONPATH=BUILD_PYTHON_DIR /usr/bin/python3 bench/editing/annotate_save_pairs.py \\
           --child FILE OUT REPEATS [PASSWORD]
"""
import argparse
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import tempfile
import time

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent))
import common  # noqa: E402

corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", here.parents[2] / "shared" / "corpus"))
# Each process runs about this long, so that interpreter start-up is a small part of it.
TARGET_MS = 1000


def child(path, out, repeats, password):
    """Runs the sequence; prints its own wall and CPU ms per sequence, start-up left out."""
    import tarnwick

    wall, cpu = time.perf_counter(), time.process_time()
    for _ in range(repeats):
        d = tarnwick.Document(path, password=password) if password else tarnwick.Document(path)
        d.add_annotation(0, "highlight", (10, 10, 100, 40))
        d.save(out)
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    print(f"{wall / repeats * 1000:.3f} {cpu / repeats * 1000:.3f}")


def passwords():
    table = {}
    for tsv in corpus.glob("*/passwords.tsv"):
        for line in tsv.read_text().splitlines()[1:]:
            name, _, pw = line.partition("\t")
            table[tsv.parent / name] = pw
    return table


def run(cmd, env):
    """CPU (user + system) and wall seconds of one finished process, and the in-process
    (wall, CPU) ms per sequence it printed."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    r = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=600)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if r.returncode != 0:
        raise SystemExit(f"{cmd[3]} failed: {r.stderr[-300:]}")
    inside = tuple(float(x) for x in r.stdout.split())
    return (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime, wall, inside)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--child", nargs="+")
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("builds", nargs="*")
    a = ap.parse_args()
    if a.child:
        path, out, repeats, *pw = a.child
        child(path, out, int(repeats), pw[0] if pw else None)
        return 0
    if not a.builds:
        ap.error("name at least one build's python folder")
    work = pathlib.Path(tempfile.mkdtemp())
    pws = passwords()
    me = [sys.executable, str(pathlib.Path(__file__).resolve()), "--child"]
    envs = [dict(os.environ, PYTHONPATH=b) for b in a.builds]
    print("load before:", os.getloadavg())
    # Per build: whole-process CPU and wall, in-process CPU and wall, ms per sequence.
    totals = [[0.0] * 4 for _ in a.builds]
    for f in common.bench_files(corpus):
        pw = [pws[f]] if f in pws else []
        # Three sequences through the first build set how many a process runs.
        probe = run([*me, str(f), str(work / "probe.pdf"), "3", *pw], envs[0])
        repeats = max(3, min(100, round(TARGET_MS / max(probe[2][0], 1))))
        rows = [[] for _ in a.builds]
        for _ in range(a.rounds):
            for k, env in enumerate(envs):
                cpu, wall, (in_wall, in_cpu) = run(
                    [*me, str(f), str(work / f"out{k}.pdf"), str(repeats), *pw], env)
                rows[k].append((cpu / repeats * 1000, wall / repeats * 1000, in_cpu, in_wall))
        cells = []
        for k, rs in enumerate(rows):
            med = [statistics.median(r[i] for r in rs) for i in range(4)]
            totals[k] = [t + m for t, m in zip(totals[k], med)]
            cell = " ".join(f"{m:6.1f}" for m in med)
            if k:
                ratios = [statistics.median(x[i] / y[i] for x, y in zip(rs, rows[0]))
                          for i in range(4)]
                cell += " " + " ".join(f"x{r:.3f}" for r in ratios)
            cells.append(cell)
        print(f"{f.name:28} {repeats:3}  " + "  |  ".join(cells), flush=True)
    print("load after:", os.getloadavg())
    line = "  |  ".join(" ".join(f"{t:6.1f}" for t in tk) + (
        " " + " ".join(f"x{t / b:.3f}" for t, b in zip(tk, totals[0])) if k else "")
        for k, tk in enumerate(totals))
    print(f"{'total (sum of medians)':28}      {line}")
    print("per build: process CPU, process wall, in-process CPU, in-process wall, ms per"
          " sequence (medians); against the first build the same four as ratios, pair by pair")
    return 0


if __name__ == "__main__":
    sys.exit(main())
