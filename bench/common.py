"""Helpers the bench scripts share: where things are, best-of timing, PPM pages.

A script in an area folder imports it with
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
    import common
"""

import os
import pathlib
import re
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def corpus_dir(arg=None):
    """The corpus: the given path, else TARNWICK_CORPUS, else ../shared/corpus beside the checkout."""
    return pathlib.Path(arg or os.environ.get("TARNWICK_CORPUS", ROOT.parent / "shared" / "corpus"))


def bench_files(corpus):
    """The paths of the benchmark set, BENCH.txt (comments and blank lines left out)."""
    return [corpus / line.strip() for line in (corpus / "BENCH.txt").read_text().splitlines()
            if line.strip() and not line.startswith("#")]


def import_or_skip(module, what):
    """The peer's module, or a skip (exit 0) when it is not installed: a missing peer is no failure."""
    try:
        return __import__(module)
    except ImportError:
        print(f"{what} not installed: skipped")
        sys.exit(0)


def best_ms(fn, repeats, *args):
    """The best wall time of `repeats` calls of fn(*args), in ms."""
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn(*args)
        best = min(best, time.perf_counter() - t0)
    return best * 1000


def output(cmd, timeout=120):
    """The command's standard output as text, or None when it fails or runs past timeout seconds."""
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    if r.returncode != 0:
        return None
    return r.stdout.decode("utf-8", "replace")


def read_ppm(path):
    """A binary 8-bit PPM as a height x width x 3 array, or None when it is not one."""
    import numpy as np

    data = pathlib.Path(path).read_bytes()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    if not m:
        return None
    w, h = int(m.group(1)), int(m.group(2))
    return np.frombuffer(data, np.uint8, w * h * 3, m.end()).reshape(h, w, 3)
