"""Editing calls on long documents and merges of many inputs, against PyMuPDF and qpdf.

Two loops users write, each in a fresh process per engine and case, in one run:
- 1,000 add_annotation highlights spread over the pages, then save, on generated
  files of 1,000 / 5,000 / 20,000 one-line pages; a second variant whose pages
  keep /Annots as indirect arrays (as many producers write them); a third
  whose pages sit in a balanced tree of 20 kids a node, every object but the
  streams in object streams, with a cross-reference stream (as most producers
  write long files). PyMuPDF runs its add_highlight_annot loop and save on the
  same files.
- merge_pdfs of 400 one-page inputs (a one-field form and a text page in turn)
  against PyMuPDF's insert_pdf loop + save and `qpdf --empty --pages`; the
  merged file of ours is checked to keep every input's field (its value).

With --mixed, the loop that mixes calls instead: per step one set_form_field on
the text field of a page + one add_annotation highlight on that page, 1,000
steps spread over the pages, then save, on generated files with a text field on
every page (1,000 / 5,000 / 20,000 pages); PyMuPDF runs its widget loop
(field_value + update) + add_highlight_annot + save on the same files.

Figures: CPU and wall of the work inside the child (open to saved), and for the
annotation loop those from the open to the end of the first call (which opens
the document for editing, once) and the CPU of one call past the first; qpdf
is timed as its whole process. The
fixtures are made by this script (no corpus needed). The best of ROUNDS runs is
reported. PYTHONPATH chooses the build of the module, as for every script.

    PYTHONPATH=build/python /usr/bin/python3 bench/editing/bench_scale.py
        [--sizes 1000,5000,20000] [--shapes none,indirect,tree-objstm]
        [--calls 1000] [--inputs 400] [--rounds 3] [--keep DIR] [--mixed]
"""

import argparse
import json
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

# A child that imports MODULE, opens PATH (PREAMBLE sets `doc`), runs step(i) on page
# i * n // calls for i below calls (the first call timed alone), saves to OUT
# and prints its figures.
LOOP = r"""
import json, os, sys, time, MODULE
path, out, calls = sys.argv[1], sys.argv[2], int(sys.argv[3])
w0, c0 = time.perf_counter(), time.process_time()
PREAMBLE
n = doc.page_count
def step(i):
    p = i * n // calls
STEP
step(0)
w1, c1 = time.perf_counter(), time.process_time()
for i in range(1, calls):
    step(i)
w2, c2 = time.perf_counter(), time.process_time()
doc.save(out)
w3, c3 = time.perf_counter(), time.process_time()
print(json.dumps({"wall": w3 - w0, "cpu": c3 - c0, "first_cpu": c1 - c0,
                  "first_wall": w1 - w0, "loop_wall": w2 - w1, "loop_cpu": c2 - c1}), flush=True)
# PyMuPDF's exit reports leaked colour spaces on stdout, after the figures.
os._exit(0)
"""


def _loop(module, preamble, step):
    return LOOP.replace("MODULE", module).replace("PREAMBLE", preamble).replace("STEP", step)


OURS_ANNOT = _loop("tarnwick", "doc = tarnwick.Document(path)",
                   '    doc.add_annotation(p, "highlight", (72, 700, 200, 716))')

FITZ_ANNOT = _loop("fitz", "doc = fitz.open(path)",
                   "    doc[p].add_highlight_annot(fitz.Rect(72, 76, 200, 92))")

OURS_MIXED = _loop("tarnwick", "doc = tarnwick.Document(path)",
                   '    assert doc.set_form_field(f"f{p}", f"value {i}")\n'
                   '    doc.add_annotation(p, "highlight", (72, 700, 200, 716))')

# The installed PyMuPDF (1.21) breaks its later page loads once a Widget it
# gave is freed: the loop keeps them.
FITZ_MIXED = _loop("fitz", "doc = fitz.open(path)\nwidgets = []",
                   "    page = doc[p]\n"
                   "    widget = page.first_widget\n"
                   '    widget.field_value = f"value {i}"\n'
                   "    widget.update()\n"
                   "    widgets.append(widget)\n"
                   "    page.add_highlight_annot(fitz.Rect(72, 76, 200, 92))")

OURS_MERGE = r"""
import json, sys, time, tarnwick
out, paths = sys.argv[1], sys.argv[2:]
w0, c0 = time.perf_counter(), time.process_time()
tarnwick.merge_pdfs(paths, out)
print(json.dumps({"wall": time.perf_counter() - w0, "cpu": time.process_time() - c0}))
"""

FITZ_MERGE = r"""
import json, sys, time, fitz
out, paths = sys.argv[1], sys.argv[2:]
w0, c0 = time.perf_counter(), time.process_time()
merged = fitz.open()
for p in paths:
    with fitz.open(p) as src:
        merged.insert_pdf(src)
merged.save(out)
print(json.dumps({"wall": time.perf_counter() - w0, "cpu": time.process_time() - c0}))
"""

FIELDS = r"""
import json, sys, tarnwick
print(json.dumps(sorted(f.value or "" for f in tarnwick.Document(sys.argv[1]).get_form_fields())))
"""


def pdf_bytes(objects, root=1):
    """A classic file of `objects` (bodies, numbered from 1) with its table."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, root, xref)
    return bytes(out)


def stream(data, extra=b""):
    return b"<< /Length %d %s>>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def long_file(pages, indirect_annots):
    """`pages` one-line pages under one node; with `indirect_annots`, each page's
    /Annots an empty array object of its own."""
    per = 3 if indirect_annots else 2
    first = 4
    kids = b" ".join(b"%d 0 R" % (first + i * per) for i in range(pages))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, pages),
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    for i in range(pages):
        n = first + i * per
        annots = b" /Annots %d 0 R" % (n + 2) if indirect_annots else b""
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R%s >>"
                       % (n + 1, annots))
        objects.append(stream(b"BT /F1 12 Tf 72 704 Td (Line of page %d) Tj ET" % (i + 1)))
        if indirect_annots:
            objects.append(b"[]")
    return pdf_bytes(objects)


def long_form_file(pages):
    """`pages` one-line pages under one node, each with a text field of its own
    (f0, f1, ...; a widget without appearance), listed in the catalog's form."""
    first = 4
    page_ids = [first + i * 3 for i in range(pages)]
    kids = b" ".join(b"%d 0 R" % n for n in page_ids)
    fields = b" ".join(b"%d 0 R" % (n + 2) for n in page_ids)
    objects = [b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [%s] "
               b"/DR << /Font << /Helv 3 0 R >> >> /DA (/Helv 12 Tf 0 g) >> >>" % fields,
               b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, pages),
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    for i, n in enumerate(page_ids):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R "
                       b"/Annots [%d 0 R] >>" % (n + 1, n + 2))
        objects.append(stream(b"BT /F1 12 Tf 72 704 Td (Line of page %d) Tj ET" % (i + 1)))
        objects.append(b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (f%d) /V (old) /P %d 0 R "
                       b"/Rect [72 600 272 624] /DA (/Helv 12 Tf 0 g) >>" % (i, n))
    return pdf_bytes(objects)


def tree_objstm_file(pages, fanout=20, per_stream=100):
    """`pages` one-line pages under a balanced tree of at most `fanout` kids a
    node, every object but the streams in Flate object streams of
    `per_stream` members, and a cross-reference stream: the shape most
    producers give long files."""
    import zlib

    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    streams = {}
    number = 4
    level = []  # (object number, pages under it) of the level being built
    for i in range(pages):
        page, content = number, number + 1
        number += 2
        objects[page] = (b"<< /Type /Page /Parent @PARENT@ /MediaBox [0 0 612 792] "
                         b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % content)
        streams[content] = stream(b"BT /F1 12 Tf 72 704 Td (Line of page %d) Tj ET" % (i + 1))
        level.append((page, 1))
    while True:
        top = len(level) <= fanout
        groups = [level] if top else [level[k:k + fanout] for k in range(0, len(level), fanout)]
        up = []
        for group in groups:
            node = 2 if top else number
            if not top:
                number += 1
            for kid, _ in group:
                objects[kid] = objects[kid].replace(b"@PARENT@", b"%d 0 R" % node)
            count = sum(c for _, c in group)
            objects[node] = (b"<< /Type /Pages%s /Kids [%s] /Count %d >>"
                             % (b"" if top else b" /Parent @PARENT@",
                                b" ".join(b"%d 0 R" % k for k, _ in group), count))
            up.append((node, count))
        if top:
            break
        level = up

    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    entries = {0: (0, 0, 65535)}
    for n, body in sorted(streams.items()):
        entries[n] = (1, len(out), 0)
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    members = sorted(objects)
    for k in range(0, len(members), per_stream):
        chunk = members[k:k + per_stream]
        container = number
        number += 1
        header, data = [], bytearray()
        for index, n in enumerate(chunk):
            header.append(b"%d %d" % (n, len(data)))
            data += objects[n] + b"\n"
            entries[n] = (2, container, index)
        head = b" ".join(header) + b"\n"
        packed = zlib.compress(bytes(head + data))
        entries[container] = (1, len(out), 0)
        out += (b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>"
                b"\nstream\n" % (container, len(chunk), len(head), len(packed))
                + packed + b"\nendstream\nendobj\n")
    xref = number
    entries[xref] = (1, len(out), 0)
    size = xref + 1
    table = b"".join(b"%c%s%s" % (t, a.to_bytes(4, "big"), b.to_bytes(2, "big"))
                     for t, a, b in (entries[n] for n in range(size)))
    packed = zlib.compress(table)
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Filter /FlateDecode "
            b"/Length %d >>\nstream\n" % (xref, size, len(packed)) + packed
            + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % entries[xref][1])
    return bytes(out)


def form_file(i):
    """One page holding one text field, the same name in every such input."""
    ap = stream(b"/Tx BMC BT /Helv 12 Tf 2 6 Td (v%d) Tj ET EMC" % i,
                b"/Type /XObject /Subtype /Form /BBox [0 0 200 24] "
                b"/Resources << /Font << /Helv 5 0 R >> >> ")
    return pdf_bytes([
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] "
        b"/DR << /Font << /Helv 5 0 R >> >> /DA (/Helv 12 Tf 0 g) >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] "
        b"/Contents 7 0 R /Resources << /Font << /Helv 5 0 R >> >> >>",
        b"<< /FT /Tx /T (name) /V (v%d) /Type /Annot /Subtype /Widget /P 3 0 R "
        b"/Rect [72 700 272 724] /DA (/Helv 12 Tf 0 g) /AP << /N 6 0 R >> >>" % i,
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        ap,
        stream(b"BT /Helv 12 Tf 72 740 Td (Form input %d) Tj ET" % i),
    ])


def text_file(i):
    return pdf_bytes([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        b"/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream(b"BT /F1 12 Tf 72 700 Td (Text input %d) Tj ET" % i),
    ])


# The long files of the annotation loop: one node over every page, /Annots
# absent ("none") or an array object of each page's own ("indirect"); or a
# balanced tree with its objects in object streams ("tree-objstm").
SHAPES = {
    "none": lambda pages: long_file(pages, False),
    "indirect": lambda pages: long_file(pages, True),
    "tree-objstm": tree_objstm_file,
}


def child(script, *args):
    """The JSON the child prints, or an error text."""
    r = common.run([sys.executable, "-c", script, *map(str, args)], timeout=900, text=True)
    if r.returncode != 0:
        return {"error": (r.stderr or "").strip().splitlines()[-1:] or [f"exit {r.returncode}"]}
    return json.loads(r.stdout.strip().splitlines()[-1])


def process(args):
    """CPU and wall of a whole process (its children's rusage)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    w0 = time.perf_counter()
    r = common.run(args, timeout=900)
    wall = time.perf_counter() - w0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if r.returncode not in (0, 3):  # qpdf: 3 = warnings
        return {"error": r.stderr.decode(errors="replace")[-200:]}
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return {"wall": wall, "cpu": cpu}


def best(runs):
    ok = [r for r in runs if "error" not in r]
    if not ok:
        return runs[0]
    return min(ok, key=lambda r: r["cpu"])


def fmt(r, key="cpu"):
    return "error" if "error" in r else f"{r[key]:.3f}"


def mixed(args, work, peers):
    """The table of the mixed loop (--mixed)."""
    print(f"(set_form_field + add_annotation) x{args.calls} + save, best CPU of {args.rounds} "
          f"(s; per step: ms CPU of each step after the first)")
    print(f"{'pages':>6} {'ours cpu':>9} {'wall':>7} {'per step':>9} "
          f"{'PyMuPDF cpu':>12} {'wall':>7} {'per step':>9} {'ratio':>6}")
    for size in [int(s) for s in args.sizes.split(",")]:
        src = work / f"form-{size}.pdf"
        if not src.exists():
            src.write_bytes(long_form_file(size))
        ours = best([child(OURS_MIXED, src, work / f"ours-{src.name}", args.calls)
                     for _ in range(args.rounds)])
        theirs = best([child(FITZ_MIXED, src, work / f"fitz-{src.name}", args.calls)
                       for _ in range(args.rounds)]) if peers else {"error": "-"}
        per = lambda r: ("-" if "error" in r
                         else f"{r['loop_cpu'] * 1000 / (args.calls - 1):.3f}")
        ratio = ("-" if "error" in ours or "error" in theirs
                 else f"{theirs['cpu'] / ours['cpu']:.2f}")
        print(f"{size:>6} {fmt(ours):>9} {fmt(ours, 'wall'):>7} {per(ours):>9} "
              f"{fmt(theirs):>12} {fmt(theirs, 'wall'):>7} {per(theirs):>9} {ratio:>6}")
        for r in (ours, theirs):
            if "error" in r and r["error"] != "-":
                print("   ", r["error"])
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--sizes", default="1000,5000,20000")
    ap.add_argument("--calls", type=int, default=1000)
    ap.add_argument("--inputs", type=int, default=400)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--shapes", default=",".join(SHAPES),
                    help="long-file shapes of the annotation loop: " + ", ".join(SHAPES))
    ap.add_argument("--keep", help="write the fixtures and outputs here and keep them")
    ap.add_argument("--no-peers", action="store_true", help="time ours alone")
    ap.add_argument("--mixed", action="store_true",
                    help="time the loop of set_form_field + add_annotation steps alone")
    args = ap.parse_args()
    try:
        import fitz  # noqa: F401
        peers = not args.no_peers
    except ImportError:
        print("PyMuPDF not installed: peers left out")
        peers = False

    tmp = tempfile.TemporaryDirectory() if not args.keep else None
    work = pathlib.Path(args.keep or tmp.name)
    work.mkdir(parents=True, exist_ok=True)
    if args.mixed:
        code = mixed(args, work, peers)
        if tmp:
            tmp.cleanup()
        return code

    print(f"add_annotation x{args.calls} + save, best CPU of {args.rounds} "
          f"(s; first: CPU/wall from the open to the end of the first call; "
          f"per call: ms CPU of each call after the first)")
    print(f"{'pages':>6} {'shape':11} {'ours cpu':>9} {'wall':>7} {'first':>11} {'per call':>9} "
          f"{'PyMuPDF cpu':>12} {'wall':>7} {'first':>11} {'per call':>9} {'ratio':>6}")
    for size in [int(s) for s in args.sizes.split(",")]:
        for shape in args.shapes.split(","):
            src = work / f"long-{size}-{shape}.pdf"
            if not src.exists():
                src.write_bytes(SHAPES[shape](size))
            ours = best([child(OURS_ANNOT, src, work / f"ours-{src.name}", args.calls)
                         for _ in range(args.rounds)])
            theirs = best([child(FITZ_ANNOT, src, work / f"fitz-{src.name}", args.calls)
                           for _ in range(args.rounds)]) if peers else {"error": "-"}
            per = lambda r: ("-" if "error" in r
                             else f"{r['loop_cpu'] * 1000 / (args.calls - 1):.3f}")
            ratio = ("-" if "error" in ours or "error" in theirs
                     else f"{theirs['cpu'] / ours['cpu']:.2f}")
            first = lambda r: ("-" if "error" in r
                               else f"{r['first_cpu']:.3f}/{r['first_wall']:.3f}")
            print(f"{size:>6} {shape:11} {fmt(ours):>9} {fmt(ours, 'wall'):>7} {first(ours):>11} "
                  f"{per(ours):>9} {fmt(theirs):>12} {fmt(theirs, 'wall'):>7} "
                  f"{first(theirs):>11} {per(theirs):>9} {ratio:>6}")
            for r in (ours, theirs):
                if "error" in r and r["error"] != "-":
                    print("   ", r["error"])

    inputs = []
    for i in range(args.inputs):
        p = work / f"input-{i:04d}.pdf"
        if not p.exists():
            p.write_bytes(form_file(i) if i % 2 == 0 else text_file(i))
        inputs.append(str(p))
    print(f"\nmerge of {args.inputs} inputs, best CPU of {args.rounds} (s)")
    out = str(work / "merged-ours.pdf")
    rows = {"ours": best([child(OURS_MERGE, out, *inputs) for _ in range(args.rounds)])}
    if peers:
        rows["PyMuPDF insert_pdf"] = best([child(FITZ_MERGE, work / "merged-fitz.pdf", *inputs)
                                           for _ in range(args.rounds)])
    rows["qpdf --empty --pages"] = best([process(["qpdf", "--empty", "--pages", *inputs, "--",
                                                  str(work / "merged-qpdf.pdf")])
                                         for _ in range(args.rounds)])
    for name, r in rows.items():
        ratio = ("" if name == "ours" or "error" in r or "error" in rows["ours"]
                 else f"  ({r['cpu'] / rows['ours']['cpu']:.2f} x ours)")
        print(f"  {name:22} cpu {fmt(r):>7}  wall {fmt(r, 'wall'):>7}{ratio}")
    want = sorted(f"v{i}" for i in range(0, args.inputs, 2))
    got = child(FIELDS, out) if pathlib.Path(out).exists() else {"error": "no output"}
    kept = "error" not in got and got == want
    print(f"  fields kept by ours: {'all ' + str(len(want)) if kept else got}")
    if tmp:
        tmp.cleanup()
    return 0 if kept else 1


if __name__ == "__main__":
    sys.exit(main())
