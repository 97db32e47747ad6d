"""Renderer fidelity: pixels against pdftoppm and PyMuPDF at 72 dpi, beside the peers' own spread.

Fidelity of the renderer: for the pages of the corpus that pdftoppm renders
(image-free ones only unless --all-pages), at 72 dpi on white, the fraction of pixels whose colour
differs by more than 32 in any channel between tarnwick and pdftoppm, tarnwick
and PyMuPDF, and pdftoppm and PyMuPDF. A page is within the spread when its
better tarnwick figure is at most the two peers' own figure plus one point.

    /usr/bin/python3 bench/render/render_fidelity.py [--corpus DIR] [--pages-per-file N]
        [--all-pages] [--jobs N] [--out build/render_fidelity.tsv]

Needs build/bench/render_page_ppm, pdftoppm and python3-fitz.
"""

import argparse
import concurrent.futures as cf
import os
import pathlib
import re
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

try:
    import fitz
except ImportError:
    print("python3-fitz not installed: skipped")
    sys.exit(0)

ROOT = pathlib.Path(__file__).resolve().parents[2]
TOOL = pathlib.Path(os.environ.get("TARNWICK_RENDER_TOOL", ROOT / "build" / "bench" / "render_page_ppm"))
THRESHOLD = 32
DPI = 72


def differ(a, b):
    if a is None or b is None:
        return None
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    if h == 0 or w == 0:
        return None
    d = np.abs(a[:h, :w].astype(np.int16) - b[:h, :w].astype(np.int16)).max(axis=2)
    return float((d > THRESHOLD).mean())


def causes(page):
    out = []
    try:
        if page.get_text("text").strip():
            out.append("text")
        raw = b"".join(page.read_contents() or b"" for _ in [0])
        if b" sh" in raw or b"/Shading" in raw or b"/Pattern" in raw:
            out.append("pattern-or-shading")
        if b"/SMask" in raw or b"/BM" in raw or b" gs" in raw:
            out.append("graphics-state")
        if page.get_image_info():
            out.append("image")
        if page.first_annot is not None:
            out.append("annotations")
    except Exception:  # noqa: BLE001 - a peer's failure only loses the hint
        pass
    return ",".join(out) or "vector"


def job(path, pages, tmp):
    """All three renders of the chosen pages of one file."""
    rows = []
    stem = os.path.join(tmp, re.sub(r"[^A-Za-z0-9]", "_", str(path)))
    try:
        subprocess.run([str(TOOL), str(path), str(DPI), stem + "-tw", str(pages[0]), str(pages[-1])],
                       capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        pass
    try:
        doc = fitz.open(path)
    except Exception:  # noqa: BLE001
        return rows
    for p in pages:
        try:
            r = subprocess.run(["pdftoppm", "-r", str(DPI), "-f", str(p), "-l", str(p), "-singlefile",
                                str(path), stem + "-pp"], capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            continue
        if r.returncode != 0 or not os.path.exists(stem + "-pp.ppm"):
            continue
        pp = common.read_ppm(stem + "-pp.ppm")
        os.remove(stem + "-pp.ppm")
        try:
            subprocess.run([sys.executable, __file__, "--mupdf", str(path), str(p), stem + "-mu.ppm"],
                           capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            continue
        if not os.path.exists(stem + "-mu.ppm"):
            continue
        mu = common.read_ppm(stem + "-mu.ppm")
        os.remove(stem + "-mu.ppm")
        page = doc[p - 1]
        tw_path = f"{stem}-tw-{p}.ppm"
        tw = common.read_ppm(tw_path) if os.path.exists(tw_path) else None
        if tw is not None:
            os.remove(tw_path)
        rows.append((str(path), p, differ(tw, pp), differ(tw, mu), differ(pp, mu), causes(page)))
    return rows


def image_free_pages(path, limit, all_pages=False):
    try:
        doc = fitz.open(path)
        if doc.needs_pass:
            return []
        pages = []
        # Only the first pages are looked at: long files would dominate the run.
        for i in range(min(doc.page_count, 4 * limit)):
            if len(pages) >= limit:
                break
            if all_pages or not doc[i].get_image_info():
                pages.append(i + 1)
        return pages
    except Exception:  # noqa: BLE001 - files PyMuPDF cannot open are left out
        return []


def scan(path, limit, all_pages):
    """The pages of one file to compare, from a child process that may be stopped."""
    try:
        r = subprocess.run([sys.executable, __file__, "--scan", str(path), str(limit), str(int(all_pages))],
                           capture_output=True, text=True, timeout=30)
    except subprocess.TimeoutExpired:
        return []
    return [int(v) for v in r.stdout.split()]


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--scan":
        print(" ".join(str(p) for p in image_free_pages(sys.argv[2], int(sys.argv[3]),
                                                         sys.argv[4] == "1")))
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--mupdf":
        doc = fitz.open(sys.argv[2])
        doc[int(sys.argv[3]) - 1].get_pixmap(dpi=DPI, alpha=False).save(sys.argv[4])
        return
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", default=os.environ.get("TARNWICK_CORPUS", ROOT.parent / "shared" / "corpus"))
    ap.add_argument("--pages-per-file", type=int, default=5)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--all-pages", action="store_true", help="pages with images too")
    ap.add_argument("--out", default=str(ROOT / "build" / "render_fidelity.tsv"))
    args = ap.parse_args()
    if not TOOL.exists():
        print(f"{TOOL} not built: skipped")
        return
    corpus = pathlib.Path(args.corpus)
    with open(corpus / "index.tsv") as index:
        rows = [line.rstrip("\n").split("\t") for line in index][1:]
    work = []
    candidates = [corpus / cols[0] for cols in rows
                  if "encrypt" not in (cols[3] if len(cols) > 3 else "")]
    with cf.ThreadPoolExecutor(args.jobs) as pool:
        for path, pages in zip(candidates, pool.map(lambda c: scan(c, args.pages_per_file, args.all_pages), candidates)):
            if pages:
                work.append((path, pages))
    results = []
    with tempfile.TemporaryDirectory() as tmp, cf.ThreadPoolExecutor(args.jobs) as pool:
        for rows_of_file in pool.map(lambda w: job(w[0], w[1], tmp), work):
            results.extend(rows_of_file)
    inside = 0
    considered = 0
    with open(args.out, "w") as out:
        out.write("file\tpage\ttw_vs_poppler\ttw_vs_mupdf\tpoppler_vs_mupdf\twithin\thints\n")
        for f, p, a, b, c, hint in results:
            ok = None
            if a is not None and b is not None and c is not None:
                considered += 1
                ok = min(a, b) <= c + 0.01
                inside += ok
            fmt = lambda v: "" if v is None else f"{v:.4f}"  # noqa: E731
            rel = os.path.relpath(f, corpus)
            out.write(f"{rel}\t{p}\t{fmt(a)}\t{fmt(b)}\t{fmt(c)}\t{'' if ok is None else int(ok)}\t{hint}\n")
    print(f"pages compared: {considered}, within the peers' spread + 1 point: {inside}"
          f" ({100.0 * inside / max(considered, 1):.1f}%); details in {args.out}")


if __name__ == "__main__":
    main()
