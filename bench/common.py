"""Helpers the bench scripts share: where things are, best-of timing, PPM pages, small PDFs.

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


def run(args, timeout=300, **kw):
    """subprocess.run with the output captured; past `timeout` seconds, a result with exit
    status -9 and "timeout" as its error output (text or bytes, as asked)."""
    try:
        return subprocess.run(args, capture_output=True, timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        if kw.get("text"):
            return subprocess.CompletedProcess(args, -9, "", "timeout")
        return subprocess.CompletedProcess(args, -9, b"", b"timeout")


def measured_child(args, timeout):
    """Runs `args` in a session of its own, killed past `timeout` seconds: its
    wall time, CPU time, peak RSS (KiB) and standard output, or what ended it."""
    import threading
    start = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    killed = []
    timer = threading.Timer(timeout, lambda: (killed.append(1), os.killpg(proc.pid, 9)))
    timer.start()
    out = proc.stdout.read().decode("utf-8", "replace").strip()
    _, status, usage = os.wait4(proc.pid, 0)
    timer.cancel()
    wall = time.monotonic() - start
    if killed:
        out = f"killed after {timeout:.0f} s"
    elif os.WIFSIGNALED(status):
        out = f"signal {os.WTERMSIG(status)} " + out
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, out


def read_ppm(path):
    """A binary 8-bit PPM as a height x width x 3 array, or None when it is not one."""
    import numpy as np

    data = pathlib.Path(path).read_bytes()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    if not m:
        return None
    w, h = int(m.group(1)), int(m.group(2))
    return np.frombuffer(data, np.uint8, w * h * 3, m.end()).reshape(h, w, 3)


def stream_object(entries, data):
    """A stream object's body: the dictionary `entries` (bytes) with /Length, then `data`."""
    return b"<< %s /Length %d >>\nstream\n" % (entries, len(data)) + data + b"\nendstream"


def classic_pdf(objects, trailer=b"/Root 1 0 R", tail=b""):
    """A file with a classic cross-reference table. `objects` are bodies (bytes) by number: a
    list numbered from 1, or a dict whose missing numbers become free entries; `tail` goes
    after the last object, `trailer` holds the trailer's entries besides /Size."""
    objs = objects if isinstance(objects, dict) else dict(enumerate(objects, 1))
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objs):
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
    out += tail
    xref = len(out)
    size = max(objs) + 1
    out += b"xref\n0 %d\n0000000000 65535 f\r\n" % size
    for n in range(1, size):
        out += (b"%010d 00000 n\r\n" % offsets[n]) if n in offsets else b"0000000000 00000 f\r\n"
    out += b"trailer\n<< /Size %d %s >>\nstartxref\n%d\n%%%%EOF\n" % (size, trailer, xref)
    return bytes(out)
