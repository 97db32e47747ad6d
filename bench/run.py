"""Runs every built benchmark executable (build/bench/bench_*) and each
bench/bench_*.py script. Fails when the corpus is missing, when a program
fails, when a benchmark reports an error (Google Benchmark's SkipWithError,
e.g. "corpus not found") or when a program runs no benchmark at all."""

import json
import os
import pathlib
import subprocess
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parents[1]
build = pathlib.Path(os.environ.get("BUILD", root / "build"))
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
if not (corpus / "index.tsv").exists():
    sys.exit(f"bench: corpus not found at {corpus} (set TARNWICK_CORPUS)")
env = dict(os.environ, TARNWICK_CORPUS=str(corpus))

problems = []
exes = [e for e in sorted((build / "bench").glob("bench_*")) if e.is_file() and os.access(e, os.X_OK)]
if not exes:
    problems.append(f"no benchmark programs in {build / 'bench'}")
for exe in exes:
    print(f"== {exe.name}", flush=True)
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        rc = subprocess.run([str(exe), f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                            cwd=root, env=env).returncode
        if rc != 0:
            problems.append(f"{exe.name}: exit status {rc}")
            continue
        try:
            runs = json.load(open(out.name)).get("benchmarks", [])
        except (OSError, ValueError) as e:
            problems.append(f"{exe.name}: no readable results ({e})")
            continue
    if not runs:
        problems.append(f"{exe.name}: ran no benchmark")
    for r in runs:
        if r.get("error_occurred"):
            problems.append(f"{exe.name}: {r.get('name')}: {r.get('error_message', 'error')}")
for script in sorted((root / "bench").glob("bench_*.py")):
    print(f"== {script.name}", flush=True)
    rc = subprocess.run([sys.executable, str(script)], cwd=root, env=env).returncode
    if rc != 0:
        problems.append(f"{script.name}: exit status {rc}")
for p in problems:
    print(f"bench: {p}", file=sys.stderr)
sys.exit(1 if problems else 0)
