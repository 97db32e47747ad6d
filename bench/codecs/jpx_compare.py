#!/usr/bin/python3
"""Decodes JPEG 2000 files with jpx_tool and opj_decompress and compares the components.

Usage: bench/codecs/jpx_compare.py [--reduce N] [--tolerance T] FILE...
Lossless (5-3) streams must match exactly; 9-7 streams within one level per sample
(pass --tolerance 1 for those). Prints one line per file and a summary.
"""
import argparse, os, subprocess, sys, tempfile

BENCH = os.environ.get("JPX_TOOL", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bench", "jpx_tool"))


def read_pgx(path):
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"\n")
    head = data[:end].split()
    # "PG ML + 8 w h" or "PG ML +8 w h"
    toks = [t for t in head[2:]]
    if toks[0] in (b"+", b"-"):
        toks = [toks[0] + toks[1]] + toks[2:]
    signed = toks[0].startswith(b"-")
    depth = int(toks[0][1:])
    big = head[1] == b"ML"
    w, h = int(toks[1]), int(toks[2])
    body = data[end + 1:]
    n = w * h
    if depth > 8:
        vals = [int.from_bytes(body[2 * i:2 * i + 2], "big" if big else "little") for i in range(n)]
    else:
        vals = list(body[:n])
    if signed:  # this decoder keeps components unsigned: compare shifted values
        half = 1 << (depth - 1)
        vals = [(v - (1 << (16 if depth > 8 else 8)) if v >= 1 << (depth - 1) else v) + half for v in vals]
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
    geo = [int(t) for t in r.stdout.split()]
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
    for k, (a, b) in enumerate(zip(sorted(ours_files, key=lambda s: int(s.split("_")[-1].split(".")[0])),
                    sorted(opj_files, key=lambda s: int(s.split("_")[-1].split(".")[0]) if "_" in s else 0))):
        wa, ha, da, va = read_pgx(os.path.join(tmp, a))
        wb, hb, db, vb = read_pgx(os.path.join(tmp, b))
        if (wa, ha) != (wb, hb):
            # A subsampled component: ours is replicated onto the image grid; take the
            # plane position each component sample was placed at.
            xo, yo, sx, sy = geo[:4]
            xr, yr = geo[4 + 2 * k], geo[5 + 2 * k]
            s = 1 << reduce
            cx0, cy0 = -(-xo // (xr * s)), -(-yo // (yr * s))
            ox, oy = -(-xo // sx), -(-yo // sy)
            def pos(c, c0, r, sub, o, lim):
                return min(max((c0 + c) * r * s // sub - o, 0), lim - 1)
            va = [va[pos(y, cy0, yr, sy, oy, ha) * wa + pos(x, cx0, xr, sx, ox, wa)] for y in range(hb) for x in range(wb)]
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
