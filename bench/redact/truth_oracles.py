"""Where other readers find a term in a PDF: pdftotext, PyMuPDF and a qpdf dump.

Shared by redact_truth.py and redact_truth_faults.py. `findings(path, term,
pages)` lists the places; an empty list means no reader finds the term.
`pages` (0-based) limits the page-bound places (drawn text, annotations,
content streams) to those pages; document-level places are always read.

The qpdf dump (`qpdf --qdf --decode-level=all --object-streams=disable --preserve-unreferenced`,
opened with pikepdf)
is read as a reader reads it, not as bytes: text strings decoded
(PDFDocEncoding, UTF-16), names that carry text (font names, named
destinations), the string operands of content streams (their bytes, not
through fonts), and decoded stream data that is not content or images
(embedded files, scripts, font programs; XMP, XFA and other data that declares
itself XML by their character data). Keys, operators and other names are syntax.
"""
import html
import pathlib
import re
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from common import run  # noqa: E402


def byte_forms(term):
    forms = [term.encode("utf-8"), term.encode("utf-16-be"), term.encode("utf-16-le")]
    try:
        import pikepdf
        doc = bytes(pikepdf.String(term))  # PDFDocEncoding where every character has a code
        if not doc.startswith(b"\xfe\xff") and doc not in forms:
            forms.append(doc)
    except Exception:  # noqa: BLE001
        pass
    return forms


_XMLNS = re.compile(r"""\s(xmlns(?::[\w.-]+)?)\s*=\s*("[^"]*"|'[^']*')""")


def xml_text(data):
    """Character data and attribute values, markup, namespaces, comments and
    processing instructions left out."""
    if data.startswith(b"\xfe\xff") or data.startswith(b"\xff\xfe"):
        text = data.decode("utf-16", "replace")
    else:
        text = data.decode("utf-8", "replace")
    text = re.sub(r"<!--.*?-->|<\?.*?\?>|<!(?!\[CDATA\[)[^>]*>", " ", text, flags=re.S)
    text = re.sub(r"<!\[CDATA\[(.*?)\]\]>", lambda m: html.escape(m.group(1)), text, flags=re.S)
    out = []

    def tag(m):
        inner = _XMLNS.sub(" ", m.group(0))
        out.extend(html.unescape(v[1:-1]) for v in re.findall(r"""=\s*("[^"]*"|'[^']*')""", inner))
        return "\n"

    rest = re.sub(r"<[^>]*>", tag, text)
    return html.unescape(rest) + "\n" + "\n".join(out)


def pdftotext_finds(path, term, pages):
    hits = []
    if pages is None:
        r = run(["pdftotext", str(path), "-"], timeout=90)
        if term in r.stdout.decode("utf-8", "replace"):
            hits.append("pdftotext")
        return hits
    for p in pages:
        r = run(["pdftotext", "-f", str(p + 1), "-l", str(p + 1), str(path), "-"], timeout=120)
        if term in r.stdout.decode("utf-8", "replace"):
            hits.append(f"pdftotext p{p + 1}")
    return hits


PYMUPDF = r"""
import fitz, json, re, sys, html
path, term = sys.argv[1], sys.argv[2]
pages = json.loads(sys.argv[3])
forms = [bytes.fromhex(h) for h in json.loads(sys.argv[4])]
hits = []
doc = fitz.open(path)
selected = range(doc.page_count) if pages is None else pages
for i in selected:
    page = doc[i]
    if term in page.get_text():
        hits.append(f"PyMuPDF p{i + 1} text")
    try:
        for a in page.annots() or []:
            for k, v in (a.info or {}).items():
                if isinstance(v, str) and term in v:
                    hits.append(f"PyMuPDF p{i + 1} annotation {k}")
        for w in page.widgets() or []:
            for k in ("field_value", "field_name", "field_label"):
                v = getattr(w, k, None)
                if isinstance(v, str) and term in v:
                    hits.append(f"PyMuPDF p{i + 1} widget {k}")
    except Exception:
        # This PyMuPDF fails on some annotation objects: the same texts through pikepdf.
        import pikepdf
        with pikepdf.open(path) as pdf:
            for a in pdf.pages[i].obj.get("/Annots", []):
                f = a
                for _ in range(32):
                    for k in ("/Contents", "/T", "/TU", "/Subj", "/V", "/DV", "/RC"):
                        try:
                            v = str(f.get(k)) if f.get(k) is not None else ""
                        except Exception:
                            v = ""
                        if term in v:
                            hits.append(f"PyMuPDF p{i + 1} annotation or widget {k} (read by pikepdf)")
                    if "/Parent" not in f:
                        break
                    f = f.Parent
try:
    for level, title, *_ in doc.get_toc():
        if term in title:
            hits.append("PyMuPDF TOC")
except Exception as e:
    hits.append(f"PyMuPDF TOC unreadable: {e}"[:100])
for k, v in (doc.metadata or {}).items():
    if isinstance(v, str) and term in v:
        hits.append(f"PyMuPDF metadata {k}")
for name in doc.embfile_names():
    if term in name:
        hits.append("PyMuPDF embedded file name")
    info = doc.embfile_info(name)
    for k in ("filename", "ufilename", "desc"):
        if isinstance(info.get(k), str) and term in info[k]:
            hits.append(f"PyMuPDF embedded file {k}")
    try:
        data = doc.embfile_get(name)
        if any(f in data for f in forms):
            hits.append("PyMuPDF embedded file data")
    except Exception as e:
        hits.append(f"PyMuPDF embedded file unreadable: {e}"[:120])
print(json.dumps(hits))
"""


def pymupdf_finds(path, term, pages, python="/usr/bin/python3"):
    import json
    r = run([python, "-c", PYMUPDF, str(path), term, json.dumps(pages),
             json.dumps([f.hex() for f in byte_forms(term)])], timeout=90, cwd="/tmp")
    # Its SWIG layer may print notices after the answer.
    for line in reversed(r.stdout.decode(errors="replace").splitlines()):
        if line.startswith("["):
            try:
                return json.loads(line)
            except ValueError:
                break
    return [f"PyMuPDF cannot read: {r.stderr.decode(errors='replace').strip()[-100:]}"]


NO_TEXT_KEYS = ("/FunctionType", "/ShadingType", "/HalftoneType")


def dump_finds(path, term, pages):
    """The qpdf dump read with pikepdf as described above, in a process of its own."""
    import json
    code = ("import json, sys; sys.path.insert(0, sys.argv[1]); import truth_oracles as t; "
            "print(json.dumps(t.dump_finds_here(sys.argv[2], sys.argv[3], json.loads(sys.argv[4]))))")
    r = run(["/usr/bin/python3", "-c", code, str(pathlib.Path(__file__).resolve().parent), str(path),
             term, json.dumps(pages)], timeout=240, cwd="/tmp")
    for line in reversed(r.stdout.decode(errors="replace").splitlines()):
        if line.startswith("["):
            return json.loads(line)
    return [f"dump unreadable: {r.stderr.decode(errors='replace').strip()[-100:] or 'timeout'}"]


def dump_finds_here(path, term, pages):
    import pikepdf
    hits = []
    forms = byte_forms(term)
    with tempfile.TemporaryDirectory() as t:
        dump = pathlib.Path(t) / "dump.pdf"
        # Unreferenced objects too: a saved file that still holds them shows them to a reader.
        r = run(["qpdf", "--qdf", "--decode-level=all", "--object-streams=disable",
                 "--preserve-unreferenced", str(path), str(dump)], timeout=120)
        if r.returncode not in (0, 3) or not dump.exists():
            return [f"qpdf cannot dump ({r.returncode})"]
        # Every form a string or stream of the dump can show the term in: its
        # bytes, escaped in a literal string, or as hexadecimal digits.
        raw = dump.read_bytes()
        shown = set()
        for f in forms:
            escaped = f.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
            octal = b"".join(bytes([c]) if 32 <= c < 127 else b"\\%03o" % c for c in escaped)
            shown.update({f, escaped, octal, f.hex().encode(), f.hex().upper().encode()})
        if not any(x in raw for x in shown):
            return []
        pdf = pikepdf.open(dump)
        content, no_text, xml, skip_objects = set(), set(), set(), set()
        page_objgens = []
        for i, page in enumerate(pdf.pages):
            page_objgens.append(page.obj.objgen)
            c = page.obj.get("/Contents")
            streams = c if isinstance(c, pikepdf.Array) else [c] if c is not None else []
            for s in streams:
                if isinstance(s, pikepdf.Stream):
                    content.add(s.objgen)
                    if pages is not None and i not in pages:
                        skip_objects.add(s.objgen)
        if pages is not None:
            # What only other pages hold: their content, resources, annotations.
            for i, page in enumerate(pdf.pages):
                if i in pages:
                    continue
                skip_objects.update(reach(page.obj, set(page_objgens)))
            for i in pages:
                for og in reach(pdf.pages[i].obj, set(page_objgens)):
                    skip_objects.discard(og)
            skip_objects.update(og for i, og in enumerate(page_objgens) if i not in pages)
        for obj in pdf.objects:
            d = obj if isinstance(obj, (pikepdf.Dictionary, pikepdf.Stream)) else None
            if d is None:
                continue
            try:
                keys = set(d.keys())
            except Exception:  # noqa: BLE001
                continue
            if isinstance(obj, pikepdf.Stream):
                st, typ = d.get("/Subtype"), d.get("/Type")
                if st == "/Form" or "/PatternType" in keys:
                    content.add(obj.objgen)
                if st == "/Image" or typ == "/CMap" or any(k in keys for k in NO_TEXT_KEYS):
                    no_text.add(obj.objgen)
                if typ == "/Metadata" or st == "/XML":
                    xml.add(obj.objgen)
            for key in ("/ToUnicode",):
                v = d.get(key)
                if isinstance(v, pikepdf.Stream):
                    no_text.add(v.objgen)
            meta = d.get("/Metadata")
            if isinstance(meta, pikepdf.Stream):
                xml.add(meta.objgen)
            if d.get("/Subtype") == "/Type0" and isinstance(d.get("/Encoding"), pikepdf.Stream):
                no_text.add(d.Encoding.objgen)
            procs = d.get("/CharProcs")
            if isinstance(procs, pikepdf.Dictionary):
                for _, v in procs.items():
                    if isinstance(v, pikepdf.Stream):
                        content.add(v.objgen)
            ap = d.get("/AP")
            if isinstance(ap, pikepdf.Dictionary):
                for k in ("/N", "/R", "/D"):
                    v = ap.get(k)
                    if isinstance(v, pikepdf.Stream):
                        content.add(v.objgen)
                    elif isinstance(v, pikepdf.Dictionary):
                        for _, s in v.items():
                            if isinstance(s, pikepdf.Stream):
                                content.add(s.objgen)
        acro = pdf.Root.get("/AcroForm")
        xfa = acro.get("/XFA") if isinstance(acro, pikepdf.Dictionary) else None
        for s in ([xfa] if isinstance(xfa, pikepdf.Stream) else list(xfa) if isinstance(xfa, pikepdf.Array) else []):
            if isinstance(s, pikepdf.Stream):
                xml.add(s.objgen)
        dests = pdf.Root.get("/Dests")
        dests_og = dests.objgen if isinstance(dests, pikepdf.Dictionary) else None

        def text_of(s):
            try:
                return str(s)
            except Exception:  # noqa: BLE001
                return bytes(s).decode("latin-1")

        def walk(v, key, where, depth=0):
            """Nested direct values; indirect ones are read as objects of their own."""
            if depth > 64:
                return
            if isinstance(v, pikepdf.String):
                if key not in ("/DA", "/DS") and term in text_of(v):
                    hits.append(f"dump {where} {key}: string")
            elif isinstance(v, pikepdf.Name):
                if key in ("/BaseFont", "/FontName", "/D", "/Dest") and \
                        term in bytes(v.unparse()).decode("utf-8", "replace"):
                    hits.append(f"dump {where} {key}: name")
            elif isinstance(v, pikepdf.Array):
                for e in v:
                    if not getattr(e, "is_indirect", False):
                        walk(e, key, where, depth + 1)
            elif isinstance(v, (pikepdf.Dictionary, pikepdf.Stream)):
                is_dests = key == "/Dests" or (depth == 0 and v.objgen == dests_og)
                try:
                    items = list(v.items())
                except UnicodeDecodeError:  # keys that are not UTF-8: not text either
                    items = []
                for k, e in items:
                    if is_dests and term in k[1:]:
                        hits.append(f"dump {where} {k}: destination name")
                    if not getattr(e, "is_indirect", False):
                        walk(e, k, where, depth + 1)

        for obj in pdf.objects:
            if not isinstance(obj, (pikepdf.Dictionary, pikepdf.Stream, pikepdf.Array, pikepdf.String)):
                continue
            og = obj.objgen
            if og in skip_objects:
                continue
            where = f"object {og[0]}"
            walk(obj, "", where)
            if not isinstance(obj, pikepdf.Stream) or og in no_text:
                continue
            try:
                data = obj.read_bytes()
            except Exception as e:  # noqa: BLE001
                hits.append(f"dump {where}: stream does not decode ({str(e)[:60]})")
                continue
            if og in content:
                try:
                    for operands, op in pikepdf.parse_content_stream(obj):
                        for o in list(operands) + [x for a in operands if isinstance(a, pikepdf.Array) for x in a]:
                            if isinstance(o, pikepdf.String) and term in bytes(o).decode("latin-1"):
                                hits.append(f"dump {where}: content string operand")
                                break
                except Exception:  # noqa: BLE001
                    pass
            elif og in xml or data.lstrip(b"\xef\xbb\xbf \t\r\n").startswith(b"<?xml"):
                if term in xml_text(data):
                    hits.append(f"dump {where}: XML character data")
            elif any(f in data for f in forms):
                hits.append(f"dump {where}: stream data")
    return sorted(set(hits))


def reach(obj, barrier):
    """objgens reached from `obj` through references, not entering `barrier`."""
    import pikepdf
    seen, todo = set(), [obj]
    while todo:
        v = todo.pop()
        if isinstance(v, (pikepdf.Dictionary, pikepdf.Stream)):
            items = list(v.items())
            vals = [e for _, e in items if _ != "/Parent"]
        elif isinstance(v, pikepdf.Array):
            vals = list(v)
        else:
            continue
        for e in vals:
            if getattr(e, "is_indirect", False):
                og = e.objgen
                if og in seen or og in barrier:
                    continue
                seen.add(og)
            todo.append(e)
    return seen


def findings(path, term, pages=None):
    return pdftotext_finds(path, term, pages) + pymupdf_finds(path, term, pages) + \
        dump_finds(path, term, pages)
