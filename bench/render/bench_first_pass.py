"""First renders and plain text of fresh documents against PyMuPDF (CPU time, peak memory).

First renders and plain text against PyMuPDF, each document opened fresh
(the way a user converts a file): every page once, single-threaded, 150 dpi.

Two page sets: every page of the files in the corpus's BENCH.txt, and the
first three pages of every corpus file. Each engine lives in a child process
of its own (so its peak RSS is its own); the parent hands both children the
same file in turn, A then B, file after file, so that load drifting on a
shared machine falls on both alike. A child opens the file, does its pages
once and closes it; times are per page, CPU and wall.

    PYTHONPATH=build/python /usr/bin/python3 bench/render/bench_first_pass.py
        [--what render|text] [--set bench|corpus3] [--match REGEX] [--exclude REGEX]
        [--out build/first_render.tsv]

Render pages are grouped by class (transparency, shading, image, text,
vector, first that fits); text pages by the kinds of font PyMuPDF lists on
them (a page counts for each kind it holds).
"""

import argparse
import json
import os
import pathlib
import re
import select
import subprocess
import resource
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
DPI = 150
STD14 = {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica",
         "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman",
         "Times-Bold", "Times-Italic", "Times-BoldItalic", "Symbol", "ZapfDingbats"}


def passwords(corpus):
    out = {}
    for tsv in corpus.glob("*/passwords.tsv"):
        for line in tsv.read_text().splitlines():
            cols = line.split("\t")
            if len(cols) >= 2 and not line.startswith("#"):
                out[str(tsv.parent / cols[0])] = cols[1]
    return out


def child_rss(pid):
    """Peak RSS (MiB) of a running child, from /proc."""
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def page_set(corpus, name):
    """[(path, [0-based pages] or None for all)]."""
    if name == "bench":
        lines = (corpus / "BENCH.txt").read_text().splitlines()
        return [(str(corpus / l.strip()), None) for l in lines if l.strip() and not l.startswith("#")]
    return [(str(p), [0, 1, 2]) for p in sorted(corpus.rglob("*.pdf"))]


def child(engine, what, pw):
    """Reads a JSON job a line from stdin; answers one JSON line per job."""
    if engine == "tarnwick":
        import tarnwick
    else:
        import fitz
        fitz.TOOLS.mupdf_display_errors(False)
    for line in sys.stdin:
        path, pages = json.loads(line)
        out = []
        try:
            if engine == "tarnwick":
                doc = tarnwick.Document(path, pw.get(path))
                count = len(doc)
            else:
                doc = fitz.open(path)
                if doc.needs_pass:
                    doc.authenticate(pw.get(path, ""))
                count = doc.page_count
            for i in (range(count) if pages is None else [p for p in pages if p < count]):
                c0, t0 = time.process_time(), time.perf_counter()
                try:
                    if engine == "tarnwick":
                        page = doc[i]
                        n = len(page.render(dpi=DPI).pixels) if what == "render" else len(page.extract_text())
                    else:
                        page = doc[i]
                        n = (len(page.get_pixmap(dpi=DPI).samples) if what == "render"
                             else len(page.get_text()))
                except Exception:  # noqa: BLE001 - a failed page is left out of both sums
                    n = -1
                out.append([i + 1, time.process_time() - c0, time.perf_counter() - t0, n])
            del doc
        except Exception:  # noqa: BLE001
            pass
        print(json.dumps(out), flush=True)
    print(json.dumps({"rss_kb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}), flush=True)


def _reachable(doc, text, depth=2, limit=60):
    """The text of the objects `text` refers to, `depth` levels down, at most `limit` of them."""
    seen, blob, todo = set(), text, [text]
    for _ in range(depth):
        nxt = []
        for t in todo:
            for m in re.finditer(r"(\d+) 0 R", t):
                x = int(m.group(1))
                if x in seen or len(seen) >= limit or not 0 < x < doc.xref_length():
                    continue
                seen.add(x)
                nxt.append(doc.xref_object(x, compressed=True))
        blob += "".join(nxt)
        todo = nxt
    return blob


def page_class(page):
    try:
        doc = page.parent
        raw = page.read_contents() or b""
        res = _reachable(doc, doc.xref_object(page.xref, compressed=True), depth=3)
        if ((re.search(r"/SMask\s*\d", res) or re.search(r"/BM\s*/(?!Normal|Compatible)", res)
             or re.search(r"/S\s*/Transparency", res) or re.search(r"/[Cc][Aa]\s*0?\.\d", res))):
            return "transparency"
        if b" sh" in raw or "/Shading" in res or "/Pattern" in res:
            return "shading"
        if page.get_image_info():
            return "image"
        if page.get_text("text").strip():
            return "text"
    except Exception:  # noqa: BLE001 - a peer's failure only loses the hint
        pass
    return "vector"


def font_kinds(page):
    kinds = set()
    try:
        for _xref, ext, ftype, base, _name, _enc in page.get_fonts(full=False):
            base = base.split("+", 1)[-1]
            if ftype == "Type3":
                kinds.add("Type 3")
            elif ftype == "Type0":
                kinds.add("CID TrueType" if ext == "ttf" else "CID CFF")
            elif ext == "n/a" and base in STD14:
                kinds.add("standard 14")
            elif ftype == "TrueType":
                kinds.add("TrueType")
            elif ext == "cff":
                kinds.add("CFF")
            elif ftype in ("Type1", "MMType1"):
                kinds.add("Type 1")
    except Exception:  # noqa: BLE001
        pass
    return kinds or {"no font"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--child")
    ap.add_argument("--what", default="render", choices=["render", "text"])
    ap.add_argument("--set", default="bench", choices=["bench", "corpus3"])
    ap.add_argument("--corpus", default=os.environ.get("TARNWICK_CORPUS", ROOT.parent / "shared" / "corpus"))
    ap.add_argument("--out")
    ap.add_argument("--timeout", type=float, default=60, help="seconds a file may take")
    ap.add_argument("--match", help="only files whose corpus-relative path matches this regex")
    ap.add_argument("--exclude", help="leave out files whose corpus-relative path matches this "
                    "regex (say so beside the figures: the peaks then omit those files)")
    args = ap.parse_args()
    corpus = pathlib.Path(args.corpus)
    pw = passwords(corpus)
    if args.child:
        child(args.child, args.what, pw)
        return
    out_path = args.out or str(ROOT / "build" / f"first_{args.what}_{args.set}.tsv")
    env = dict(os.environ, OMP_NUM_THREADS="1")

    def start(e):
        return subprocess.Popen(
            [sys.executable, __file__, "--child", e, "--what", args.what, "--corpus", str(corpus)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)

    procs = {e: start(e) for e in ("tarnwick", "mupdf")}
    rss_gone = {"tarnwick": 0.0, "mupdf": 0.0}
    skipped = []
    import fitz
    fitz.TOOLS.mupdf_display_errors(False)
    rows = []
    jobs = page_set(corpus, args.set)
    if args.match:
        jobs = [j for j in jobs if re.search(args.match, os.path.relpath(j[0], corpus))]
    if args.exclude:
        jobs = [j for j in jobs if not re.search(args.exclude, os.path.relpath(j[0], corpus))]
    for n, (path, pages) in enumerate(jobs):
        got = {}
        order = ("tarnwick", "mupdf") if n % 2 == 0 else ("mupdf", "tarnwick")
        for e in order:
            procs[e].stdin.write(json.dumps([path, pages]) + "\n")
            procs[e].stdin.flush()
            ready, _, _ = select.select([procs[e].stdout], [], [], args.timeout)
            line = procs[e].stdout.readline() if ready else ""
            if not line:
                # A file one engine cannot finish in time counts for neither.
                skipped.append(f"{os.path.relpath(path, corpus)} ({e})")
                rss_gone[e] = max(rss_gone[e], child_rss(procs[e].pid))
                procs[e].kill()
                procs[e].wait()
                procs[e] = start(e)
                got[e] = {}
                continue
            got[e] = {r[0]: r for r in json.loads(line)}
        try:
            doc = fitz.open(path)
            if doc.needs_pass:
                doc.authenticate(pw.get(path, ""))
        except Exception:  # noqa: BLE001
            continue
        for p, a in got["tarnwick"].items():
            b = got["mupdf"].get(p)
            if b is None or a[3] < 0 or b[3] < 0:
                continue
            try:
                page = doc[p - 1]
                kinds = [page_class(page)] if args.what == "render" else sorted(font_kinds(page))
            except Exception:  # noqa: BLE001
                kinds = ["vector"]
            rows.append((os.path.relpath(path, corpus), p, ",".join(kinds), a[1], a[2], b[1], b[2]))
    rss = {}
    for e, proc in procs.items():
        proc.stdin.close()
        rss[e] = json.loads(proc.stdout.readline())["rss_kb"] / 1024
        proc.wait()
    with open(out_path, "w") as f:
        f.write("file\tpage\tkind\ttarnwick_cpu_ms\ttarnwick_wall_ms\tpymupdf_cpu_ms\tpymupdf_wall_ms\n")
        for r in rows:
            f.write(f"{r[0]}\t{r[1]}\t{r[2]}\t" + "\t".join(f"{v * 1e3:.2f}" for v in r[3:]) + "\n")

    groups = {}
    for r in rows:
        for k in r[2].split(","):
            groups.setdefault(k, []).append(r)
    print(f"{args.what}, set {args.set}: {len(rows)} pages in both engines, files alternated"
          + (f"; files matching {args.exclude!r} left out" if args.exclude else ""))
    print("| pages | count | tarnwick CPU ms | PyMuPDF CPU ms | ratio (CPU) | ratio (wall) |")
    print("|---|---|---|---|---|---|")
    for name, rs in sorted(groups.items()) + [("**all**", rows)]:
        ta, tw, ma, mw = (sum(r[i] for r in rs) for i in (3, 4, 5, 6))
        print(f"| {name} | {len(rs)} | {ta * 1e3:.0f} | {ma * 1e3:.0f} | {ma / ta:.2f} | {mw / tw:.2f} |")
    if skipped:
        print(f"\nfiles given up after {args.timeout:.0f} s: {', '.join(skipped)}; peak RSS of "
              f"the children stopped (not in the figures below): tarnwick "
              f"{rss_gone['tarnwick']:.0f} MiB, PyMuPDF {rss_gone['mupdf']:.0f} MiB")
    print(f"\npeak RSS: tarnwick {rss['tarnwick']:.0f} MiB, PyMuPDF {rss['mupdf']:.0f} MiB; "
          f"per page in {out_path}")
    worst = sorted((r for r in rows if max(r[3], r[5]) > 0.002), key=lambda r: r[5] / max(r[3], 1e-6))[:10]
    print("\nten worst pages over 2 ms (CPU ms tarnwick / PyMuPDF):")
    for r in worst:
        print(f"  {r[0]} p{r[1]} [{r[2]}]: {r[3] * 1e3:.1f} / {r[5] * 1e3:.1f}")


if __name__ == "__main__":
    main()
