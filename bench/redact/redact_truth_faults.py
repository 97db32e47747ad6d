#!/usr/bin/env python3
"""redact_text on small fixtures, one per way it used to err, before and after: what each
build reports and where pdftotext, PyMuPDF and a qpdf dump still find the term; then two
hostile fixtures (10^5 outline items, a 100 MB Flate bomb) with time and peak memory; then
corpus files with Type 0 fonts, where Document.search finds a term redact_text must find too.

Usage: /usr/bin/python3 bench/redact/redact_truth_faults.py [before-build] [after-build]
(defaults: ../main/build beside this checkout, where the main checkout sits next to
the worktrees, and this checkout's build; each build's python/ directory is imported)
"""
import json
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time
import zlib

root = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(root / "bench"))
import common  # noqa: E402
import truth_oracles  # noqa: E402

BEFORE = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else root.parents[1] / "main" / "build").resolve()
AFTER = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else root / "build").resolve()

CHILD = """
import json, resource, sys, time, tarnwick
d = tarnwick.Document(sys.argv[1])
page = None if sys.argv[4] == "-" else int(sys.argv[4])
start = time.process_time()
try:
    r = d.redact_text(sys.argv[3]) if page is None else d.redact_text(sys.argv[3], page=page)
    out = {"report": [r.matches_found, r.areas_redacted, r.pages_affected]}
    d.save(sys.argv[2])
except RuntimeError as e:
    out = {"error": str(e)}
out["cpu"] = time.process_time() - start
out["rss_mib"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(json.dumps(out))
"""


class Pdf:
    """Objects numbered from 1; bodies are bytes."""

    def __init__(self):
        self.objs = []

    def add(self, body):
        self.objs.append(body.encode("latin-1") if isinstance(body, str) else body)
        return len(self.objs)

    def reserve(self):
        self.objs.append(b"null")
        return len(self.objs)

    def set(self, n, body):
        self.objs[n - 1] = body.encode("latin-1") if isinstance(body, str) else body

    def stream(self, entries, data):
        return self.add(common.stream_object(entries.encode("latin-1"), data))

    def write(self, root):
        return common.classic_pdf(self.objs, f"/Root {root} 0 R".encode())


HELV = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"


def doc(pages, catalog="", fonts=None, extra=None, annots=None):
    """pages: content bytes per page; extra(pdf) adds objects and returns catalog entries."""
    pdf = Pdf()
    font = pdf.add(HELV)
    font_entries = f"/F1 {font} 0 R " + (fonts(pdf) if fonts else "")
    tree = pdf.reserve()
    kids = []
    for i, content in enumerate(pages):
        c = pdf.stream("", content)
        a = f"/Annots [{annots(pdf)}]" if annots and i == 0 else ""
        kids.append(pdf.add(f"<< /Type /Page /Parent {tree} 0 R /MediaBox [0 0 612 792] "
                            f"/Contents {c} 0 R /Resources << /Font << {font_entries} >> {xobjects(pdf)} >> {a} >>"))
    pdf.set(tree, f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] /Count {len(kids)} >>")
    more = extra(pdf) if extra else ""
    cat = pdf.add(f"<< /Type /Catalog /Pages {tree} 0 R {catalog} {more} >>")
    return pdf.write(cat)


def xobjects(pdf):
    # Held by the file being built: a table keyed by id() would hand a later
    # fixture an earlier one's form once Python reuses the id.
    return getattr(pdf, "xobjects", "")


def text(s, y=700, font="F1"):
    return f"BT /{font} 12 Tf 72 {y} Td {s} Tj ET\n".encode("latin-1")


def outline(title_bytes):
    def extra(pdf):
        top = pdf.reserve()
        item = pdf.add(b"<< /Title " + title_bytes + f" /Parent {top} 0 R >>".encode())
        pdf.set(top, f"<< /Type /Outlines /First {item} 0 R /Last {item} 0 R /Count 1 >>")
        return f"/Outlines {top} 0 R"
    return extra


def embedded(data, entries=""):
    def extra(pdf):
        f = pdf.stream(f"/Type /EmbeddedFile {entries}", data)
        spec = pdf.add(f"<< /Type /Filespec /F (notes.txt) /UF (notes.txt) /EF << /F {f} 0 R >> >>")
        return f"/Names << /EmbeddedFiles << /Names [(notes.txt) {spec} 0 R] >> >>"
    return extra


def field(pdf):
    f = pdf.add("<< /FT /Tx /T (name) /V (Secret value) >>")
    return f"/AcroForm << /Fields [{f} 0 R] >>"


def script(pdf):
    js = pdf.add("<< /S /JavaScript /JS (app.alert\\('Secret'\\);) >>")
    return f"/Names << /JavaScript << /Names [(init) {js} 0 R] >> >>"


def orphan_of_update():
    """A page with a text annotation; an incremental update takes it off the page."""
    pdf = Pdf()
    font = pdf.add(HELV)
    tree = pdf.reserve()
    c = pdf.stream("", text("(Public)"))
    annot = pdf.add("<< /Type /Annot /Subtype /Text /Rect [72 600 90 618] /Contents (Secret note) >>")
    page = pdf.add(f"<< /Type /Page /Parent {tree} 0 R /MediaBox [0 0 612 792] /Contents {c} 0 R "
                   f"/Resources << /Font << /F1 {font} 0 R >> >> /Annots [{annot} 0 R] >>")
    pdf.set(tree, f"<< /Type /Pages /Kids [{page} 0 R] /Count 1 >>")
    cat = pdf.add(f"<< /Type /Catalog /Pages {tree} 0 R >>")
    base = pdf.write(cat)
    xref = int(base.rsplit(b"startxref\n", 1)[1].split()[0])
    body = (f"<< /Type /Page /Parent {tree} 0 R /MediaBox [0 0 612 792] /Contents {c} 0 R "
            f"/Resources << /Font << /F1 {font} 0 R >> >> >>").encode()
    at = len(base)
    update = f"{page} 0 obj\n".encode() + body + b"\nendobj\n"
    x = at + len(update)
    update += f"xref\n0 1\n0000000000 65535 f \n{page} 1\n{at:010d} 00000 n \n".encode()
    update += (f"trailer\n<< /Size {len(pdf.objs) + 1} /Root {cat} 0 R /Prev {xref} >>\n"
               f"startxref\n{x}\n%%EOF\n").encode()
    return base + update


def with_form(pdf):
    form = pdf.stream(f"/Type /XObject /Subtype /Form /BBox [0 0 300 50] "
                      f"/Resources << /Font << /F1 1 0 R >> >>", text("(Form 1040)", y=0))
    pdf.xobjects = f"/XObject << /Fm {form} 0 R >>"
    return ""


def cjk_fonts(pdf):
    """F2: UniJIS-UCS2-H over Japan1 without ToUnicode; F3: codes 1, 2 mapped to the term."""
    cid = pdf.add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo "
                  "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor "
                  "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [0 0 1000 1000] "
                  "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >> >>")
    f2 = pdf.add(f"<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /UniJIS-UCS2-H "
                 f"/DescendantFonts [{cid} 0 R] >>")
    cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            b"/CMapName /M def 1 begincodespacerange <00> <FF> endcodespacerange\n"
            b"2 beginbfchar <01> <79D8> <02> <5BC6> endbfchar\nendcmap end end")
    tu = pdf.stream("", cmap)
    f3 = pdf.add(f"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode {tu} 0 R >>")
    return f"/F2 {f2} 0 R /F3 {f3} 0 R"


def identity_fonts(pdf):
    """F2: Identity-H with /ToUnicode /Identity-H; F3: Identity-H over Japan1, no ToUnicode."""
    ident = pdf.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MSGothic /CIDSystemInfo "
                    "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>")
    f2 = pdf.add(f"<< /Type /Font /Subtype /Type0 /BaseFont /MSGothic /Encoding /Identity-H "
                 f"/ToUnicode /Identity-H /DescendantFonts [{ident} 0 R] >>")
    japan = pdf.add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo "
                    "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> >>")
    f3 = pdf.add(f"<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /Identity-H "
                 f"/DescendantFonts [{japan} 0 R] >>")
    return f"/F2 {f2} 0 R /F3 {f3} 0 R"


JP = "\u79d8\u5bc6"


def fixtures():
    pub = text("(Public words)")
    yield "outline title", doc([pub], extra=outline(b"(The Secret plan)")), "Secret", None
    yield "embedded file", doc([pub], extra=embedded(b"the Secret plan")), "Secret", None
    yield "widgetless field value", doc([pub], extra=field), "Secret", None
    yield "document JavaScript", doc([pub], extra=script), "Secret", None
    yield "orphan of an incremental update", orphan_of_update(), "Secret", None
    yield ("em dash in a PDFDocEncoded title", doc([pub], extra=outline(b"(Smith\\204Jones)")),
           "Smith\u2014Jones", None)
    yield ("/Fl embedded file", doc([pub], extra=embedded(zlib.compress(b"the Secret plan"), "/Filter /Fl")),
           "Secret", None)
    yield "vocabulary: Page", doc([text("(Page 1 of 1)") + text("(Other)", 600)]), "Page", None
    yield "vocabulary: Font", doc([text("(Font size)") + text("(Other)", 600)]), "Font", None
    yield "vocabulary: Contents", doc([text("(Contents)") + text("(Other)", 600)]), "Contents", None
    yield ("vocabulary: Form", doc([b"q 1 0 0 1 72 600 cm /Fm Do Q\n" + text("(Other)", 500)],
                                   fonts=with_form), "Form", None)
    yield ("vocabulary: (USD)", doc([text("(Total \\(USD\\))") + text("(USD)", 600)]), "(USD)", None)
    yield ("page filter, term on two pages", doc([text("(Secret one)"), text("(Secret two)")]),
           "Secret", 0)
    yield ("70 [ in a string beside the term", doc([text("(Secret)") + text("(" + "[" * 70 + ")", 600)]),
           "Secret", None)
    yield ("Type 0 /UniJIS-UCS2-H, no ToUnicode, beside a mapped font",
           doc([text("<0102>", 700, "F3") + text("<79D85BC6>", 600, "F2")], fonts=cjk_fonts), JP, None)
    yield ("/ToUnicode /Identity-H", doc([text("<79D85BC6>", 700, "F2")], fonts=identity_fonts), JP, None)
    yield ("CID font without ToUnicode (Japan1 CIDs)",
           doc([text("<003400460044005300460055>", 700, "F3")], fonts=identity_fonts), "Secret", None)


def run_build(build, src, out, term, page, timeout=600):
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    start = time.perf_counter()
    r = truth_oracles.run(["/usr/bin/python3", "-c", CHILD, str(src), str(out), term,
                           "-" if page is None else str(page)], timeout=timeout, env=env, cwd="/tmp")
    wall = time.perf_counter() - start
    try:
        res = json.loads(r.stdout.decode().strip().splitlines()[-1])
    except Exception:  # noqa: BLE001
        res = {"crash": f"exit {r.returncode}: {r.stderr.decode(errors='replace').strip()[-160:]}"}
    res["wall"] = wall
    return res


def describe(res, out, term, page):
    if "report" in res:
        m, a, p = res["report"]
        found = truth_oracles.findings(out, term, None if page is None else [page])
        return f"matches={m} redacted={a} pages={p}; " + ("readers find nothing" if not found else
                                                          "readers find: " + "; ".join(found[:4]))
    return res.get("error") or res.get("crash")


def hostile(tmp):
    # 10^5 outline items, one of them holding the term.
    pdf = Pdf()
    font = pdf.add(HELV)
    tree = pdf.reserve()
    c = pdf.stream("", text("(Secret)"))
    page = pdf.add(f"<< /Type /Page /Parent {tree} 0 R /MediaBox [0 0 612 792] /Contents {c} 0 R "
                   f"/Resources << /Font << /F1 {font} 0 R >> >> >>")
    pdf.set(tree, f"<< /Type /Pages /Kids [{page} 0 R] /Count 1 >>")
    top = pdf.reserve()
    first = len(pdf.objs) + 1
    n = 100_000
    for i in range(n):
        me = first + i
        title = "(Secret item)" if i == n // 2 else f"(Item {i})"
        links = (f" /Prev {me - 1} 0 R" if i else "") + (f" /Next {me + 1} 0 R" if i + 1 < n else "")
        pdf.add(f"<< /Title {title} /Parent {top} 0 R{links} /Dest [{page} 0 R /Fit] >>")
    pdf.set(top, f"<< /Type /Outlines /First {first} 0 R /Last {first + n - 1} 0 R /Count {n} >>")
    cat = pdf.add(f"<< /Type /Catalog /Pages {tree} 0 R /Outlines {top} 0 R >>")
    yield "10^5 outline items", pdf.write(cat), "Secret"
    # A 100 MB Flate bomb attached to a one-page document.
    bomb = zlib.compressobj(9)
    chunk = b"\0" * (1 << 20)
    data = b"".join(bomb.compress(chunk) for _ in range(100)) + bomb.flush()
    yield "100 MB Flate bomb attached", doc([text("(Secret)")], extra=embedded(data, "/Filter /FlateDecode")), "Secret"


# Corpus files whose Type 0 fonts need a predefined CMap, a character
# collection, a TrueType program or a ToUnicode given as a name.
CID_FILES = ["pdfjs/issue13343.pdf", "pdfjs/issue2128r.pdf", "pdfjs/issue8372.pdf",
             "pdfjs/noembed-eucjp.pdf", "pdfjs/noembed-jis7.pdf", "pdfjs/noembed-identity-2.pdf",
             "pdfjs/issue13147.pdf", "pdfjs/bug920426.pdf", "pdfjs/issue3323.pdf",
             "pdfjs/issue11915.pdf", "pdfjs/issue13242.pdf", "pdfjs/issue10519_reduced.pdf"]

CID_CHILD = r"""
import collections, json, re, sys, tarnwick
d = tarnwick.Document(sys.argv[1])
toks = re.findall(r"[A-Za-z]{4,}|[\u3040-\u30ff\u4e00-\u9fff]{2}", d.extract_text(0))
term = collections.Counter(toks).most_common(1)[0][0] if toks else None
out = {"term": term, "search": term is not None and 0 in d.search(term)}
try:
    r = d.redact_text(term, page=0)
    out["redact"] = f"matches={r.matches_found} redacted={r.areas_redacted}"
except Exception as e:
    out["redact"] = str(e)[:70]
print(json.dumps(out))
"""


def cid_files():
    corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
    print("\n| file | term (from page 1's extract_text) | Document.search finds it | before | after |"
          "\n|---|---|---|---|---|")
    for name in CID_FILES:
        cells = []
        for build in (BEFORE, AFTER):
            env = dict(os.environ, PYTHONPATH=str(build / "python"))
            r = truth_oracles.run(["/usr/bin/python3", "-c", CID_CHILD, str(corpus / name)],
                                  timeout=300, env=env, cwd="/tmp")
            try:
                cells.append(json.loads(r.stdout.decode().strip().splitlines()[-1]))
            except Exception:  # noqa: BLE001
                cells.append({"term": "?", "search": "?", "redact": "crashed"})
        print(f"| {name} | {cells[1]['term']} | {cells[1]['search']} | {cells[0]['redact']} | "
              f"{cells[1]['redact']} |", flush=True)


def main():
    with tempfile.TemporaryDirectory() as t:
        tmp = pathlib.Path(t)
        print("| fixture | term | before | after |\n|---|---|---|---|")
        for i, (name, data, term, page) in enumerate(fixtures()):
            src = tmp / f"f{i}.pdf"
            src.write_bytes(data)
            cells = []
            for label, build in (("before", BEFORE), ("after", AFTER)):
                out = tmp / f"f{i}-{label}.pdf"
                res = run_build(build, src, out, term, page)
                cells.append(describe(res, out, term, page))
            shown = term + ("" if page is None else f", page={page}")
            print(f"| {name} | {shown} | {cells[0]} | {cells[1]} |", flush=True)
        print("\n| hostile fixture | build | result | CPU s | wall s | peak RSS MiB |\n|---|---|---|---|---|---|")
        for i, (name, data, term) in enumerate(hostile(tmp)):
            src = tmp / f"h{i}.pdf"
            src.write_bytes(data)
            for label, build in (("before", BEFORE), ("after", AFTER)):
                out = tmp / f"h{i}-{label}.pdf"
                res = run_build(build, src, out, term, None)
                what = (f"matches={res['report'][0]} redacted={res['report'][1]}" if "report" in res
                        else res.get("error") or res.get("crash"))
                print(f"| {name} ({len(data) // 1024} KiB) | {label} | {what} | {res.get('cpu', 0):.2f} | "
                      f"{res['wall']:.2f} | {res.get('rss_mib', 0):.0f} |", flush=True)
    cid_files()


if __name__ == "__main__":
    main()
