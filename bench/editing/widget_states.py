"""Check boxes, radio buttons and /Annots entries that are no annotation, against the peers.

    widget_states.py fixtures|forms|need|annots [--dpi 72 144]

fixtures  Small forms, one a file: a check box checked and unchecked, a radio
          group of two widgets with each state selected, a box without /AS, a
          box whose /AS names no state, a Hidden widget (with --mk, each with a
          caption in /MK that peers may rebuild an appearance from). For each widget the
          dark pixels (some channel below 128) inside its rectangle in ours,
          pdftoppm and mutool at each dpi, "ok" when ours is within a quarter
          of pdftoppm's; and the page text of extract_text beside pdftotext's.
forms     The same per widget with appearance states of the shared
          prefilled_f1040.pdf and issue12706.pdf after set_form_field + save,
          counting the dark pixels the annotations add to the page drawn
          without them, and the check marks and bullets in each text.
need      /NeedAppearances before and after set_form_field of a check box and a
          radio group (synthetic forms without /MK, and checkbox_issue_159.pdf),
          and pdftoppm's dark pixels per widget before and after the call.
annots    /Annots arrays holding a missing reference first, between and last, a
          null, an integer, a stream: annotations listed by us and PyMuPDF, drawn
          (dark pixels in each rectangle), and listed after add_annotation +
          save; and the shared issue18823.pdf.

Run with PYTHONPATH=build/python (the module under test) and Debian's python3
(pikepdf, PyMuPDF, numpy); pdftoppm, pdftotext and mutool on PATH.
"""

import argparse
import os
import pathlib
import sys
import tempfile

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

import tarnwick  # noqa: E402

CORPUS = common.corpus_dir()
ZADB = "/Resources << /Font << /ZaDb << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >> >> >>"
BOX = "/Type /XObject /Subtype /Form /BBox [0 0 20 20] " + ZADB
RING = b"0 G 1 w 0.5 0.5 19 19 re S"


# ---------------------------------------------------------------- pixels and text

def peer_image(tool, path, page, dpi):
    """The page as an RGB array by pdftoppm or mutool, or None."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "p")
        if tool == "pdftoppm":
            cmd = ["pdftoppm", "-q", "-r", str(dpi), "-f", str(page + 1), "-l", str(page + 1),
                   "-singlefile", str(path), out]
            out += ".ppm"
        else:
            out += ".ppm"
            cmd = ["mutool", "draw", "-q", "-r", str(dpi), "-c", "rgb", "-o", out, str(path),
                   str(page + 1)]
        if common.run(cmd, timeout=120).returncode != 0 or not os.path.exists(out):
            return None
        return common.read_ppm(out)


def our_image(path, page, dpi):
    img = tarnwick.Document(str(path))[page].render(dpi=dpi)
    return np.frombuffer(img.pixels, np.uint8).reshape(img.height, img.width, 4)[:, :, :3]


def images(path, page, dpi):
    return {"ours": our_image(path, page, dpi), "pdftoppm": peer_image("pdftoppm", path, page, dpi),
            "mutool": peer_image("mutool", path, page, dpi)}


def dark_in(image, rect, box, dpi):
    """Dark pixels of `image` inside `rect` (points) of a page whose crop box is `box`."""
    if image is None:
        return None
    s = dpi / 72.0
    x0, x1 = round((rect[0] - box[0]) * s), round((rect[2] - box[0]) * s)
    y0, y1 = round((box[3] - rect[3]) * s), round((box[3] - rect[1]) * s)
    part = image[max(y0, 0):max(y1, 0), max(x0, 0):max(x1, 0)]
    return int((part.min(axis=2) < 128).sum())


def within(ours, theirs):
    if ours is None or theirs is None:
        return "?"
    return "ok" if abs(ours - theirs) <= theirs / 4 else "OFF"


def texts(path, page):
    ours = tarnwick.Document(str(path))[page].extract_text()
    peer = common.output(["pdftotext", "-q", "-f", str(page + 1), "-l", str(page + 1), str(path),
                          "-"]) or ""
    squash = lambda t: " ".join(t.split())  # noqa: E731
    return squash(ours), squash(peer)


def widgets(path, page):
    """(label, rect) of the page's widgets with a dictionary of appearance states, and the
    page's crop box."""
    import pikepdf
    with pikepdf.open(path) as pdf:
        p = pdf.pages[page]
        box = [float(v) for v in p.cropbox]
        out = []
        for a in p.obj.get("/Annots", []):
            if not isinstance(a, pikepdf.Dictionary) or isinstance(a, pikepdf.Stream):
                continue
            n = a.get("/AP", {}).get("/N") if isinstance(a.get("/AP"), pikepdf.Dictionary) else None
            if not isinstance(n, pikepdf.Dictionary) or isinstance(n, pikepdf.Stream):
                continue
            r = [float(v) for v in a.Rect]
            rect = (min(r[0], r[2]), min(r[1], r[3]), max(r[0], r[2]), max(r[1], r[3]))
            field = a.get("/Parent", a) if "/T" not in a else a
            label = str(field.get("/T", "?")) + ":" + str(a.get("/AS", "-"))
            out.append((label, rect))
        return out, box


def without_annots(path, out):
    """A copy of `path` whose pages list no annotations."""
    import pikepdf
    with pikepdf.open(path) as pdf:
        for p in pdf.pages:
            if "/Annots" in p.obj:
                del p.obj["/Annots"]
        pdf.save(out)
    return out


def marks(text):
    """The dingbats and geometric shapes of `text` (check marks, bullets), counted."""
    out = {}
    for ch in text:
        if 0x25A0 <= ord(ch) <= 0x27BF:
            out[ch] = out.get(ch, 0) + 1
    return " ".join(f"{ch}×{n}" for ch, n in sorted(out.items())) or "none"


def widget_table(path, page, dpis, title, added=False):
    """Per widget the dark pixels in its rectangle; with `added`, those the annotations add
    to the page drawn without them (page content under a widget differs by renderer)."""
    found, box = widgets(path, page)
    print(f"\n{title} (page {page + 1}, {len(found)} widgets with appearance states)")
    print("widget\t" + "\t".join(f"{t}@{d}" for d in dpis for t in ("ours", "pdftoppm", "mutool"))
          + "\t" + "\t".join(f"within@{d}" for d in dpis))
    tally = {d: [0, 0] for d in dpis}
    shots = {d: images(path, page, d) for d in dpis}
    base = None
    if added:
        with tempfile.TemporaryDirectory() as tmp:
            bare = without_annots(path, os.path.join(tmp, "bare.pdf"))
            base = {d: images(bare, page, d) for d in dpis}
    for label, rect in found:
        cells, verdicts = [], []
        for d in dpis:
            n = {t: dark_in(img, rect, box, d) for t, img in shots[d].items()}
            if base:
                n = {t: None if v is None else v - dark_in(base[d][t], rect, box, d)
                     for t, v in n.items()}
            cells += [str(n[t]) for t in ("ours", "pdftoppm", "mutool")]
            v = within(n["ours"], n["pdftoppm"])
            verdicts.append(v)
            tally[d][0] += v == "ok"
            tally[d][1] += 1
        print(label + "\t" + "\t".join(cells) + "\t" + "\t".join(verdicts))
    for d in dpis:
        print(f"within a quarter of pdftoppm at {d} dpi: {tally[d][0]} of {tally[d][1]}")
    ours, peer = texts(path, page)
    if added:
        print(f"marks in the text: ours {marks(ours)}; pdftotext {marks(peer)}")
    else:
        print(f"text ours: {ours!r}; pdftotext: {peer!r}")


# ---------------------------------------------------------------- fixtures

def form(widget_entries, states, need=False, mk=True):
    """One page 200 x 60 holding the widgets `widget_entries` (dictionary entries, each given
    /Rect and /AP from `states`: a list of (state, content) per widget) in a row."""
    objs = {1: None, 2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}
    annots, fields, n = [], [], 10
    groups = {}  # radio group name: its kids, and the state one of them is in
    for i, (entries, st) in enumerate(zip(widget_entries, states)):
        x = 10 + 30 * i
        ap = []
        for state, content in st:
            objs[n] = common.stream_object(BOX.encode(), content).decode("latin-1")
            ap.append(f"/{state} {n} 0 R")
            n += 1
        group = entries.pop("group", None)
        widget = (f"<< /Type /Annot /Subtype /Widget /P 3 0 R /F 4 /Rect [{x} 20 {x + 20} 40]"
                  f" /AP << /N << {' '.join(ap)} >> >>"
                  + (" /MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g)" if mk else "")
                  + "".join(f" /{k} {v}" for k, v in entries.items()) + " >>")
        objs[n] = widget
        annots.append(n)
        if group:
            kids, on = groups.get(group, ([], "/Off"))
            state = entries.get("AS", "/Off")
            groups[group] = (kids + [n], state if state != "/Off" else on)
        else:
            fields.append(n)
        n += 1
    for name, (kids, on) in groups.items():
        objs[n] = (f"<< /FT /Btn /Ff 49152 /T ({name}) /V {on}"
                   f" /Kids [{' '.join(f'{k} 0 R' for k in kids)}] >>")
        for k in kids:
            objs[k] = objs[k][:-2] + f" /Parent {n} 0 R >>"
        fields.append(n)
        n += 1
    objs[3] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 60] /Annots ["
               + " ".join(f"{a} 0 R" for a in annots) + "] >>")
    objs[1] = ("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields ["
               + " ".join(f"{f} 0 R" for f in fields) + "] /DR << /Font << /ZaDb << /Type /Font"
               " /Subtype /Type1 /BaseFont /ZapfDingbats >> >> >>"
               + (" /NeedAppearances true" if need else "") + " >> >>")
    return common.classic_pdf({k: v.encode("latin-1") for k, v in objs.items()})


CHECK = [("Yes", RING + b" 0 g BT /ZaDb 16 Tf 2.5 4 Td (4) Tj ET"), ("Off", RING)]
CIRCLE = (b"0 G 1 w 18 10 m 18 14.418 14.418 18 10 18 c 5.582 18 2 14.418 2 10 c"
          b" 2 5.582 5.582 2 10 2 c 14.418 2 18 5.582 18 10 c S")
RADIO = [("{}", CIRCLE + b" 0 g BT /ZaDb 12 Tf 4.5 5.5 Td (l) Tj ET"), ("Off", CIRCLE)]


def radio(state):
    return [(s.format(state) if "{}" in s else s, c) for s, c in RADIO]


FIXTURES = [
    ("check box checked", [{"FT": "/Btn", "T": "(c)", "V": "/Yes", "AS": "/Yes"}], [CHECK]),
    ("check box unchecked", [{"FT": "/Btn", "T": "(c)", "V": "/Off", "AS": "/Off"}], [CHECK]),
    ("radio, first selected", [{"group": "r", "AS": "/a"}, {"group": "r", "AS": "/Off"}],
     [radio("a"), radio("b")]),
    ("radio, second selected", [{"group": "r", "AS": "/Off"}, {"group": "r", "AS": "/b"}],
     [radio("a"), radio("b")]),
    ("box without /AS", [{"FT": "/Btn", "T": "(c)", "V": "/Yes"}], [CHECK]),
    ("box whose /AS names no state", [{"FT": "/Btn", "T": "(c)", "V": "/Yes", "AS": "/Maybe"}],
     [CHECK]),
    ("Hidden widget", [{"FT": "/Btn", "T": "(c)", "V": "/Yes", "AS": "/Yes", "F": "6"}], [CHECK]),
]


def run_fixtures(dpis, mk):
    with tempfile.TemporaryDirectory() as tmp:
        for what, entries, states in FIXTURES:
            path = pathlib.Path(tmp) / "fixture.pdf"
            path.write_bytes(form([dict(e) for e in entries], states, mk=mk))
            widget_table(path, 0, dpis, what + (" (with /MK)" if mk else ""))


# ---------------------------------------------------------------- forms

F1040 = {"topmostSubform[0].Page1[0].c1_03[0]": "1", "topmostSubform[0].Page2[0].c2_01[0]": "Yes",
         "topmostSubform[0].Page1[0].c1_04": "MJ"}


def fill(path, values, out):
    doc = tarnwick.Document(str(path))
    for name, value in values.items():
        try:
            ok = doc.set_form_field(name, value)
        except ValueError as e:
            ok = str(e)
        print(f"set_form_field({name!r}, {value!r}) -> {ok}")
    doc.save(str(out))


def run_forms(dpis, _mk):
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "f1040.pdf"
        fill(CORPUS / "pdfjs" / "prefilled_f1040.pdf", F1040, out)
        for page in (0, 1):
            widget_table(out, page, dpis, "prefilled_f1040.pdf after set_form_field + save", True)
        out = pathlib.Path(tmp) / "issue12706.pdf"
        fill(CORPUS / "pdfjs" / "issue12706.pdf", {"RadioCheck": "Opt2", "OrdinaryRadio": "Opt3"},
             out)
        widget_table(out, 0, dpis, "issue12706.pdf after set_form_field + save", True)


# ---------------------------------------------------------------- need

def need_appearances(path):
    import pikepdf
    with pikepdf.open(path) as pdf:
        form = pdf.Root.get("/AcroForm")
        v = form.get("/NeedAppearances") if form is not None else None
        return None if v is None else bool(v)


def pdftoppm_per_widget(path):
    found, box = widgets(path, 0)
    img = peer_image("pdftoppm", path, 0, 72)
    return [(label, dark_in(img, rect, box, 72)) for label, rect in found]


def before_after(src, values, out):
    before = pdftoppm_per_widget(src)
    fill(src, values, out)
    after = pdftoppm_per_widget(out)
    print(f"/NeedAppearances {need_appearances(src)} -> {need_appearances(out)}")
    print("widget (state before -> after)\tpdftoppm dark pixels before -> after")
    for (label, b), (label2, a) in zip(before, after):
        print(f"{label} -> {label2.split(':')[-1]}\t{b} -> {a}")


def run_need(_dpis, _mk):
    with tempfile.TemporaryDirectory() as tmp:
        for need in (False, True):
            src = pathlib.Path(tmp) / f"in-{need}.pdf"
            src.write_bytes(form([{"FT": "/Btn", "T": "(c)", "V": "/Off", "AS": "/Off"},
                                  {"FT": "/Btn", "T": "(d)", "V": "/Yes", "AS": "/Yes"},
                                  {"group": "r", "AS": "/a"}, {"group": "r", "AS": "/Off"}],
                                 [CHECK, CHECK, radio("a"), radio("b")], need=need, mk=False))
            print(f"\nsynthetic, no /MK, /NeedAppearances {need} in the input: c -> Yes, r -> b")
            before_after(src, {"c": "Yes", "r": "b"}, pathlib.Path(tmp) / f"out-{need}.pdf")
        src = CORPUS / "poppler" / "checkbox_issue_159.pdf"
        print("\ncheckbox_issue_159.pdf: newsletter -> Off, drink -> Wine")
        before_after(src, {"newsletter": "Off", "drink": "Wine"}, pathlib.Path(tmp) / "159.pdf")


# ---------------------------------------------------------------- annots

def annots_file(bad, at):
    square = (b"<< /Type /Annot /Subtype /Square /Rect [%d %d %d %d] /AP << /N 4 0 R >> >>")
    entries = [b"5 0 R", b"6 0 R", b"8 0 R"]
    entries.insert(at, bad.encode())
    return common.classic_pdf([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 40] /Annots [" + b" ".join(entries)
        + b"] >>",
        common.stream_object(b"/Type /XObject /Subtype /Form /BBox [0 0 1 1]", b"0 0 1 1 re f"),
        square % (10, 10, 30, 30), square % (50, 10, 70, 30),
        common.stream_object(b"/Type /Annot /Subtype /Square /Rect [0 0 5 5]", b""),
        square % (90, 10, 110, 30),
    ])


def pymupdf_listed(path):
    import fitz
    with fitz.open(str(path)) as doc:
        return len(doc[0].annot_xrefs())


SQUARES = [(10, 10, 30, 30), (50, 10, 70, 30), (90, 10, 110, 30)]


def run_annots(_dpis, _mk):
    rows = [("missing reference first", "99 0 R", 0), ("missing reference between", "99 0 R", 1),
            ("missing reference last", "99 0 R", 3), ("null first", "null", 0),
            ("integer between", "7", 2), ("stream first", "7 0 R", 0)]
    print("/Annots (3 squares)\tlisted: ours, PyMuPDF\tsquares drawn: ours, pdftoppm"
          "\tlisted after add_annotation + save: ours, PyMuPDF")
    with tempfile.TemporaryDirectory() as tmp:
        for what, bad, at in rows:
            path = pathlib.Path(tmp) / "a.pdf"
            path.write_bytes(annots_file(bad, at))
            doc = tarnwick.Document(str(path))
            shots = {"ours": our_image(path, 0, 72), "pdftoppm": peer_image("pdftoppm", path, 0, 72)}
            drawn = {t: sum(dark_in(img, r, (0, 0, 120, 40), 72) > 0 for r in SQUARES)
                     for t, img in shots.items()}
            listed = len(doc.get_annotations(0))
            doc.add_annotation(0, "highlight", (10, 32, 110, 38))
            saved = pathlib.Path(tmp) / "b.pdf"
            doc.save(str(saved))
            after = len(tarnwick.Document(str(saved)).get_annotations(0))
            print(f"{what}\t{listed}, {pymupdf_listed(path)}\t{drawn['ours']}, {drawn['pdftoppm']}"
                  f"\t{after}, {pymupdf_listed(saved)}")
    path = CORPUS / "pdfjs" / "issue18823.pdf"
    ours = [a.annot_type for a in tarnwick.Document(str(path)).get_annotations(0)]
    print(f"issue18823.pdf page 1: ours {len(ours)} ({', '.join(sorted(set(ours)))}), "
          f"PyMuPDF {pymupdf_listed(path)}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("what", choices=["fixtures", "forms", "need", "annots"])
    ap.add_argument("--dpi", type=int, nargs="+", default=[72, 144])
    ap.add_argument("--mk", action="store_true",
                    help="fixtures with a caption (/MK /CA) peers may rebuild an appearance from")
    args = ap.parse_args()
    {"fixtures": run_fixtures, "forms": run_forms, "need": run_need, "annots": run_annots}[
        args.what](args.dpi, args.mk)


if __name__ == "__main__":
    main()
