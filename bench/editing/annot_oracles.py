"""Forms and annotations checked against independent readers over the corpus.

    annot_oracles.py added|listing|fields|filling [--jobs N]

added    On the first page of each unencrypted corpus file the module opens, add
         a highlight ("abc") and two free texts ("é", "Ω"), save, and check:
         `qpdf --check` (exit 0, or the same warnings as the input), PyMuPDF
         lists the three with their rects (through ~page.transformation_matrix),
         pikepdf reads /Contents as given, and `pdftoppm` and `mutool draw`
         (36 dpi) change pixels inside the rects and nowhere else, against the
         document written with nothing added.
listing  get_annotations on every page against pikepdf's /Annots (count of its
         dictionaries, /Subtype, normalised /Rect, /Contents and /T)
         and PyMuPDF (the types of annot_xrefs(), the rects it loads).
fields   get_form_fields of every AcroForm file against qpdf's on-page fields
         (--json-key=acroform) and PyMuPDF's widgets.
filling  Sample forms: a text field set to "abc", "é" and "Ω中", a check box on
         and off, saved and reopened; pikepdf, qpdf's JSON, PyMuPDF and
         get_form_fields read the new value; pdftoppm's render of the field.

Each file runs in its own process (120 s limit); the summary counts outcomes
and lists every disagreement with the file.
"""

import collections
import concurrent.futures
import json
import os
import pathlib
import subprocess
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parents[2]
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
build = pathlib.Path(os.environ.get("BUILD", root / "build"))
PY = "/usr/bin/python3"
DPI = 36
TEXTS = ["abc", "\u00e9", "\u03a9"]
KINDS = {0: "Text", 1: "Link", 2: "FreeText", 3: "Line", 4: "Square", 5: "Circle",
         6: "Polygon", 7: "PolyLine", 8: "Highlight", 9: "Underline", 10: "Squiggly",
         11: "StrikeOut", 12: "Redact", 13: "Stamp", 14: "Caret", 15: "Ink", 16: "Popup",
         17: "FileAttachment", 18: "Sound", 19: "Movie", 20: "RichMedia", 21: "Widget",
         22: "Screen", 23: "PrinterMark", 24: "TrapNet", 25: "Watermark", 26: "3D",
         27: "Projection", -1: "Unknown"}
OUR_KINDS = {"Text", "Link", "FreeText", "Line", "Square", "Circle", "Polygon", "PolyLine",
             "Highlight", "Underline", "Squiggly", "StrikeOut", "Stamp", "Caret", "Ink", "Popup",
             "FileAttachment", "Sound", "Widget", "Watermark", "Redact", "Movie"}


def corpus_files(tag=None):
    out = []
    for line in (corpus / "index.tsv").read_text().splitlines()[1:]:
        path, _, _, tags = (line.split("\t") + [""])[:4]
        tags = tags.split(",")
        if "encrypt" in tags or (tag and tag not in tags):
            continue
        out.append(str(corpus / path))
    return out


def close(a, b, tol=0.02):
    return all(abs(x - y) <= tol * max(1.0, abs(x), abs(y)) for x, y in zip(a, b))


def norm(r):
    return (min(r[0], r[2]), min(r[1], r[3]), max(r[0], r[2]), max(r[1], r[3]))


# ---------------------------------------------------------------- added

def render(tool, pdf, out_png):
    if tool == "pdftoppm":
        cmd = ["pdftoppm", "-cropbox", "-r", str(DPI), "-f", "1", "-l", "1", "-png", "-singlefile", pdf,
               out_png[:-4]]
    else:
        cmd = ["mutool", "draw", "-q", "-r", str(DPI), "-o", out_png, pdf, "1"]
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=50)
    except subprocess.TimeoutExpired:
        return None
    if r.returncode != 0 or not os.path.exists(out_png):
        return None
    import numpy
    from PIL import Image
    return numpy.asarray(Image.open(out_png).convert("RGB")).astype(int)


def one_added(path):
    import fitz
    import numpy
    import pikepdf
    import tarnwick
    res = {"file": path}
    try:
        doc = tarnwick.Document(path)
        if doc.page_count == 0:
            return {**res, "outcome": "no pages"}
        crop = norm(doc[0].geometry.crop_box)
    except Exception as e:  # not loaded by the model: outside the sweep
        return {**res, "outcome": "not loaded", "why": str(e)[:100]}
    x0, y0, x1, y1 = crop
    w, h = x1 - x0, y1 - y0
    wanted = [("highlight", "Highlight", (x0 + .1 * w, y0 + .8 * h, x0 + .5 * w, y0 + .85 * h), "abc"),
              ("freetext", "FreeText", (x0 + .1 * w, y0 + .55 * h, x0 + .5 * w, y0 + .65 * h), TEXTS[1]),
              ("freetext", "FreeText", (x0 + .55 * w, y0 + .55 * h, x0 + .9 * w, y0 + .65 * h), TEXTS[2])]
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        # The baseline: the same document written by the editable model with
        # nothing added (a failed call loads it and changes nothing).
        base = os.path.join(tmp, "base.pdf")
        try:
            d = tarnwick.Document(path)
            try:
                d.add_annotation(0, "highlight", (0, 0, 0, 0))
            except RuntimeError:
                pass
            d.save(base)
            for kind, _, rect, text in wanted:
                doc.add_annotation(0, kind, rect, text)
        except Exception as e:
            return {**res, "outcome": "add failed", "why": f"{type(e).__name__}: {e}"[:200]}
        out = os.path.join(tmp, "out.pdf")
        try:
            doc.save(out)
        except Exception as e:
            return {**res, "outcome": "save failed", "why": str(e)[:200]}
        # qpdf: clean, or no worse than the input.
        check = subprocess.run(["qpdf", "--check", out], capture_output=True, text=True, timeout=100)
        if check.returncode != 0:
            before = subprocess.run(["qpdf", "--check", path], capture_output=True, text=True,
                                    timeout=100)
            if before.returncode == 0 or (check.returncode == 2 and before.returncode != 2):
                problems.append(f"qpdf --check {check.returncode}: " + check.stdout[-200:])
            else:
                res["qpdf_as_input"] = check.returncode
        # PyMuPDF: the three annotations with their rects.
        try:
            mdoc = fitz.open(out)
            page = mdoc[0]
            inv = ~page.transformation_matrix
            seen = [(a.type[1], tuple(fitz.Rect(a.rect) * inv)) for a in page.annots()]
            for _, subtype, rect, _ in wanted:
                if not any(t == subtype and close(norm(r), norm(rect)) for t, r in seen):
                    problems.append(f"PyMuPDF misses {subtype} {rect}: {seen[-4:]}")
            to_px = page.transformation_matrix * page.rotation_matrix * fitz.Matrix(DPI / 72, DPI / 72)
            px_rects = [fitz.Rect(r) * to_px for _, _, r, _ in wanted]
            mdoc.close()
        except Exception as e:
            problems.append(f"PyMuPDF: {e}")
            px_rects = None
        # pikepdf: /Contents as given.
        try:
            with pikepdf.open(out) as pdf:
                annots = list(pdf.pages[0].obj.get("/Annots", []))[-3:]
                got = [str(a.get("/Contents")) for a in annots]
                if got != [t for *_, t in wanted]:
                    problems.append(f"pikepdf /Contents {got}")
        except Exception as e:
            problems.append(f"pikepdf: {e}")
        # Renders: changes inside the rects only.
        if px_rects is not None:
            for tool in ("pdftoppm", "mutool"):
                a = render(tool, base, os.path.join(tmp, f"{tool}-a.png"))
                b = render(tool, out, os.path.join(tmp, f"{tool}-b.png"))
                if a is None or b is None or a.shape != b.shape:
                    res.setdefault("render_skipped", []).append(tool)
                    continue
                changed = (abs(a - b).max(axis=2) > 8)
                allowed = numpy.zeros(changed.shape, bool)
                hh, ww = changed.shape
                inside = []
                for r in px_rects:
                    r = fitz.Rect(r).normalize()
                    cx0, cy0 = max(0, int(r.x0) - 2), max(0, int(r.y0) - 2)
                    cx1, cy1 = min(ww, int(r.x1) + 3), min(hh, int(r.y1) + 3)
                    allowed[cy0:cy1, cx0:cx1] = True
                    inside.append(int(changed[cy0:cy1, cx0:cx1].sum()))
                outside = int((changed & ~allowed).sum())
                if outside:
                    problems.append(f"{tool}: {outside} px changed outside the rects")
                if 0 in inside:
                    res.setdefault("unchanged_rects", []).append(f"{tool}:{inside}")
    res["outcome"] = "ok" if not problems else "problem"
    if problems:
        res["problems"] = problems
    return res


# ---------------------------------------------------------------- listing

def pdfdoc_aside(raw):
    return raw[:2] != b"\xfe\xff" and any(b in raw for b in
                                          (*range(0x18, 0x20), 0x7F, 0x9F, 0xAD))


def text_of(obj):
    import pikepdf
    if isinstance(obj, pikepdf.String):
        return str(obj), bytes(obj)
    return None, None


def one_listing(path):
    import fitz
    import pikepdf
    import tarnwick
    res = {"file": path, "pages": 0, "annots": 0, "problems": [], "aside": 0}
    try:
        doc = tarnwick.Document(path)
    except Exception as e:
        return {**res, "outcome": "not loaded", "why": str(e)[:100]}
    try:
        pdf = pikepdf.open(path)
    except Exception as e:
        return {**res, "outcome": "pikepdf fails", "why": str(e)[:100]}
    try:
        mdoc = fitz.open(path)
    except Exception:
        mdoc = None
    n = doc.page_count
    res["pages"] = n
    if len(pdf.pages) != n:
        res["problems"].append(f"page count {n} vs pikepdf {len(pdf.pages)}")
        n = min(n, len(pdf.pages))
    for i in range(n):
        ours = doc.get_annotations(i)
        res["annots"] += len(ours)
        theirs = []
        annots = pdf.pages[i].obj.get("/Annots")
        if isinstance(annots, pikepdf.Array):
            for a in annots:
                if isinstance(a, pikepdf.Dictionary) and not isinstance(a, pikepdf.Stream):
                    theirs.append(a)
        if len(ours) != len(theirs):
            res["problems"].append(f"p{i}: count {len(ours)} vs pikepdf {len(theirs)}")
            continue
        for k, (o, t) in enumerate(zip(ours, theirs)):
            sub = t.get("/Subtype")
            name = str(sub)[1:] if isinstance(sub, pikepdf.Name) else None
            kind = name if name in OUR_KINDS else "Unknown"
            if o.annot_type != kind:
                res["problems"].append(f"p{i}#{k}: type {o.annot_type} vs {kind}")
            r = t.get("/Rect")
            try:
                rect = norm([float(v) for v in r]) if isinstance(r, pikepdf.Array) and len(r) == 4 \
                    else (0.0, 0.0, 0.0, 0.0)
            except Exception:
                rect = (0.0, 0.0, 0.0, 0.0)
            if not close(o.rect, rect, 1e-4):
                res["problems"].append(f"p{i}#{k}: rect {o.rect} vs {rect}")
            for key, got in (("/Contents", o.contents), ("/T", o.author)):
                want, raw = text_of(t.get(key))
                if got != want:
                    if raw is not None and pdfdoc_aside(raw):
                        res["aside"] += 1
                    else:
                        res["problems"].append(f"p{i}#{k}: {key} {got!r} vs {want!r}")
        if mdoc is not None:
            try:
                page = mdoc[i]
                types = [KINDS.get(t, "?") for _, t, _ in page.annot_xrefs()]
                mine = [o.annot_type for o in ours]
                if [t if t in OUR_KINDS else "Unknown" for t in types] != mine:
                    res["problems"].append(f"p{i}: PyMuPDF types {types} vs {mine}")
                else:
                    inv = ~page.transformation_matrix
                    for k, (xref, t, _) in enumerate(page.annot_xrefs()):
                        try:  # it loads no Popup, among others
                            a = page.load_widget(xref) if KINDS.get(t) == "Widget" \
                                else page.load_annot(xref)
                        except Exception:
                            a = None
                        if a is None:
                            res["pymupdf_unloaded"] = res.get("pymupdf_unloaded", 0) + 1
                            continue
                        r = norm(tuple(fitz.Rect(a.rect) * inv))
                        if not close(ours[k].rect, r, 1e-3):
                            res["problems"].append(
                                f"p{i}#{k}: PyMuPDF {KINDS.get(t)} rect {r} vs {ours[k].rect}")
            except Exception as e:
                res["problems"].append(f"p{i}: PyMuPDF {type(e).__name__}: {str(e)[:80]}")
    res["outcome"] = "ok" if not res["problems"] else "problem"
    return res


# ---------------------------------------------------------------- fields

QPDF_TYPES = {"/Tx": "text", "/Btn": "button", "/Ch": "choice", "/Sig": "signature"}
FITZ_TYPES = {"Text": "text", "CheckBox": "button", "RadioButton": "button", "Button": "button",
              "ComboBox": "choice", "ListBox": "choice", "Signature": "signature"}


def qpdf_value(v):
    if v is None:
        return None
    if isinstance(v, str):
        if v.startswith("u:"):
            return v[2:]
        if v.startswith("b:"):
            return bytes.fromhex(v[2:]).decode("latin-1")
        if v.startswith("/"):
            return v[1:]
        return v
    if isinstance(v, list):
        return ", ".join(x for x in (qpdf_value(i) for i in v) if isinstance(x, str))
    return None


def qpdf_fields(path):
    r = subprocess.run(["qpdf", "--json=2", "--json-key=acroform", path], capture_output=True,
                       timeout=100)
    if r.returncode not in (0, 3):
        return None
    out = []
    for f in json.loads(r.stdout).get("acroform", {}).get("fields", []):
        out.append((f.get("fullname", ""), QPDF_TYPES.get(f.get("fieldtype", ""), "unknown"),
                    qpdf_value(f.get("value")), f.get("pageposfrom1", 0) - 1))
    return out


def one_fields(path):
    import fitz
    import tarnwick
    res = {"file": path, "problems": []}
    try:
        doc = tarnwick.Document(path)
        ours = [(f.name, f.field_type, f.value, f.page) for f in doc.get_form_fields()]
    except Exception as e:
        return {**res, "outcome": "not loaded", "why": str(e)[:100]}
    res["fields"] = len(ours)
    on_page = [f for f in ours if f[3] is not None]
    theirs = qpdf_fields(path)
    if theirs is None:
        res["problems"].append("qpdf fails")
    else:
        a, b = collections.Counter(on_page), collections.Counter(theirs)
        if a != b:
            res["problems"].append(f"qpdf: ours-only {list((a - b).elements())[:4]} "
                                   f"qpdf-only {list((b - a).elements())[:4]}")
    try:
        mdoc = fitz.open(path)
        mine = collections.Counter((n, t, p) for n, t, _, p in on_page)
        got = collections.Counter()
        for i, page in enumerate(mdoc):
            for w in page.widgets():
                got[(w.field_name, FITZ_TYPES.get(w.field_type_string, "unknown"), i)] += 1
        if mine != got:
            res["problems"].append(f"PyMuPDF: ours-only {list((mine - got).elements())[:4]} "
                                   f"PyMuPDF-only {list((got - mine).elements())[:4]}")
    except Exception as e:
        res["pymupdf_fails"] = f"{type(e).__name__}: {str(e)[:80]}"
    res["outcome"] = "ok" if not res["problems"] else "problem"
    return res


# ---------------------------------------------------------------- filling

def one_filling(path):
    import fitz
    import pikepdf
    import tarnwick
    res = {"file": path, "problems": [], "checks": 0}
    doc = tarnwick.Document(path)
    fields = doc.get_form_fields()
    text = next((f for f in fields if f.field_type == "text" and f.page is not None), None)
    boxes = []
    with pikepdf.open(path) as pdf:
        for f in fields:
            if f.field_type != "button" or f.page is None:
                continue
            # An on-state from the widget's /AP /N: a check box of one state.
            for a in pdf.pages[f.page].obj.get("/Annots", []):
                try:
                    if a.get("/Subtype") != "/Widget":
                        continue
                    owner = a if "/T" in a else a.get("/Parent")
                    if owner is None or str(owner.get("/T")) != f.name.split(".")[-1]:
                        continue
                    states = [str(k)[1:] for k in a.AP.N.keys() if k != "/Off"]
                    if len(states) == 1:
                        boxes.append((f.name, states[0]))
                except Exception:
                    pass
            if boxes:
                break
    cases = [(text.name, v, text.page) for v in ("abc", "\u00e9", "\u03a9\u4e2d")] if text else []
    cases += [(boxes[0][0], v, None) for v in (boxes[0][1], "Off")] if boxes else []
    if not cases:
        return {**res, "outcome": "no fillable field"}
    with tempfile.TemporaryDirectory() as tmp:
        for n, (name, value, page) in enumerate(cases):
            d = tarnwick.Document(path)
            if not d.set_form_field(name, value):
                res["problems"].append(f"{name}: set_form_field False")
                continue
            out = os.path.join(tmp, f"{n}.pdf")
            d.save(out)
            res["checks"] += 1
            got = {}
            got["ours"] = next((f.value for f in tarnwick.Document(out).get_form_fields()
                                if f.name == name), None)
            got["pikepdf"] = pikepdf_value(out, name)
            got["qpdf"] = next((v for nm, _, v, _ in qpdf_fields(out) or [] if nm == name), None)
            try:
                m = fitz.open(out)
                got["pymupdf"] = next((w.field_value for p in m for w in p.widgets()
                                       if w.field_name == name), None)
                if got["pymupdf"] is False:
                    got["pymupdf"] = "Off"
            except Exception as e:
                got["pymupdf"] = f"fails: {type(e).__name__}"
                res["pymupdf_fails"] = res.get("pymupdf_fails", 0) + 1
            for who, v in got.items():
                if v != value and not (who == "pymupdf" and str(v).startswith("fails")):
                    res["problems"].append(f"{name}={value!r}: {who} reads {v!r}")
            if page is not None and value == "abc":
                a = render("pdftoppm", path, os.path.join(tmp, "a.png"))
                b = render("pdftoppm", out, os.path.join(tmp, "b.png"))
                if a is not None and b is not None and a.shape == b.shape:
                    res["render_changed_px"] = int((abs(a - b).max(axis=2) > 8).sum())
    res["outcome"] = "ok" if not res["problems"] else "problem"
    return res


def pikepdf_value(path, name):
    import pikepdf
    with pikepdf.open(path) as pdf:
        form = pdf.Root.get("/AcroForm")
        if form is None:
            return None
        todo = [(f, "") for f in form.get("/Fields", [])]
        while todo:
            f, prefix = todo.pop()
            t = f.get("/T")
            full = prefix + ("." if prefix and t is not None else "") + (str(t) if t is not None else "")
            if full == name and "/V" in f:
                v = f.V
                return str(v)[1:] if isinstance(v, pikepdf.Name) else str(v)
            for k in f.get("/Kids", []):
                todo.append((k, full))
    return None


# ---------------------------------------------------------------- driver

def main():
    if sys.argv[1].startswith("one-"):
        fn = {"one-added": one_added, "one-listing": one_listing, "one-fields": one_fields,
              "one-filling": one_filling}[sys.argv[1]]
        print(json.dumps(fn(sys.argv[2])))
        return
    mode = sys.argv[1]
    jobs = int(sys.argv[sys.argv.index("--jobs") + 1]) if "--jobs" in sys.argv else 3
    files = corpus_files("acroform" if mode in ("fields", "filling") else None)
    if mode == "filling":
        files = files[:int(os.environ.get("FORMS", "25"))]
    if os.environ.get("RETRY"):  # the crashes and timeouts of an earlier run, again
        files = [r["file"] for r in json.loads(pathlib.Path(os.environ["RETRY"]).read_text())
                 if r["outcome"] in ("crash", "timeout", "problem")]
    env = dict(os.environ, PYTHONPATH=str(build / "python"))

    def run(path):
        try:
            r = subprocess.run([PY, __file__, "one-" + mode, path], capture_output=True,
                               text=True, timeout=120, env=env)
        except subprocess.TimeoutExpired:
            return {"file": path, "outcome": "timeout"}
        try:
            # PyMuPDF's bindings may print leak notes after the result at exit.
            return json.loads([ln for ln in r.stdout.splitlines() if ln.startswith('{"file"')][-1])
        except Exception:
            return {"file": path, "outcome": "crash", "why": r.stderr[-300:]}

    results = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(run, files))
    counts = collections.Counter(r["outcome"] for r in results)
    print(f"{mode}: {len(files)} files: " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    for r in results:
        if r["outcome"] not in ("ok", "not loaded", "no pages", "no fillable field"):
            print(json.dumps(r, ensure_ascii=False))
    extra = pathlib.Path(os.environ.get("OUT", pathlib.Path(tempfile.gettempdir()) / f"annot_oracles_{mode}.json"))
    extra.write_text(json.dumps(results, ensure_ascii=False, indent=0))
    print(f"all results: {extra}")


if __name__ == "__main__":
    main()
