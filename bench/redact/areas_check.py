#!/usr/bin/env python3
"""What redact_text changes besides its term, page by page over the corpus, beside PyMuPDF.

`pages` mode: for each page of each unencrypted corpus file (the first MAX
pages), cut out alone (qpdf --empty --pages), the word of that page (five
letters or more) that occurs most often there is redacted by
Document.redact_text(word) and by pymupdf_redact.py (search_for + add_redact_annot + apply_redactions with
images=PDF_REDACT_IMAGE_PIXELS (Debian's PyMuPDF 1.21.1: its public
add_redact_annot fails on the object it returns, so the underlying
_add_redact_annot and _apply_redactions carry the same calls)). For every page
on which redact_text succeeds:
  pixels: the page rendered by pdftoppm at 72 dpi before and after; a pixel
          changes when a channel moves by more than 16; the share of the page's
          pixels that change outside the term's boxes (PyMuPDF's search_for on
          the original page, widened by 2 pt), for both engines;
  text:   of the words pdftotext extracts from the page that do not contain
          the term, the share it still extracts afterwards, for both engines;
  gone:   the term in pdftotext's page text, PyMuPDF's page text, or a
          qpdf dump of the page alone, read as truth_oracles reads it;
  check:  qpdf --check passes (exit 0 or 3).
`files` mode: one frequent word of each unencrypted file redacted on every
page, with the package at PACKAGE (default build/python); prints each
file's outcome as JSON lines for areas_summary.py.

PACKAGE may name several builds as LABEL=PATH,LABEL=PATH (pages mode): each
page's cut, renders of the original, PyMuPDF's redaction and boxes are then
made once, and each build gets a line of its own with "build": LABEL.

Usage: PYTHONPATH= /usr/bin/python3 bench/redact/areas_check.py pages|files
           [max pages] [jobs] [package] > out.jsonl
"""
import collections
import concurrent.futures
import functools
import json
import os
import pathlib
import shutil
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parent.parent.parent
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
MODE = sys.argv[1] if len(sys.argv) > 1 else "pages"
MAX_PAGES = int(sys.argv[2]) if len(sys.argv) > 2 else 20
JOBS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
PACKAGE = sys.argv[4] if len(sys.argv) > 4 else str(root / "build" / "python")
BUILDS = [tuple(p.split("=", 1)) if "=" in p else (None, p) for p in PACKAGE.split(",")]
ENV = dict(os.environ, PYTHONPATH=BUILDS[0][1])
sys.path.insert(0, str(root / "bench"))
import common  # noqa: E402
sys.path.insert(0, str(root / "bench" / "redact"))
import truth_oracles  # noqa: E402

OURS = """
import sys, tarnwick
d = tarnwick.Document(sys.argv[1])
page = int(sys.argv[4]) if len(sys.argv) > 4 else None
try:
    r = d.redact_text(sys.argv[3], page=page)
except RuntimeError as e:
    print("refused:", e); sys.exit(0)
d.save(sys.argv[2])
print("ok", r.matches_found, r.areas_redacted, r.pages_affected)
"""

PEER = pathlib.Path(__file__).resolve().parent / "pymupdf_redact.py"
run = functools.partial(common.run, timeout=120)


def files():
    out = []
    for line in (corpus / "index.tsv").read_text().splitlines()[1:]:
        path, _size, _sha, tags = (line.split("\t") + [""] * 4)[:4]
        if "encrypt" not in tags.split(","):
            out.append(corpus / path)
    return out


def render(path, pno, stem):
    r = run(["pdftoppm", "-r", "72", "-f", str(pno + 1), "-l", str(pno + 1), "-singlefile", str(path),
             str(stem)])
    p = pathlib.Path(str(stem) + ".ppm")
    if r.returncode != 0 or not p.exists():
        return None
    import numpy as np
    data = p.read_bytes()
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(parts[4][: w * h * 3], dtype=np.uint8).reshape(h, w, 3)


def changed_outside(a, b, boxes):
    import numpy as np
    if a is None or b is None or a.shape != b.shape:
        return None
    diff = np.abs(a.astype(np.int16) - b.astype(np.int16)).max(axis=2) > 16
    mask = np.zeros(diff.shape, dtype=bool)
    h, w = diff.shape
    for x0, y0, x1, y1 in boxes:
        c0, r0 = max(0, int(x0 - 2)), max(0, int(y0 - 2))
        c1, r1 = min(w, int(x1 + 3)), min(h, int(y1 + 3))
        if c1 > c0 and r1 > r0:
            mask[r0:r1, c0:c1] = True
    return float((diff & ~mask).sum()) / diff.size


def page_words(path, pno):
    r = run(["pdftotext", "-f", str(pno + 1), "-l", str(pno + 1), "-enc", "UTF-8", str(path), "-"],
            text=True)
    return r.stdout.split() if r.returncode == 0 else None


def kept_share(before, after, term):
    if before is None or after is None:
        return None
    others = collections.Counter(w for w in before if term not in w)
    if not others:
        return None
    left = collections.Counter(w for w in after if term not in w)
    return sum(min(n, left[w]) for w, n in others.items()) / sum(others.values()), sum(
        others.values())


def leaks(path, pno, term, tmp):
    hits = []
    words = page_words(path, pno)
    if words is None or any(term in w for w in words):
        # pdftotext joins a word hyphenated at a line's end; its raw order does not.
        raw = run(["pdftotext", "-raw", "-f", str(pno + 1), "-l", str(pno + 1), "-enc", "UTF-8",
                   str(path), "-"], text=True).stdout
        hits.append("pdftotext" if term in raw else "pdftotext, joined across a line break only")
    r = run([sys.executable, "-c",
             "import sys, fitz; d = fitz.open(sys.argv[1]); "
             "print(sys.argv[3] in d[int(sys.argv[2])].get_text())",
             str(path), str(pno), term], text=True, timeout=60)
    if r.stdout.strip() != "False":
        hits.append("PyMuPDF")
    # The page alone, read from a decoded qpdf dump as a reader reads it (text
    # strings, string operands, decoded data; keys and operators are syntax).
    single = tmp / "single.pdf"
    cut = run(["qpdf", "--empty", "--pages", str(path), str(pno + 1), "--", str(single)])
    if cut.returncode not in (0, 3) or truth_oracles.dump_finds(single, term, [0]):
        hits.append("qpdf dump")
    return hits


# Per page of the file (the first MAX), its words of five letters or more
# with their counts, as JSON; PyMuPDF runs in a process of its own.
WORDS = """
import collections, json, re, sys, fitz
doc = fitz.open(sys.argv[1])
out = []
if not doc.needs_pass:
    for pno in range(min(doc.page_count, int(sys.argv[2]))):
        c = collections.Counter(w[4] for w in doc[pno].get_text("words")
                                if re.fullmatch(r"[A-Za-z]{5,}", w[4]))
        out.append(c.most_common())
print(json.dumps(out))
"""

BOXES = """
import json, sys, fitz
doc = fitz.open(sys.argv[1])
page = doc[int(sys.argv[2])]
print(json.dumps([tuple(fitz.Rect(b) * page.rotation_matrix) for b in page.search_for(sys.argv[3])]))
"""


def word_counts(path):
    r = run([sys.executable, "-c", WORDS, str(path), str(MAX_PAGES)], text=True, timeout=120)
    try:
        return json.loads(r.stdout.strip().splitlines()[-1])
    except Exception:  # noqa: BLE001
        return []


def choose_words(path):
    return [(pno, counts[0][0]) for pno, counts in enumerate(word_counts(path)) if counts]


def check_page(source, source_pno, term, work):
    """One record per build (a list)."""
    tmp = pathlib.Path(tempfile.mkdtemp(dir=work))
    try:
        base = {"file": str(source.relative_to(corpus)), "page": source_pno + 1, "term": term}
        recs = [dict(base, **({"build": label} if label else {})) for label, _ in BUILDS]
        path, pno = tmp / "page.pdf", 0
        cut = run(["qpdf", "--empty", "--pages", str(source), str(source_pno + 1), "--", str(path)])
        if cut.returncode not in (0, 3) or not path.exists():
            for rec in recs:
                rec["ours"] = "skipped: qpdf cannot cut the page out"
            return recs
        outs = []
        for rec, (label, package) in zip(recs, BUILDS):
            ours = tmp / f"ours-{label}.pdf"
            r = run([sys.executable, "-c", OURS, str(path), str(ours), term], text=True,
                    env=dict(os.environ, PYTHONPATH=package))
            rec["ours"] = (r.stdout.strip().splitlines() or [f"crashed ({r.returncode})"])[-1]
            if rec["ours"].startswith("ok"):
                outs.append((rec, ours))
        if not outs:
            return recs
        theirs = tmp / "theirs.pdf"
        t = run([sys.executable, str(PEER), str(path), str(theirs), term], text=True)
        theirs_ok = t.returncode == 0 and theirs.exists()
        b = run([sys.executable, "-c", BOXES, str(path), str(pno), term], text=True)
        try:
            boxes = json.loads(b.stdout.strip().splitlines()[-1])
        except Exception:  # noqa: BLE001
            for rec, _ in outs:
                rec["ours"] += " (PyMuPDF cannot search the page)"
            return recs
        before = render(path, pno, tmp / "b")
        words = page_words(path, pno)
        peer = {}
        if theirs_ok:
            peer["pixels_theirs"] = changed_outside(before, render(theirs, pno, tmp / "t"), boxes)
            peer["kept_theirs"] = kept_share(words, page_words(theirs, pno), term)
        for rec, ours in outs:
            rec["boxes"] = len(boxes)
            rec["pixels_ours"] = changed_outside(before, render(ours, pno, tmp / "o"), boxes)
            rec["kept_ours"] = kept_share(words, page_words(ours, pno), term)
            rec.update(peer)
            rec["leaks"] = leaks(ours, pno, term, tmp)
            rec["qpdf_check"] = run(["qpdf", "--check", str(ours)]).returncode
        return recs
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def check_file(path, work):
    rec = {"file": str(path.relative_to(corpus))}
    counts = collections.Counter()
    for page in word_counts(path):
        counts.update(dict(page))
    if not counts:
        rec["ours"] = "no word"
        return rec
    rec["term"] = counts.most_common(1)[0][0]
    tmp = pathlib.Path(tempfile.mkdtemp(dir=work))
    try:
        r = run([sys.executable, "-c", OURS, str(path), str(tmp / "o.pdf"), rec["term"]], text=True,
                env=ENV)
        rec["ours"] = (r.stdout.strip().splitlines() or [f"crashed ({r.returncode})"])[-1]
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return rec


def main():
    work = tempfile.mkdtemp()
    try:
        with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
            if MODE == "files":
                jobs = [pool.submit(check_file, p, work) for p in files()]
            else:
                words = list(pool.map(choose_words, files()))
                jobs = [pool.submit(check_page, p, pno, term, work)
                        for p, ws in zip(files(), words) for pno, term in ws]
            for j in concurrent.futures.as_completed(jobs):
                result = j.result()
                for rec in result if isinstance(result, list) else [result]:
                    print(json.dumps(rec), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
