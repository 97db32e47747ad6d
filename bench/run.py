"""Runs every built benchmark executable (build/bench/bench_*) and each bench/*.py script."""

import os
import pathlib
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parents[1]
build = pathlib.Path(os.environ.get("BUILD", root / "build"))
failed = False
for exe in sorted((build / "bench").glob("bench_*")):
    if exe.is_file() and os.access(exe, os.X_OK):
        print(f"== {exe.name}", flush=True)
        failed |= subprocess.run([str(exe)], cwd=root).returncode != 0
for script in sorted((root / "bench").glob("bench_*.py")):
    print(f"== {script.name}", flush=True)
    failed |= subprocess.run([sys.executable, str(script)], cwd=root).returncode != 0
sys.exit(1 if failed else 0)
