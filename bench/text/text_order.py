"""Reading order of plain text against pdftotext and PyMuPDF, file by file over the corpus.

Reading order of tarnwick's plain text against peer extractors: for every
corpus file with text, the similarity ratio (difflib on the word sequence) of
our text against pdftotext's and against PyMuPDF's get_text(), next to the
ratio between those two. Word order counts, so columns read in the wrong order
or interleaved lower the ratio; spacing and line breaks do not.

    /usr/bin/python3 bench/text/text_order.py [--corpus DIR] [--pages N] [--jobs N]
        [--out build/text_order.tsv] [--only SUBSTRING]

Needs build/bench/text_pages, pdftotext and python3-fitz. Prints a summary and
the files whose ratio is clearly below the peers' own (by more than --margin).
"""

import argparse
import concurrent.futures as cf
import difflib
import os
import pathlib
import sys

try:
    import fitz
except ImportError:
    print("python3-fitz not installed: skipped")
    sys.exit(0)

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
TOOL = ROOT / "build" / "bench" / "text_pages"  # --tool picks another build of it
MAX_WORDS = 4000  # per file and engine: difflib is quadratic in the worst case


def passwords(corpus):
    out = {}
    for table in corpus.glob("*/passwords.tsv"):
        for line in table.read_text().splitlines()[1:]:
            cols = line.split("\t")
            if len(cols) == 2:
                out[f"{table.parent.name}/{cols[0]}"] = cols[1]
    return out


def words(text):
    return text.split()[:MAX_WORDS]


def ours(path, password, pages):
    return common.output([str(TOOL), str(path), "--password", password, "--last", str(pages)])


def poppler(path, password, pages):
    cmd = ["pdftotext", "-q", "-l", str(pages), "-enc", "UTF-8"]
    if password:
        cmd += ["-upw", password]
    return common.output(cmd + [str(path), "-"])


MUPDF = """
import sys, fitz
doc = fitz.open(sys.argv[1])
if doc.needs_pass:
    doc.authenticate(sys.argv[2])
sys.stdout.write("\\f".join(doc[i].get_text() for i in range(min(int(sys.argv[3]), doc.page_count))))
"""


def mupdf(path, password, pages):
    # In a process of its own: some files take the library minutes.
    return common.output([sys.executable, "-c", MUPDF, str(path), password, str(pages)])


def ratio(a, b):
    if a is None or b is None:
        return None
    if not a and not b:
        return 1.0
    return difflib.SequenceMatcher(None, a, b, autojunk=False).ratio()


def compare(job):
    rel, path, password, pages = job
    t = {k: f(path, password, pages) for k, f in
         (("ours", ours), ("poppler", poppler), ("mupdf", mupdf))}
    w = {k: None if v is None else words(v) for k, v in t.items()}
    return rel, len(w["poppler"] or []), ratio(w["ours"], w["poppler"]), \
        ratio(w["ours"], w["mupdf"]), ratio(w["poppler"], w["mupdf"])


def fmt(v):
    return "-" if v is None else f"{v:.3f}"


def main():
    global TOOL
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", default=os.environ.get("TARNWICK_CORPUS",
                                                        ROOT.parent / "shared" / "corpus"))
    ap.add_argument("--pages", type=int, default=10, help="first N pages of each file")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--margin", type=float, default=0.1)
    ap.add_argument("--min-words", type=int, default=5, help="files with text: pdftotext words")
    ap.add_argument("--only", default="")
    ap.add_argument("--tool", default=str(TOOL))
    ap.add_argument("--out", default=str(ROOT / "build" / "text_order.tsv"))
    args = ap.parse_args()
    corpus = pathlib.Path(args.corpus)
    TOOL = pathlib.Path(args.tool)
    if not TOOL.exists():
        print(f"{TOOL} not built: skipped")
        return
    pw = passwords(corpus)
    jobs = [(str(p.relative_to(corpus)), p, pw.get(str(p.relative_to(corpus)), ""), args.pages)
            for p in sorted(corpus.rglob("*.pdf")) if args.only in str(p)]
    rows = []
    with cf.ThreadPoolExecutor(args.jobs) as ex:
        for row in ex.map(compare, jobs):
            rows.append(row)
    with open(args.out, "w") as f:
        f.write("file\twords\tours_poppler\tours_mupdf\tpoppler_mupdf\n")
        for rel, n, a, b, c in rows:
            f.write(f"{rel}\t{n}\t{fmt(a)}\t{fmt(b)}\t{fmt(c)}\n")

    # Files with text: pdftotext finds some words and all three ran.
    text = [r for r in rows if r[1] >= args.min_words and None not in r[2:]]
    best = [max(r[2], r[3]) for r in text]
    peers = [r[4] for r in text]
    mean = lambda v: sum(v) / len(v) if v else 0.0
    print(f"{len(rows)} files, {len(text)} with text compared (first {args.pages} pages, "
          f"at most {MAX_WORDS} words)")
    print(f"mean ratio ours/pdftotext {mean([r[2] for r in text]):.3f}, "
          f"ours/PyMuPDF {mean([r[3] for r in text]):.3f}, "
          f"pdftotext/PyMuPDF {mean(peers):.3f}")
    print(f"ours (better of the two) within the peers' ratio - {args.margin}: "
          f"{sum(b >= p - args.margin for b, p in zip(best, peers))} of {len(text)}")
    low = sorted((r for r, b in zip(text, best) if b < r[4] - args.margin),
                 key=lambda r: max(r[2], r[3]) - r[4])
    if low:
        print("clearly lower (file, words, ours/pdftotext, ours/PyMuPDF, pdftotext/PyMuPDF):")
        for rel, n, a, b, c in low:
            print(f"  {rel}\t{n}\t{fmt(a)}\t{fmt(b)}\t{fmt(c)}")
    failed = [r[0] for r in rows if r[2] is None and r[4] is not None and r[1] >= args.min_words]
    if failed:
        print(f"ours gave no text where both peers did: {', '.join(failed)}")


if __name__ == "__main__":
    main()
