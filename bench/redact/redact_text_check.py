#!/usr/bin/env python3
"""redact_text checked by independent tools, beside PyMuPDF's redaction (not a timing benchmark).

For each (file, term): Document.redact_text(term) on all pages, save, then
  leak: the term in the saved file's raw bytes or in a
        qpdf --qdf --object-streams=disable dump (literal, hexadecimal or
        UTF-16), in pdftotext's text, or in PyMuPDF's page text, annotation
        info, widget values or metadata;
  qpdf --check passes;
  words kept: of the original words (pdftotext -bbox) that do not contain the
        term and meet no PyMuPDF search_for rectangle of it, the share whose
        boxes render the same (pdftoppm, 72 dpi, mean grey difference under 4),
        for redact_text and for PyMuPDF's search_for + add_redact_annot +
        apply_redactions of the same term.
Each redaction runs in a process of its own with a time limit.

Sets: `fixtures` (ghostscript, cairo and img2pdf pages, the repository's text
fixtures, BENCH.txt files: six chosen words each), `corpus` (one frequent word
in every unencrypted corpus file). Files are cut to their first MAX pages.

Usage: PYTHONPATH= /usr/bin/python3 bench/redact/redact_text_check.py fixtures|corpus [max pages] [jobs]
"""
import collections
import concurrent.futures
import json
import os
import pathlib
import re
import shutil
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parents[2]
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
SET = sys.argv[1] if len(sys.argv) > 1 else "fixtures"
MAX_PAGES = int(sys.argv[2]) if len(sys.argv) > 2 else 4
JOBS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
sys.argv = sys.argv[:1] + [str(MAX_PAGES)]
sys.path.insert(0, str(root / "bench" / "redact"))
sys.path.insert(0, str(root / "bench"))
import common  # noqa: E402
import redact_areas as ra  # noqa: E402  fixtures, rendering and word boxes

FIXTURE_DIR = tempfile.TemporaryDirectory()
ENV = dict(os.environ, PYTHONPATH=os.environ.get("TARNWICK_PACKAGE", str(root / "build" / "python")))

OURS = pathlib.Path(__file__).resolve().parent / "tarnwick_redact.py"
PEER = pathlib.Path(__file__).resolve().parent / "pymupdf_redact.py"
run = common.run


def pymupdf_texts(path, term):
    # Debian's PyMuPDF 1.21 fails on the annotation objects it returns, so
    # annotation texts and field values are read with pikepdf.
    code = f"""
import fitz, json, pikepdf
doc = fitz.open({str(path)!r})
hits = []
for i, page in enumerate(doc):
    if {term!r} in page.get_text():
        hits.append(f"p{{i + 1}} text")
for k, v in (doc.metadata or {{}}).items():
    if isinstance(v, str) and {term!r} in v:
        hits.append(f"metadata {{k}}")
pdf = pikepdf.open({str(path)!r})
for i, page in enumerate(pdf.pages):
    for a in page.obj.get("/Annots", []):
        f = a
        for _ in range(32):
            for k in ("/Contents", "/T", "/RC", "/V", "/DV", "/TU"):
                v = f.get(k)
                try:
                    v = str(v) if v is not None else ""
                except Exception:
                    v = ""
                if {term!r} in v:
                    hits.append(f"p{{i + 1}} annotation {{k}}")
            if "/Parent" not in f:
                break
            f = f.Parent
print(json.dumps(hits))
"""
    r = run([sys.executable, "-c", code], text=True, timeout=120)
    try:
        return json.loads(r.stdout.strip().splitlines()[-1])
    except Exception:  # noqa: BLE001
        return [f"PyMuPDF cannot read: {r.stderr.strip()[-80:]}"]


def dump_hits(path, term):
    hits = []
    raw = path.read_bytes()
    dump = run(["qpdf", "--qdf", "--object-streams=disable", str(path), "-"]).stdout
    # qpdf's own comment lines ("%% Original object ID") are not the file's.
    dump = b"\n".join(line for line in dump.split(b"\n") if not line.startswith(b"%%"))
    b = term.encode()
    u = term.encode("utf-16-be")
    forms = {"literal": b, "hex": b.hex().encode(), "HEX": b.hex().upper().encode(),
             "utf16": u, "utf16 hex": u.hex().upper().encode(), "utf16 hex lower": u.hex().encode()}
    for kind, f in forms.items():
        if f in raw:
            hits.append(f"raw {kind}")
        if f in dump:
            # Which object holds it: the last "%% Original object" comment before it.
            at = dump.find(f)
            ctx = dump[max(0, at - 40):at + len(f) + 10].decode("latin-1").replace("\n", " ")
            hits.append(f"dump {kind}: {ctx!r}")
    return hits


def words_kept(orig, ours, theirs, term, tmp, totals):
    import fitz
    doc = fitz.open(orig)
    for pno in range(doc.page_count):
        page = doc.load_page(pno)
        rects = [fitz.Rect(r) for r in page.search_for(term)]
        o = ra.render(orig, pno, tmp / "orig")
        a = ra.render(ours, pno, tmp / "ours") if ours else None
        b = ra.render(theirs, pno, tmp / "theirs") if theirs else None
        if o is None:
            continue
        for box in ra.pdftotext_words(orig, pno):
            if any(ra.meets(box, r) for r in rects):
                continue
            totals["words"] += 1
            totals["kept_ours"] += bool(a) and ra.box_unchanged(o, a, box)
            totals["kept_theirs"] += bool(b) and ra.box_unchanged(o, b, box)


def check(name, source, term, work):
    tmp = pathlib.Path(tempfile.mkdtemp(dir=work))
    try:
        return check_in(name, source, term, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def check_in(name, source, term, tmp):
    totals = collections.Counter()
    path = tmp / "in.pdf"
    cut = run(["qpdf", str(source), "--pages", ".", f"1-{MAX_PAGES}", "--", str(path)])
    if cut.returncode not in (0, 3):
        cut = run(["qpdf", str(source), "--pages", ".", "1-z", "--", str(path)])
    if cut.returncode not in (0, 3):
        return name, term, "skipped (qpdf cannot cut it)", totals
    out = tmp / "ours.pdf"
    theirs = tmp / "theirs.pdf"
    r = run([sys.executable, str(OURS), str(path), str(out), term], text=True, env=ENV)
    line = (r.stdout.strip().splitlines() or [f"crashed ({r.returncode}): {r.stderr.strip()[-200:]}"])[-1]
    t = run([sys.executable, str(PEER), str(path), str(theirs), term], text=True)
    theirs_ok = t.returncode == 0 and theirs.exists()
    if not line.startswith("ok"):
        totals["refused" if line.startswith("refused") else "crashed"] += 1
        return name, term, line, totals
    matches = int(line.split()[1])
    totals["files"] += 1
    totals["matches"] += matches
    if matches == 0:
        totals["not_found"] += 1
    problems = []
    qc = run(["qpdf", "--check", str(out)], text=True)
    if qc.returncode not in (0, 3):
        problems.append(f"qpdf --check exit {qc.returncode}")
    if matches:
        text = run(["pdftotext", str(out), "-"], text=True).stdout
        if term in text:
            problems.append("pdftotext finds it")
        problems += pymupdf_texts(out, term)
        problems += dump_hits(out, term)
        if theirs_ok:
            words_kept(path, out, theirs, term, tmp, totals)
        else:
            totals["theirs_failed"] += 1
    if problems:
        totals["leaking"] += 1
    else:
        totals["clean"] += 1
    return name, term, line + (": clean" if not problems else ": " + "; ".join(problems[:5])), totals


def frequent_word(path):
    r = run(["pdftotext", "-l", str(MAX_PAGES), str(path), "-"], text=True, timeout=60)
    words = collections.Counter(w for w in re.findall(r"[A-Za-z]{5,}", r.stdout or ""))
    return words.most_common(1)[0][0] if words else None


def jobs():
    if SET == "fixtures":
        tmp = pathlib.Path(FIXTURE_DIR.name)
        import fitz
        for name, path in ra.inputs(tmp):
            try:
                doc = fitz.open(path)
            except Exception:  # noqa: BLE001
                continue
            if doc.needs_pass:
                continue
            for w in ra.choose_words(doc):
                yield name, path, w
    else:
        for path in sorted(corpus.rglob("*.pdf")):
            if "passwords" in str(path):
                continue
            w = frequent_word(path)
            if w:
                yield str(path.relative_to(corpus)), path, w


def main():
    totals = collections.Counter()
    with tempfile.TemporaryDirectory() as work, \
            concurrent.futures.ProcessPoolExecutor(JOBS) as pool:
        futures = [pool.submit(check, n, p, w, work) for n, p, w in jobs()]
        for f in concurrent.futures.as_completed(futures):
            name, term, status, t = f.result()
            totals.update(t)
            print(f"{name} [{term}]: {status}", flush=True)
    w = max(totals["words"], 1)
    print(f"\nruns {totals['files'] + totals['refused'] + totals['crashed']}: redacted {totals['files']} "
          f"(term not found {totals['not_found']}), refused {totals['refused']}, crashed {totals['crashed']}; "
          f"matches {totals['matches']}; clean {totals['clean']}, leaking {totals['leaking']}")
    print(f"words kept (not the term, outside its rectangles) {totals['words']}: tarnwick "
          f"{100 * totals['kept_ours'] / w:.1f}%, PyMuPDF {100 * totals['kept_theirs'] / w:.1f}% "
          f"(files where PyMuPDF's redaction failed, not compared: {totals['theirs_failed']})")


if __name__ == "__main__":
    main()
