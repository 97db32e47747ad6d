"""Merging every corpus file with a small form and a file of named destinations: qpdf --check of each output no worse than its inputs', fields and links kept, and time and size against `qpdf --empty --pages` in the same run.

For each file of ../shared/corpus/index.tsv, in one process: merge_pdfs([file,
form, dests]) (timed in-process), then `qpdf --empty --pages file form dests
--` (timed as a process; the table also gives the cost of starting qpdf on
nothing, for comparison). Each output goes through `qpdf --check`, whose
outcome (clean, warnings, errors) must be no worse than the worst of the
three inputs'. The merged form must list the form's six fields (renamed where
the file already had the names), and the links of the destinations file must
lead to its own pages (read with pikepdf); outputs with fewer pages than
qpdf's are listed. Files that need a password, or that either side refuses,
are counted apart.

Files with layers (a catalog /OCProperties) are also merged after the form,
merge_pdfs([form, file]), and each of their pages must extract (pdftotext)
and render (pdftoppm, 24 dpi) as in the file itself: a layer hidden there
stays hidden.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/merge/forms_corpus.py [LIMIT]
"""

import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

root = pathlib.Path(__file__).resolve().parents[2]
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
sys.path.insert(0, str(root / "tests" / "python"))

import pikepdf  # noqa: E402
import tarnwick  # noqa: E402
from pdfgen import form_pdf, write_pdf  # noqa: E402

SEVERITY = {0: 0, 3: 1, 2: 2}  # qpdf --check: clean, warnings, errors


def dests_pdf():
    """Three pages; named destinations p1..p3 (a name tree and a /Dests
    dictionary); page 1 links to page 3 by each kind of name."""
    objs = ["<< /Type /Catalog /Pages 2 0 R /Names << /Dests 6 0 R >> /Dests 7 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [8 0 R 9 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"]
    objs.append("<< /Names [(p1) [3 0 R /Fit] (p2) [4 0 R /Fit] (p3) [5 0 R /Fit]] >>")
    objs.append("<< /p3 [5 0 R /XYZ 0 200 0] >>")
    objs.append("<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /A << /S /GoTo /D (p3) >> >>")
    objs.append("<< /Type /Annot /Subtype /Link /Rect [60 0 110 50] /Dest /p3 >>")
    return write_pdf(objs, 1)


def check(path, password=None):
    pw = [f"--password={password}"] if password else []
    r = subprocess.run(["qpdf", *pw, "--check", str(path)], capture_output=True, timeout=300)
    return SEVERITY.get(r.returncode, 2)


def npages(path):
    r = subprocess.run(["qpdf", "--show-npages", str(path)], capture_output=True, timeout=300)
    return int(r.stdout) if r.returncode in (0, 3) and r.stdout.strip() else 0


def qpdf_merge(inputs, out):
    t0 = time.perf_counter()
    r = subprocess.run(["qpdf", "--empty", "--pages", *map(str, inputs), "--", str(out)],
                       capture_output=True, timeout=300)
    return time.perf_counter() - t0, r.returncode in (0, 3)


def links_kept(out):
    """The destinations file's two links lead to its own third page (the
    output's last five pages are the form's two and its three); None when
    pikepdf cannot read the page list (a page tree damaged in the input), or
    the base has no page tree to hang pages on (they are then dropped)."""
    try:
        with pikepdf.open(out) as pdf:
            pages = [p.obj for p in pdf.pages]
            if len(pages) < 5 or any(p is None for p in pages[-5:]):
                return None
            target = pages[-1].objgen
            for annot in pages[-3].get("/Annots", []):
                d = annot.get("/Dest") or annot.A.D
                if not isinstance(d, pikepdf.Array) or d[0].objgen != target:
                    return False
    except (pikepdf.PdfError, ValueError):  # ValueError: object numbers past 2^31
        return None
    return True


def has_layers(path):
    try:
        with pikepdf.open(path) as pdf:
            return "/OCProperties" in pdf.Root
    except (pikepdf.PdfError, pikepdf.PasswordError, ValueError):
        return False


def page_look(path, n):
    """pdftotext's text and pdftoppm's render (24 dpi) of page n."""
    def out(*args):
        return subprocess.run([*args, "-f", str(n), "-l", str(n), str(path)],
                              capture_output=True, timeout=300).stdout
    return out("pdftotext", "-q", "-layout"), out("pdftoppm", "-q", "-r", "24")


def layers_kept(form, src, out):
    """The pages of `src`, merged after the two-page `form`, look as in `src`;
    None when the merge is refused."""
    try:
        tarnwick.merge_pdfs([str(form), str(src)], str(out))
    except (RuntimeError, OSError):
        return None
    return all(page_look(out, n + 2) == page_look(src, n) for n in range(1, npages(src) + 1))


def main():
    limit = int(sys.argv[1]) if len(sys.argv) > 1 else None
    files = [line.split("\t")[0] for line in (corpus / "index.tsv").read_text().splitlines()[1:]]
    files = files[:limit]
    tmp = pathlib.Path(tempfile.mkdtemp())
    form, dests = tmp / "form.pdf", tmp / "dests.pdf"
    form.write_bytes(form_pdf("F", "Helvetica"))
    dests.write_bytes(dests_pdf())
    fixture_severity = max(check(form), check(dests))
    start = [qpdf_merge([form], tmp / "warm.pdf")[0] for _ in range(5)]
    counts = dict(merged=0, password=0, ours_refused=0, qpdf_refused=0, worse=0,
                  fields_lost=0, links_lost=0, fewer_pages_than_qpdf=0,
                  unjudged=0, layered=0, layers_differ=0)
    worse, lost = [], []
    ours_t, qpdf_t, ours_size, qpdf_size = [], [], 0, 0
    for name in files:
        src = corpus / name
        try:
            tarnwick.Document(str(src))
        except PermissionError:
            counts["password"] += 1
            continue
        except Exception:  # noqa: BLE001 - the read side refuses it; the merge may not
            pass
        ours, theirs = tmp / "ours.pdf", tmp / "qpdf.pdf"
        t0 = time.perf_counter()
        try:
            tarnwick.merge_pdfs([str(src), str(form), str(dests)], str(ours))
            ok = True
        except (RuntimeError, OSError):
            ok = False
        t_ours = time.perf_counter() - t0
        t_qpdf, qpdf_ok = qpdf_merge([src, form, dests], theirs)
        if not qpdf_ok:
            counts["qpdf_refused"] += 1
        if has_layers(src):
            kept = layers_kept(form, src, tmp / "layers.pdf")
            counts["layered"] += kept is not None
            if kept is False:
                counts["layers_differ"] += 1
                lost.append(("layers differ after a form", name))
        if not ok:
            counts["ours_refused"] += 1
            continue
        counts["merged"] += 1
        if qpdf_ok:
            ours_t.append(t_ours)
            qpdf_t.append(t_qpdf)
            ours_size += ours.stat().st_size
            qpdf_size += theirs.stat().st_size
        if check(ours) > max(check(src), fixture_severity):
            counts["worse"] += 1
            worse.append(name)
        if qpdf_ok and npages(ours) < npages(theirs):
            counts["fewer_pages_than_qpdf"] += 1
            lost.append(("fewer pages than qpdf's", name))
        kept = links_kept(ours)
        if kept is None:
            counts["unjudged"] += 1
            lost.append(("not judged (pikepdf reads no five added pages)", name))
            continue
        if not kept:
            counts["links_lost"] += 1
            lost.append(("links lost", name))
        fields = [f.name for f in tarnwick.Document(str(ours)).get_form_fields()]
        if len(fields) < 6 or len(set(fields)) != len(set(fields[:-6])) + 5:
            counts["fields_lost"] += 1
            lost.append(("fields lost", name))
    print(f"corpus files: {len(files)}; " + ", ".join(f"{k} {v}" for k, v in counts.items()))
    for name in worse:
        print("  qpdf --check worse than inputs:", name)
    for what, name in lost:
        print(f"  {what}: {name}")
    n = len(ours_t)
    print(f"\nmerged by both: {n} files")
    print("| | total s | median ms | output MiB |")
    print("|---|---|---|---|")
    print(f"| tarnwick merge_pdfs | {sum(ours_t):.2f} | {statistics.median(ours_t) * 1e3:.1f} | "
          f"{ours_size / 2**20:.1f} |")
    print(f"| qpdf --empty --pages | {sum(qpdf_t):.2f} | {statistics.median(qpdf_t) * 1e3:.1f} | "
          f"{qpdf_size / 2**20:.1f} |")
    print(f"| ratio qpdf / tarnwick | {sum(qpdf_t) / sum(ours_t):.2f} | "
          f"{statistics.median(qpdf_t) / statistics.median(ours_t):.2f} | "
          f"{qpdf_size / ours_size:.2f} |")
    print(f"(qpdf start-up on one small file: median {statistics.median(start) * 1e3:.1f} ms)")
    failed = ("worse", "fields_lost", "links_lost", "layers_differ")
    return 1 if any(counts[k] for k in failed) else 0


if __name__ == "__main__":
    sys.exit(main())
