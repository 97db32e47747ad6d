"""Form fields and annotations from Python: listing, filling, adding, and the
errors of each call."""
import shutil
import subprocess

import pytest

from tarnwick import Document
import tarnwick._native as native
from pdfgen import write_pdf as raw_pdf


PAGE = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]{} >>"

# Catalog, one page tree with two pages, and a form:
#   Address (6) > Street (7, value) and City (8, no value, inherits Address's)
#   Choice (9): array value; Check (10) with a widget kid (11) without /FT or
#   /T, which is the terminal field and is on page 2;
#   Sig (12) a signature field; Bare (13) without /FT, on no page.
FORM_OBJECTS = [
    "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 9 0 R 10 0 R 12 0 R 13 0 R] >> >>",
    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
    PAGE.format(" /Annots [7 0 R 8 0 R 14 0 R]"),
    PAGE.format(" /Annots [9 0 R 11 0 R 12 0 R]"),
    "<< >>",
    "<< /T (Address) /FT /Tx /V (Main office) /Kids [7 0 R 8 0 R] >>",
    "<< /T (Street) /Parent 6 0 R /V (Elm 1) /Subtype /Widget /Rect [10 10 90 30] >>",
    "<< /T (City) /Parent 6 0 R /Subtype /Widget /Rect [10 40 90 60] >>",
    "<< /T (Choice) /FT /Ch /V [/A /B] /Subtype /Widget /Rect [0 0 10 10] >>",
    "<< /T (Check) /FT /Btn /V /Off /Kids [11 0 R] >>",
    "<< /Parent 10 0 R /Subtype /Widget /Rect [20 20 30 30] /AS /Off"
    " /AP << /N << /Yes 5 0 R /Off 5 0 R >> >> >>",
    "<< /T (Sig) /FT /Sig /Subtype /Widget /Rect [0 0 0 0] >>",
    "<< /T (Bare) >>",
    "<< /Type /Annot /Subtype /Text /Rect [150 150 120 100] /Contents (Note \\351) /T (Ann) >>",
]
FORM = raw_pdf(FORM_OBJECTS)

PLAIN = raw_pdf([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    PAGE.format(" /Annots [4 0 R 5 0 R 6 0 R]"),
    "<< /Subtype /Link /Rect [1 2 3 4] >>",
    "<< /Subtype /Bogus >>",
    "<< /Subtype /FreeText /Rect [0 0 50 50] /Contents <FEFF03A9> >>",
])

needs_qpdf = pytest.mark.skipif(not shutil.which("qpdf"), reason="qpdf missing")


def saved(doc, tmp_path, name="out.pdf"):
    path = tmp_path / name
    doc.save(str(path))
    return path


def qpdf_check(path):
    r = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stdout + r.stderr


def test_classes_and_signatures():
    for cls, doc in [(native.FormField, "An interactive form field (AcroForm widget)."),
                     (native.Annotation, "A PDF annotation (highlight, freetext, etc.).")]:
        assert cls.__doc__ == doc
        with pytest.raises(TypeError, match=f"No constructor defined for {cls.__name__}"):
            cls()
    assert native.__all__.index("FormField") + 1 == native.__all__.index("Annotation")
    for name, sig in [("get_form_fields", "($self)"), ("set_form_field", "($self, name, value)"),
                      ("get_annotations", "($self, page)"),
                      ("add_annotation", "($self, page, annot_type, rect, content=None)")]:
        assert getattr(Document, name).__text_signature__ == sig
    assert Document.set_form_field.__doc__.startswith(
        "Set the value of a form field by its fully-qualified name.")


def test_form_fields_listed():
    fields = Document(list(FORM)).get_form_fields()
    assert [(f.name, f.field_type, f.value, f.page) for f in fields] == [
        ("Address.Street", "text", "Elm 1", 0),
        ("Address.City", "text", "Main office", 0),
        ("Choice", "choice", "A, B", 1),
        ("Check", "button", "Off", 1),
        ("Sig", "signature", None, 1),
        ("Bare", "unknown", None, None),
    ]
    assert repr(fields[0]) == 'FormField(name="Address.Street", type="text", value=Some("Elm 1"))'
    assert repr(fields[5]) == 'FormField(name="Bare", type="unknown", value=None)'


def test_no_form(tmp_path):
    doc = Document(list(PLAIN))
    assert doc.get_form_fields() == []
    assert doc.set_form_field("x", "y") is False
    # No editable document was made: saving copies the bytes as opened.
    assert saved(doc, tmp_path).read_bytes() == PLAIN


@pytest.mark.parametrize("name,value,listed", [
    ("Address.Street", "abc", [("Address.Street", "abc")]),
    ("Address.Street", "\u00e9", [("Address.Street", "\u00e9")]),
    ("Address.Street", "\u03a9\u4e2d", [("Address.Street", "\u03a9\u4e2d")]),
    # City has no value of its own: it gets one, its parent keeps its own.
    ("Address.City", "Oslo", [("Address.Street", "Elm 1"), ("Address.City", "Oslo")]),
    ("Check", "Yes", [("Check", "Yes")]),
    ("Check", "Off", [("Check", "Off")]),
])
def test_set_form_field(tmp_path, name, value, listed):
    doc = Document(list(FORM))
    before = {f.name: f.value for f in doc.get_form_fields()}
    assert doc.set_form_field(name, value) is True
    # Listing reads the bytes as opened.
    assert {f.name: f.value for f in doc.get_form_fields()} == before
    after = {f.name: f.value for f in Document(str(saved(doc, tmp_path))).get_form_fields()}
    for n, v in listed:
        assert after[n] == v


def test_set_form_field_refusals(tmp_path):
    doc = Document(list(FORM))
    for name in ["address.street", "Address", "Street", "Sig", ""]:
        assert doc.set_form_field(name, "v") is False, name
    assert saved(doc, tmp_path).read_bytes() == FORM


def duplicated_field():
    """Object 4, the field `a`, is defined a second time further on as a field
    `b`; the table lists the first. The catalog names object 6, which the table
    lists where no object stands: a scan of the file finds it, and the later
    definition of 4, which the table's stands over."""
    body = bytearray(b"%PDF-1.7\n")
    offsets = {}

    def obj(n, text):
        offsets.setdefault(n, len(body))
        body.extend(b"%d 0 obj\n%s\nendobj\n" % (n, text))

    obj(1, b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> /Extra 6 0 R >>")
    obj(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>")
    obj(4, b"<< /T (a) /FT /Tx /V (old) /Subtype /Widget /Rect [10 10 90 30] /P 3 0 R >>")
    obj(5, b"<< /T (b) /FT /Tx /V (kept) >>")
    body.extend(b"4 0 obj\n<< /T (b) /FT /Tx /V (kept) >>\nendobj\n")
    body.extend(b"6 0 obj\n(extra)\nendobj\n")
    xref = len(body)
    offsets[6] = xref
    body.extend(b"xref\n0 7\n0000000000 65535 f \n")
    body.extend(b"".join(b"%010d 00000 n \n" % offsets[n] for n in range(1, 7)))
    body.extend(b"trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref)
    return bytes(body)


def test_set_form_field_writes_only_into_the_field(tmp_path):
    # Both models take the table's object 4 and the scan's object 6: the value
    # goes into `a`, and the later `b` no table lists stays out.
    doc = Document(duplicated_field())
    assert [(f.name, f.value) for f in doc.get_form_fields()] == [("a", "old")]
    assert doc.set_form_field("a", "new") is True
    out = Document(saved(doc, tmp_path).read_bytes())
    assert [(f.name, f.value) for f in out.get_form_fields()] == [("a", "new")]


@pytest.mark.parametrize("asked, name, value, asks", [
    # A button with appearance states shows its value by /AS: the form keeps
    # what it asked of viewers. A text field asks them to rebuild.
    (False, "Check", "Yes", False),
    (True, "Check", "Yes", True),
    (False, "Address.Street", "x", True),
])
def test_need_appearances(tmp_path, asked, name, value, asks):
    objects = list(FORM_OBJECTS)
    if asked:
        objects[0] = objects[0].replace("/AcroForm << ", "/AcroForm << /NeedAppearances true ")
    doc = Document(raw_pdf(objects))
    assert doc.set_form_field(name, value)
    data = saved(doc, tmp_path).read_bytes().replace(b" /", b"/")
    if name == "Check":
        assert b"/V/Yes" in data and b"/AS/Yes" in data
    assert (b"/NeedAppearances true" in data) == asks


def test_annotations_listed():
    doc = Document(list(FORM))
    first = doc.get_annotations(0)
    assert [(a.page, a.annot_type, a.rect, a.contents, a.author) for a in first] == [
        (0, "Widget", (10.0, 10.0, 90.0, 30.0), None, "Street"),
        (0, "Widget", (10.0, 40.0, 90.0, 60.0), None, "City"),
        (0, "Text", (120.0, 100.0, 150.0, 150.0), "Note \u00e9", "Ann"),
    ]
    plain = Document(list(PLAIN)).get_annotations(0)
    assert [(a.annot_type, a.rect, a.contents) for a in plain] == [
        ("Link", (1.0, 2.0, 3.0, 4.0), None),
        ("Unknown", (0.0, 0.0, 0.0, 0.0), None),
        ("FreeText", (0.0, 0.0, 50.0, 50.0), "\u03a9"),
    ]
    assert repr(plain[2]) == 'Annotation(page=0, type="FreeText", contents=Some("\u03a9"))'
    assert repr(plain[0]) == 'Annotation(page=0, type="Link", contents=None)'
    with pytest.raises(IndexError, match=r"^page 2 out of range \(2 pages\)$"):
        doc.get_annotations(2)
    with pytest.raises(OverflowError):
        doc.get_annotations(-1)


def _annots_with(bad, at):
    """A page 100 x 100 whose /Annots holds two squares, each drawing a black
    appearance (object 4) over its quarter, and `bad` at position `at`."""
    square = ("<< /Type /Annot /Subtype /Square /Rect [{0} {0} {1} {1}] /AP << /N 4 0 R >>"
              " /Contents (secret {0}) >>")
    annots = ["5 0 R", "6 0 R"]
    annots.insert(at, bad)
    return raw_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [{}] >>".format(
            " ".join(annots)),
        "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 12 >>\nstream\n"
        "0 0 1 1 re f\nendstream",
        square.format(10, 40),
        square.format(60, 90),
        "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] /Length 0 >>\nstream\n\nendstream",
    ])


@pytest.mark.parametrize("bad, at", [
    ("99 0 R", 0), ("99 0 R", 1), ("99 0 R", 2), ("null", 0), ("7", 1), ("7 0 R", 0),
])
def test_annotations_past_entries_that_are_none(tmp_path, bad, at):
    # What is not an annotation dictionary (a missing object, null, a number,
    # a stream) hides no annotation after it, from listing, drawing,
    # redaction or merging, before and after an annotation is added.
    source = tmp_path / "in.pdf"
    source.write_bytes(_annots_with(bad, at))
    doc = Document(str(source))
    assert [a.rect for a in doc.get_annotations(0)] == [(10, 10, 40, 40), (60, 60, 90, 90)]
    image = doc[0].render(dpi=72)
    for x, y in [(25, 75), (75, 25)]:  # the squares' centres, rows top down
        assert image.pixels[(y * image.width + x) * 4] < 64, (x, y)
    doc.add_annotation(0, "highlight", (40, 60, 60, 70))
    doc.redact_text("secret")
    reopened = Document(str(saved(doc, tmp_path)))
    assert [(a.annot_type, "secret" in (a.contents or "")) for a in reopened.get_annotations(0)] \
        == [("Square", False), ("Square", False), ("Highlight", False)]
    merged = tmp_path / "merged.pdf"
    native.merge_pdfs([str(source), str(source)], str(merged))
    assert [len(Document(str(merged)).get_annotations(p)) for p in (0, 1)] == [2, 2]


def test_annotations_after_a_missing_object_in_a_corpus_file(corpus):
    # Its /Annots starts with a reference to an object the file lacks.
    path = corpus / "pdfjs" / "issue18823.pdf"
    if not path.exists():
        pytest.skip(f"corpus file {path} not found")
    assert [a.annot_type for a in Document(str(path)).get_annotations(0)] == ["Link"] * 7


@needs_qpdf
@pytest.mark.parametrize("kind,content,subtype,contents", [
    ("HIGHLIGHT", None, "Highlight", None),
    ("highlight", "note", "Highlight", "note"),
    ("Free_Text", None, "FreeText", ""),
    ("freetext", "\u00e9", "FreeText", "\u00e9"),
    ("FreeText", "\u03a9", "FreeText", "\u03a9"),
])
def test_add_annotation(tmp_path, kind, content, subtype, contents):
    doc = Document(list(PLAIN))
    doc.add_annotation(0, kind, (10, 10, 100, 20), content)
    path = saved(doc, tmp_path)
    qpdf_check(path)
    added = Document(str(path)).get_annotations(0)
    assert len(added) == 4
    assert (added[3].annot_type, added[3].rect, added[3].contents) == (
        subtype, (10.0, 10.0, 100.0, 20.0), contents)


@needs_qpdf
def test_add_annotation_failures(tmp_path):
    doc = Document(list(PLAIN))
    cases = [
        ((0, "ink", (0, 0, 1, 1)), ValueError,
         "unsupported annotation type \"ink\"; use 'highlight' or 'freetext'"),
        # Lower-cased as str.lower does: final sigma, and I with dot above as i + U+0307.
        ((0, "\u03a3\u0391\u03a3", (0, 0, 1, 1)), ValueError,
         "unsupported annotation type \"\u03c3\u03b1\u03c2\";"),
        ((0, "\u0130NK", (0, 0, 1, 1)), ValueError,
         "unsupported annotation type \"i\\u{307}nk\";"),
        ((0, "HIGHLIGHT", (10, 10, 10, 20)), RuntimeError, "annotation build failed: InvalidRect"),
        ((0, "freetext", (0, 0, 5, 1e-17)), RuntimeError, "annotation build failed: InvalidRect"),
        ((1, "highlight", (0, 0, 5, 5)), RuntimeError, "add to page failed: PageOutOfRange(2, 1)"),
        ((0, "highlight", [0, 0, 5, 5]), TypeError, "argument 'rect'"),
        ((0, "highlight", (0, 0, 5)), TypeError, "argument 'rect'"),
        ((0, "highlight", (0, 0, 5, "5")), TypeError, "argument 'rect'"),
        ((0, 1, (0, 0, 5, 5)), TypeError, "argument 'annot_type'"),
        ((-1, "highlight", (0, 0, 5, 5)), OverflowError, ""),
    ]
    for args, exc, message in cases:
        with pytest.raises(exc) as info:
            doc.add_annotation(*args)
        assert str(info.value).startswith(message), (args, str(info.value))
    with pytest.raises(TypeError, match="argument 'content'"):
        doc.add_annotation(0, "highlight", (0, 0, 5, 5), content=3)
    # The document is still whole after the failures and keeps working.
    doc.add_annotation(page=0, annot_type="highlight", rect=(0, 0, 5, 5), content="ok")
    path = saved(doc, tmp_path)
    qpdf_check(path)
    assert [a.contents for a in Document(str(path)).get_annotations(0)][3:] == ["ok"]




def _sharing(form, sharers=2):
    """Three pages (objects 3 to 5), the first `sharers` of which name the
    array object 6 as /Annots; with `form`, the form lists that array as its
    /Fields too."""
    fields = " /AcroForm << /Fields 6 0 R >>" if form else ""
    return raw_pdf([
        f"<< /Type /Catalog /Pages 2 0 R{fields} >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        *[PAGE.format(" /Annots 6 0 R" if i < sharers else "") for i in range(3)],
        "[7 0 R]",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [10 10 90 30] >>",
    ])


# Each row: the file, the pages annotated in turn (0-based; "fill": the field
# f set instead) in one Document, and afterwards each page's /Annots (the
# object number of the array object it still names, or None for an array of
# its own, and its length) and object 6.
SHARING = {
    # The first call copies the array; after it, page 2 alone names it.
    "two pages: the first call leaves it to the second": (
        _sharing(False), [0, 1, 1], [(None, 2), (6, 3), (None, 0)], 3),
    "two pages and the form: still shared after the first call": (
        _sharing(True), [0, 1, 1], [(None, 2), (None, 3), (None, 0)], 1),
    # Filling the field (which names no object) between the calls keeps what
    # the calls know of who names the array.
    "two pages and the form, filled between the calls": (
        _sharing(True), [0, "fill", 1, "fill", 1], [(None, 2), (None, 3), (None, 0)], 1),
    "three pages: the second call still finds it shared, the third not": (
        _sharing(False, 3), [0, 1, 2, 2], [(None, 2), (None, 2), (6, 3)], 3),
}


@pytest.mark.parametrize("row", SHARING)
def test_add_annotation_to_shared_annots_after_earlier_calls(tmp_path, row):
    pikepdf = pytest.importorskip("pikepdf")
    data, calls, pages, length = SHARING[row]
    doc = Document(list(data))
    for page in calls:
        if page == "fill":
            assert doc.set_form_field("f", "x")
        else:
            doc.add_annotation(page, "highlight", (10, 40, 90, 60))
    path = saved(doc, tmp_path)
    with pikepdf.open(path) as pdf:
        got = []
        for page in pdf.pages:
            annots = page.obj.get("/Annots")
            if annots is None:
                got.append((None, 0))
            else:
                got.append((annots.objgen[0] if annots.is_indirect else None, len(annots)))
        assert got == pages
        assert len(pdf.get_object((6, 0))) == length
        if "/AcroForm" in pdf.Root:
            assert pdf.Root.AcroForm.Fields.objgen == (6, 0)


# ---- buttons: set only to the states their widgets draw

def _buttons(mk=True):
    """One page 200 x 100 of on/off buttons, each 14 points square in a row at
    y 40: check boxes `agree` (Yes, checked), `onoff` (On), `one` (1) and
    `approved` (Approved), then the radio group `choice` with kids in states 1
    and 2. A state draws a blue square, Off nothing. With `mk`, like real ones,
    each has a caption in ZapfDingbats to rebuild its appearance from, which
    viewers do once the form asks them to."""
    widget = "/Type /Annot /Subtype /Widget /F 4 /P 3 0 R /DA (/ZaDb 0 Tf 0 g)"
    ap = "/AP << /N << /{} 4 0 R /Off 5 0 R >> >>" + (" /MK << /CA (4) >>" if mk else "")
    objs = [
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R]"
        " /DR << /Font << /ZaDb << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >> >> >>"
        " >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100]"
        " /Annots [6 0 R 7 0 R 8 0 R 9 0 R 11 0 R 12 0 R] >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 14 14] /Length 23 >>\nstream\n"
        "0 0 1 rg 0 0 14 14 re f\nendstream",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 14 14] /Length 0 >>\nstream\n\nendstream",
    ]
    for i, (name, state, checked) in enumerate(
            [("agree", "Yes", True), ("onoff", "On", False), ("one", "1", False),
             ("approved", "Approved", False)]):
        on = state if checked else "Off"
        objs.append(f"<< {widget} /FT /Btn /T ({name}) /V /{on} /AS /{on}"
                    f" /Rect [{10 + 30 * i} 40 {24 + 30 * i} 54] {ap.format(state)} >>")
    objs.append("<< /FT /Btn /Ff 49152 /T (choice) /V /Off /Kids [11 0 R 12 0 R] >>")
    for i, state in enumerate(["1", "2"]):
        objs.append(f"<< {widget} /Parent 10 0 R /AS /Off /Rect [{130 + 30 * i} 40 {144 + 30 * i}"
                    f" 54] {ap.format(state)} >>")
    return raw_pdf(objs)


BUTTONS = _buttons()
BUTTONS_WITHOUT_MK = _buttons(mk=False)
# Object number and left edge (points) of each widget.
WIDGETS = [("agree", 6, 10), ("onoff", 7, 40), ("one", 8, 70), ("approved", 9, 100),
           ("choice", 11, 130), ("choice", 12, 160)]


def _checked(pixels, width, channels=3):
    """Per widget, whether anything dark is drawn inside it in an RGB(A) image
    at 72 dpi (rows top down; the widgets span y 40 to 54 of a page 100 high)."""
    def dark(x, y):
        at = (y * width + x) * channels
        return min(pixels[at:at + 3]) < 128

    return [sum(dark(x, y) for y in range(48, 58) for x in range(left + 2, left + 12)) > 4
            for _, _, left in WIDGETS]


def _drawn(path):
    """Per viewer (ours, pdftoppm, mutool), whether it draws each widget checked."""
    image = Document(str(path))[0].render(dpi=72)
    out = {"tarnwick": _checked(image.pixels, image.width, 4)}
    for tool, cmd in [("pdftoppm", ["pdftoppm", "-q", "-r", "72", str(path)]),
                      ("mutool", ["mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-F", "pnm",
                                  "-o", "-", str(path), "1"])]:
        if shutil.which(cmd[0]):
            r = subprocess.run(cmd, capture_output=True, timeout=60, check=True)
            magic, size, _, pixels = r.stdout.split(b"\n", 3)
            assert magic == b"P6"
            out[tool] = _checked(pixels, int(size.split()[0]))
    return out


@pytest.mark.parametrize("mk", [True, False])
@pytest.mark.parametrize("values, checked", [
    # Each check box to its state, the radio group to its second.
    ({"agree": "Yes", "onoff": "On", "one": "1", "approved": "Approved", "choice": "2"},
     [True, True, True, True, False, True]),
    ({"agree": "Off", "onoff": "Off", "one": "Off", "approved": "Off", "choice": "Off"},
     [False] * 6),
    ({"choice": "1", "approved": "Approved"}, [True, False, False, True, True, False]),
])
def test_buttons_set_to_their_states(tmp_path, mk, values, checked):
    # Every viewer draws each button in the state it was set to, with or
    # without a caption to rebuild it from: the form does not ask them to.
    pikepdf = pytest.importorskip("pikepdf")
    doc = Document(BUTTONS if mk else BUTTONS_WITHOUT_MK)
    for name, value in values.items():
        assert doc.set_form_field(name, value) is True
    path = saved(doc, tmp_path)
    listed = {f.name: f.value for f in Document(str(path)).get_form_fields()}
    with pikepdf.open(path) as pdf:
        for (name, number, _), on in zip(WIDGETS, checked):
            widget = pdf.get_object(number, 0)
            field = widget.get("/Parent", widget)
            expected_v = values.get(name, "Yes" if name == "agree" else "Off")
            assert str(field.V) == "/" + expected_v and listed[name] == expected_v, name
            assert str(widget.AS) != "/Off" if on else str(widget.AS) == "/Off", (number, widget.AS)
        assert "/NeedAppearances" not in pdf.Root.AcroForm
    for tool, drawn in _drawn(path).items():
        assert drawn == checked, tool


@pytest.mark.parametrize("name, value, message", [
    ("agree", "On", "'On' is not a state of check box agree: use 'Yes' or 'Off'"),
    ("agree", "yes", "'yes' is not a state of check box agree: use 'Yes' or 'Off'"),
    ("agree", "true", "'true' is not a state of check box agree: use 'Yes' or 'Off'"),
    ("agree", "", "'' is not a state of check box agree: use 'Yes' or 'Off'"),
    ("onoff", "Yes", "'Yes' is not a state of check box onoff: use 'On' or 'Off'"),
    ("one", "On", "'On' is not a state of check box one: use '1' or 'Off'"),
    ("approved", "approved",
     "'approved' is not a state of check box approved: use 'Approved' or 'Off'"),
    ("choice", "x", "'x' is not a state of radio button choice: use '1', '2' or 'Off'"),
    ("choice", "off", "'off' is not a state of radio button choice: use '1', '2' or 'Off'"),
])
def test_buttons_refuse_other_values(tmp_path, name, value, message):
    # Refused before anything is built: the saved bytes stay those as opened.
    doc = Document(BUTTONS)
    with pytest.raises(ValueError) as info:
        doc.set_form_field(name, value)
    assert info.value.args == (message,)
    assert saved(doc, tmp_path, "fresh.pdf").read_bytes() == BUTTONS
    # Nor does a refusal touch a document already being edited.
    assert doc.set_form_field("one", "1") is True
    before = saved(doc, tmp_path, "before.pdf").read_bytes()
    with pytest.raises(ValueError):
        doc.set_form_field(name, value)
    assert saved(doc, tmp_path, "after.pdf").read_bytes() == before
