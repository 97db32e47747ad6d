"""Render speed against PyMuPDF: every page of the files in the corpus's
BENCH.txt at 150 dpi, single-threaded, pixels in hand (tarnwick's RGBA
`RenderedImage.pixels`, PyMuPDF's `get_pixmap(dpi=150).samples`). Each engine
runs in its own child process (so that its peak RSS is its own); each page is
rendered `--repeat` times and its median time kept. Pages are grouped by kind
(image, shading, text, vector) as PyMuPDF sees them.

    PYTHONPATH=build/python /usr/bin/python3 bench/render/render_speed.py [--repeat 3]
        [--corpus DIR] [--out build/render_speed.tsv]
"""

import argparse
import json
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
DPI = 150


def passwords(corpus):
    out = {}
    for tsv in corpus.glob("*/passwords.tsv"):
        for line in tsv.read_text().splitlines():
            cols = line.split("\t")
            if len(cols) >= 2 and not line.startswith("#"):
                out[str(tsv.parent / cols[0])] = cols[1]
    return out


def bench_files(corpus):
    lines = (corpus / "BENCH.txt").read_text().splitlines()
    return [str(corpus / l.strip()) for l in lines if l.strip() and not l.startswith("#")]


def kind_of(page):
    try:
        if page.get_image_info():
            return "image"
        raw = page.read_contents() or b""
        if b" sh" in raw or b"/Shading" in raw or b"/Pattern" in raw:
            return "shading"
        if page.get_text("text").strip():
            return "text"
    except Exception:  # noqa: BLE001 - a peer's failure only loses the hint
        pass
    return "vector"


def child(engine, files, pw, repeat):
    """Renders every page; prints one JSON line per page, then the peak RSS."""
    if engine == "tarnwick":
        import tarnwick
    else:
        import fitz
    for path in files:
        try:
            if engine == "tarnwick":
                doc = tarnwick.Document(path, pw.get(path))
                count = len(doc)
            else:
                doc = fitz.open(path)
                if doc.needs_pass:
                    doc.authenticate(pw.get(path, ""))
                count = doc.page_count
        except Exception as e:  # noqa: BLE001
            print(json.dumps({"file": path, "error": str(e)}), flush=True)
            continue
        for i in range(count):
            times = []
            for _ in range(repeat):
                t0 = time.perf_counter()
                try:
                    if engine == "tarnwick":
                        n = len(doc[i].render(dpi=DPI).pixels)
                    else:
                        n = len(doc[i].get_pixmap(dpi=DPI).samples)
                except Exception:  # noqa: BLE001
                    n = -1
                times.append(time.perf_counter() - t0)
            print(json.dumps({"file": path, "page": i + 1, "t": statistics.median(times), "bytes": n}),
                  flush=True)
    print(json.dumps({"rss_kb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}), flush=True)


def run_child(engine, args):
    r = subprocess.run([sys.executable, __file__, "--child", engine, "--repeat", str(args.repeat),
                        "--corpus", str(args.corpus)], capture_output=True, text=True,
                       env=dict(os.environ, OMP_NUM_THREADS="1"))
    pages, rss = {}, None
    for line in r.stdout.splitlines():
        v = json.loads(line)
        if "rss_kb" in v:
            rss = v["rss_kb"]
        elif "page" in v:
            pages[(v["file"], v["page"])] = v
    return pages, rss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--child")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--corpus", default=os.environ.get("TARNWICK_CORPUS", ROOT.parent / "shared" / "corpus"))
    ap.add_argument("--out", default=str(ROOT / "build" / "render_speed.tsv"))
    args = ap.parse_args()
    corpus = pathlib.Path(args.corpus)
    files, pw = bench_files(corpus), passwords(corpus)
    if args.child:
        child(args.child, files, pw, args.repeat)
        return
    import fitz
    tw, tw_rss = run_child("tarnwick", args)
    mu, mu_rss = run_child("mupdf", args)
    kinds = {}
    for path in files:
        try:
            doc = fitz.open(path)
            if doc.needs_pass:
                doc.authenticate(pw.get(path, ""))
            for i in range(doc.page_count):
                kinds[(path, i + 1)] = kind_of(doc[i])
        except Exception:  # noqa: BLE001
            pass
    common = [k for k in tw if k in mu and tw[k]["bytes"] > 0 and mu[k]["bytes"] > 0]
    by_kind = {}
    with open(args.out, "w") as out:
        out.write("file\tpage\tkind\ttarnwick_ms\tpymupdf_ms\n")
        for k in common:
            kind = kinds.get(k, "vector")
            by_kind.setdefault(kind, []).append(k)
            out.write(f"{os.path.relpath(k[0], corpus)}\t{k[1]}\t{kind}\t"
                      f"{tw[k]['t'] * 1e3:.2f}\t{mu[k]['t'] * 1e3:.2f}\n")

    def line(name, keys):
        a = sum(tw[k]["t"] for k in keys)
        b = sum(mu[k]["t"] for k in keys)
        print(f"| {name} | {len(keys)} | {len(keys) / a:.1f} | {len(keys) / b:.1f} | {b / a:.2f} |")

    print("| pages | count | tarnwick pages/s | PyMuPDF pages/s | speed ratio |")
    print("|---|---|---|---|---|")
    for kind in sorted(by_kind):
        line(kind, by_kind[kind])
    line("**all**", common)
    print(f"\npeak RSS: tarnwick {tw_rss / 1024:.0f} MiB, PyMuPDF {mu_rss / 1024:.0f} MiB; "
          f"pages failed: tarnwick {sum(1 for v in tw.values() if v['bytes'] <= 0)}, "
          f"PyMuPDF {sum(1 for v in mu.values() if v['bytes'] <= 0)}; per page in {args.out}")


if __name__ == "__main__":
    main()
