"""merge_pdfs over forms and links: every input's fields listed under names of
their own, resources that share a name kept apart, and links, GoTo actions and
outline items leading to their own input's pages; checked against
get_form_fields, pikepdf, PyMuPDF and qpdf."""
import shutil
import subprocess

import pytest

import tarnwick
import mupdf_oracle
from pdfgen import form_pdf, write_pdf

needs_qpdf = pytest.mark.skipif(not shutil.which("qpdf"), reason="qpdf missing")


def qpdf_check(path):
    r = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout + r.stderr


@pytest.fixture
def merged(tmp_path):
    a, b, out = tmp_path / "a.pdf", tmp_path / "b.pdf", tmp_path / "out.pdf"
    a.write_bytes(form_pdf("A", "Helvetica", outline=True))
    b.write_bytes(form_pdf("B", "Courier", need_appearances=True))
    tarnwick.merge_pdfs([str(a), str(b)], str(out))
    return out


A_FIELDS = [("name", "text", "A name"), ("agree", "button", "Off"), ("choice", "button", "Off"),
            ("choice", "button", "Off"), ("address.street", "text", "A street"),
            ("address.city", "text", "A city")]
B_FIELDS = [("name_2", "text", "B name"), ("agree_2", "button", "Off"),
            ("choice_2", "button", "Off"), ("choice_2", "button", "Off"),
            ("address_2.street", "text", "B street"), ("address_2.city", "text", "B city")]


def test_fields_of_every_input_are_listed(merged):
    fields = tarnwick.Document(str(merged)).get_form_fields()
    assert [(f.name, f.field_type, f.value, f.page) for f in fields] == (
        [f + (0,) for f in A_FIELDS] + [f + (2,) for f in B_FIELDS])


@needs_qpdf
def test_oracles_agree_on_fields_and_links(merged):
    pikepdf = pytest.importorskip("pikepdf")
    pytest.importorskip("fitz")
    assert qpdf_check(merged)[0] == 0, qpdf_check(merged)[1]
    with pikepdf.open(merged) as pdf:
        form = pdf.Root.AcroForm
        assert form.NeedAppearances is True
        # Every widget on every page is reachable from /Fields, and nothing
        # of b's catalog (its form, outline, name trees) stays in the file.
        reached, pending = set(), list(form.Fields)
        while pending:
            node = pending.pop()
            reached.add(node.objgen)
            pending.extend(node.get("/Kids", []))
        on_pages = {a.objgen for p in pdf.pages for a in p.get("/Annots", [])
                    if a.get("/Subtype") == "/Widget"}
        assert len(on_pages) == 12 and on_pages <= reached
        assert sum(1 for o in pdf.objects if isinstance(o, pikepdf.Dictionary)
                   and o.get("/Type") == "/Catalog") == 1
        # b's /Helv is Courier: it joined /DR under a new name, which b's
        # default appearances and b's appearance stream now use.
        fonts = form.DR.Font
        assert (str(fonts.Helv.BaseFont), str(fonts.Helv_2.BaseFont)) == ("/Helvetica", "/Courier")
        by_name = {str(f.T): f for f in form.Fields}
        assert bytes(by_name["name_2"].DA) == b"/Helv_2 12 Tf 0 g"
        assert bytes(by_name["agree_2"].DA) == b"/Helv_2 0 Tf 0 g"  # b's form-wide /DA
        assert b"/Helv_2 12 Tf" in by_name["name_2"].AP.N.read_bytes()
        assert bytes(by_name["name"].DA) == b"/Helv 12 Tf 0 g"
        assert b"/Helv 12 Tf" in by_name["name"].AP.N.read_bytes()

    seen = mupdf_oracle.read(merged)
    names = [(w[0], n) for n, page in enumerate(seen["pages"]) for w in page["widgets"]]
    listed = [(f.name, f.page) for f in tarnwick.Document(str(merged)).get_form_fields()]
    assert sorted(names) == sorted(listed)
    # Each input's links lead to its own second page; a's outline item too.
    targets = [(n, t) for n, page in enumerate(seen["pages"]) for t in page["links"]]
    assert sorted(targets) == [(0, 1), (0, 1), (2, 3), (2, 3)]
    assert seen["toc"] == [[1, "To page 2", 2]]
    assert [b.title for b in tarnwick.Document(str(merged)).bookmarks] == ["To page 2"]


def test_a_renamed_field_fills(merged, tmp_path):
    pytest.importorskip("fitz")
    doc = tarnwick.Document(str(merged))
    assert doc.set_form_field("address_2.city", "Filled")
    assert doc.set_form_field("name_2", "Renamed")
    out = tmp_path / "filled.pdf"
    doc.save(str(out))
    values = dict(w for page in mupdf_oracle.read(out)["pages"] for w in page["widgets"])
    assert values["address_2.city"] == "Filled" and values["address.city"] == "A city"
    assert values["name_2"] == "Renamed" and values["name"] == "A name"
    again = {f.name: f.value for f in tarnwick.Document(str(out)).get_form_fields()}
    assert again["name_2"] == "Renamed" and again["address_2.city"] == "Filled"


@needs_qpdf
def test_three_inputs_and_a_form_after_a_plain_file(tmp_path):
    pytest.importorskip("fitz")
    plain, a, out = tmp_path / "plain.pdf", tmp_path / "a.pdf", tmp_path / "out.pdf"
    plain.write_bytes(write_pdf(["<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"]))
    a.write_bytes(form_pdf("A", "Helvetica"))
    # A base without a form gets one; the same form twice more gets _2 and _3.
    tarnwick.merge_pdfs([str(plain), str(a), str(a), str(a)], str(out))
    assert qpdf_check(out)[0] == 0
    names = [f.name for f in tarnwick.Document(str(out)).get_form_fields()]
    assert names[::6] == ["name", "name_2", "name_3"]
    assert len(set(names)) == 15  # a radio group lists its two widgets under one name
    seen = mupdf_oracle.read(out)
    targets = sorted((n, t) for n, page in enumerate(seen["pages"]) for t in page["links"])
    assert targets == [(1, 2), (1, 2), (3, 4), (3, 4), (5, 6), (5, 6)]
