"""Runs the benchmarks of every area, or of the areas named: `bench/run.py [area ...]`
(`make bench AREAS="codecs text"`).

In each area: the built programs named bench_* (build/bench/programs.tsv says
which area each belongs to and which are Google Benchmark programs), then the
scripts bench/<area>/bench_*.py and bench_*.sh. Fails when the corpus is
missing, when a program or script fails, when a Google Benchmark program
reports an error (SkipWithError, e.g. "corpus not found") or runs no benchmark.

BENCH_TIMEOUT=N stops each item after N seconds and reports it as stopped, not
failed: a quick check that everything still starts."""

import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parents[1]
build = pathlib.Path(os.environ.get("BUILD", root / "build"))
if not build.is_absolute():
    build = root / build
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
if not (corpus / "index.tsv").exists():
    sys.exit(f"bench: corpus not found at {corpus} (set TARNWICK_CORPUS)")
env = dict(os.environ, TARNWICK_CORPUS=str(corpus), BUILD=str(build))
timeout = float(os.environ["BENCH_TIMEOUT"]) if os.environ.get("BENCH_TIMEOUT") else None

areas = sorted(p.name for p in (root / "bench").iterdir() if p.is_dir() and not p.name.startswith(("_", ".")))
wanted = sys.argv[1:] or areas
unknown = [a for a in wanted if a not in areas]
if unknown:
    sys.exit(f"bench: no area {', '.join(unknown)} (areas: {', '.join(areas)})")

programs = {}  # area -> [(program, kind)]
manifest = build / "bench" / "programs.tsv"
problems = []
if manifest.exists():
    for line in manifest.read_text().splitlines()[1:]:
        area, program, kind = line.split("\t")
        if program.startswith("bench_"):
            programs.setdefault(area, []).append((program, kind))
else:
    problems.append(f"{manifest} missing: build the target benchmarks first")


def run(name, argv):
    """Runs one item; returns its exit status, or None when BENCH_TIMEOUT stopped it."""
    print(f"== {name}", flush=True)
    # A group of its own, so that stopping it also stops the children it started.
    proc = subprocess.Popen(argv, cwd=root, env=env, start_new_session=True)
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        print(f"bench: {name}: stopped after {timeout:g} s", flush=True)
        return None
    except KeyboardInterrupt:
        os.killpg(proc.pid, signal.SIGKILL)
        raise


stopped = []
for area in wanted:
    for program, kind in programs.get(area, []):
        exe = build / "bench" / program
        name = f"{area}/{program}"
        if not exe.exists():
            problems.append(f"{name}: not built")
            continue
        if kind != "google":
            rc = run(name, [str(exe)])
            if rc is None:
                stopped.append(name)
            elif rc != 0:
                problems.append(f"{name}: exit status {rc}")
            continue
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            rc = run(name, [str(exe), f"--benchmark_out={out.name}", "--benchmark_out_format=json"])
            if rc is None:
                stopped.append(name)
                continue
            if rc != 0:
                problems.append(f"{name}: exit status {rc}")
                continue
            try:
                runs = json.load(open(out.name)).get("benchmarks", [])
            except (OSError, ValueError) as e:
                problems.append(f"{name}: no readable results ({e})")
                continue
        if not runs:
            problems.append(f"{name}: ran no benchmark")
        for r in runs:
            if r.get("error_occurred"):
                problems.append(f"{name}: {r.get('name')}: {r.get('error_message', 'error')}")
    folder = root / "bench" / area
    for script in sorted(list(folder.glob("bench_*.py")) + list(folder.glob("bench_*.sh"))):
        argv = [sys.executable, str(script)] if script.suffix == ".py" else ["sh", str(script)]
        name = f"{area}/{script.name}"
        rc = run(name, argv)
        if rc is None:
            stopped.append(name)
        elif rc != 0:
            problems.append(f"{name}: exit status {rc}")
for name in stopped:
    print(f"bench: {name}: stopped by BENCH_TIMEOUT", file=sys.stderr)
for p in problems:
    print(f"bench: {p}", file=sys.stderr)
sys.exit(1 if problems else 0)
