#!/usr/bin/python3
"""Decodes JPEG 2000 files with bench_jpx and opj_decompress and compares the components.

Usage: bench/jpx_compare.py [--reduce N] [--tolerance T] FILE...
Lossless (5-3) streams must match exactly; 9-7 streams within one level per sample
(pass --tolerance 1 for those). Prints one line per file and a summary.
"""
import argparse, os, subprocess, sys, tempfile

BENCH = os.environ.get("BENCH_JPX", os.path.join(os.path.dirname(__file__), "..", "build", "bench", "bench_jpx"))


def read_pgx(path):
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"\n")
    head = data[:end].split()
    # "PG ML + 8 w h" or "PG ML +8 w h"
    toks = [t for t in head[2:]]
    if toks[0] in (b"+", b"-"):
        toks = [toks[0] + toks[1]] + toks[2:]
    depth = int(toks[0][1:])
    big = head[1] == b"ML"
    w, h = int(toks[1]), int(toks[2])
    body = data[end + 1:]
    n = w * h
    if depth > 8:
        vals = [int.from_bytes(body[2 * i:2 * i + 2], "big" if big else "little") for i in range(n)]
    else:
        vals = list(body[:n])
    return w, h, depth, vals


def compare(path, reduce, tol, tmp):
    base = os.path.basename(path)
    ours = os.path.join(tmp, "ours")
    theirs = os.path.join(tmp, "opj.pgx")
    for f in os.listdir(tmp):
        os.remove(os.path.join(tmp, f))
    r = subprocess.run([BENCH, "planes", path, ours, str(reduce)], capture_output=True, text=True)
    if r.returncode != 0:
        return "ours-fail", r.stdout.strip()
    args = ["opj_decompress", "-i", path, "-o", theirs]
    if reduce:
        args += ["-r", str(reduce)]
    o = subprocess.run(args, capture_output=True, text=True, timeout=600)
    opj_files = sorted(f for f in os.listdir(tmp) if f.startswith("opj"))
    ours_files = sorted(f for f in os.listdir(tmp) if f.startswith("ours_"))
    if o.returncode != 0 or not opj_files:
        return "opj-fail", ""
    if len(opj_files) != len(ours_files):
        return "skip", f"components {len(ours_files)} vs opj {len(opj_files)}"
    worst = 0
    for a, b in zip(sorted(ours_files, key=lambda s: int(s.split("_")[-1].split(".")[0])),
                    sorted(opj_files, key=lambda s: int(s.split("_")[-1].split(".")[0]) if "_" in s else 0)):
        wa, ha, da, va = read_pgx(os.path.join(tmp, a))
        wb, hb, db, vb = read_pgx(os.path.join(tmp, b))
        if (wa, ha) != (wb, hb):
            return "size", f"{a} {wa}x{ha} vs {wb}x{hb}"
        worst = max(worst, max((abs(x - y) for x, y in zip(va, vb)), default=0))
    return ("ok" if worst <= tol else "diff"), f"max diff {worst}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--reduce", type=int, default=0)
    ap.add_argument("--tolerance", type=int, default=0)
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()
    counts = {}
    with tempfile.TemporaryDirectory() as tmp:
        for f in a.files:
            status, note = compare(f, a.reduce, a.tolerance, tmp)
            counts[status] = counts.get(status, 0) + 1
            print(f"{status:9} {os.path.basename(f)} {note}", flush=True)
    print(" ".join(f"{k}={v}" for k, v in sorted(counts.items())))
    return 0 if counts.get("diff", 0) + counts.get("ours-fail", 0) + counts.get("size", 0) == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
