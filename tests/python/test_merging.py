"""merge_pdfs: page order and content checked against qpdf, poppler's
pdftotext and pdftoppm; inherited page attributes; encrypted inputs; field
names in other encodings, hidden layers and unreadable inputs; and the
replace-on-success writing of the output."""
import shutil
import subprocess

import pytest

import tarnwick
from pdfgen import _stream, make_pdf, write_pdf

needs_oracles = pytest.mark.skipif(
    not all(shutil.which(t) for t in ("qpdf", "pdftotext", "pdftoppm")),
    reason="qpdf, pdftotext or pdftoppm missing")


def pages_pdf(tag, count, y=700, **page):
    return make_pdf([dict(page, text=[(72, y, 14, f"{tag} page {i + 1}")])
                     for i in range(count)])


def run(*args):
    return subprocess.run(args, capture_output=True, timeout=120)


def page_count(path):
    r = run("qpdf", "--check", str(path))
    assert r.returncode in (0, 3), r.stdout + r.stderr
    return int(run("qpdf", "--show-npages", str(path)).stdout)


def page_text(path, n):
    return run("pdftotext", "-q", "-layout", "-f", str(n), "-l", str(n), str(path), "-").stdout


def page_render(path, n, dpi=24):
    return run("pdftoppm", "-q", "-r", str(dpi), "-f", str(n), "-l", str(n), str(path)).stdout


def assert_pages_match(merged, inputs):
    """Page k of the merge extracts and renders as the page it came from."""
    k = 0
    for path in inputs:
        for n in range(1, page_count(path) + 1):
            k += 1
            assert page_text(merged, k) == page_text(path, n), (path, n)
            assert page_render(merged, k) == page_render(path, n), (path, n)
    assert page_count(merged) == k


def test_argument_failures_write_nothing(tmp_path):
    out = tmp_path / "out.pdf"
    cases = [
        (([], str(out)), ValueError, "input_paths must not be empty"),
        (("a.pdf", str(out)), TypeError, "argument 'input_paths': must be list, not str"),
        (([b"a.pdf"], str(out)), TypeError, "argument 'input_paths': must be str, not bytes"),
        ((["a.pdf"], 3), TypeError, "argument 'output_path': must be str, not int"),
    ]
    for arguments, kind, message in cases:
        with pytest.raises(kind) as e:
            tarnwick.merge_pdfs(*arguments)
        assert e.value.args == (message,)
    assert list(tmp_path.iterdir()) == []


@needs_oracles
def test_pages_follow_in_file_order(tmp_path):
    a, b, c = tmp_path / "a.pdf", tmp_path / "b.pdf", tmp_path / "c.pdf"
    a.write_bytes(pages_pdf("A", 2))
    b.write_bytes(pages_pdf("B", 3, y=300, media=(0, 0, 300, 400), rotate=90))
    c.write_bytes(pages_pdf("C", 1))
    out = tmp_path / "out.pdf"
    assert tarnwick.merge_pdfs(input_paths=[str(a), str(b)], output_path=str(out)) is None
    assert_pages_match(out, [a, b])
    tarnwick.merge_pdfs((str(a), str(b), str(c)), str(out))
    merged = tarnwick.Document(str(out))
    assert ["".join(merged[i].extract_text().split()) for i in range(merged.page_count)] == [
        "Apage1", "Apage2", "Bpage1", "Bpage2", "Bpage3", "Cpage1"]
    # One file comes back re-serialised with its own pages.
    tarnwick.merge_pdfs([str(b)], str(out))
    assert out.read_bytes() != b.read_bytes()
    assert_pages_match(out, [b])


@needs_oracles
@pytest.mark.parametrize("names", [
    ("pdfjs/mixedfonts.pdf", "pdfjs/vertical.pdf"),
    ("pdfjs/radial_gradients.pdf", "pdfjs/alphatrans.pdf", "pdfjs/issue918.pdf"),
    ("pdfjs/empty_protected.pdf", "pdfjs/tiling_patterns_variations.pdf"),
])
def test_corpus_files_merge_page_for_page(tmp_path, corpus, names):
    # empty_protected.pdf opens with the empty password: it merges decrypted.
    inputs = [corpus / n for n in names]
    out = tmp_path / "out.pdf"
    tarnwick.merge_pdfs([str(p) for p in inputs], str(out))
    assert b"/Encrypt" not in out.read_bytes()
    assert_pages_match(out, inputs)


def structure_keys(page):
    """The parent-tree keys a page holds: its own /StructParents and its
    annotations' /StructParent."""
    keys = [("page", int(page.StructParents))] if "/StructParents" in page else []
    return keys + [("annotation", int(a.StructParent)) for a in page.get("/Annots", [])
                   if "/StructParent" in a]


def test_tagged_inputs_map_nothing_into_the_first_tree(tmp_path, corpus):
    """The merged file's structure tree is the first input's: a later
    input's pages and annotations keep no key that would read as one of its
    parent-tree entries (another document's elements, /Alt texts and all)."""
    pikepdf = pytest.importorskip("pikepdf")
    inputs = [corpus / n for n in ("pdfjs/three_pages_with_number.pdf",
                                   "pdfjs/annotation-button-widget.pdf", "pdfjs/bug1868759.pdf")]
    out = tmp_path / "out.pdf"
    tarnwick.merge_pdfs([str(p) for p in inputs], str(out))
    keys = []
    for path in inputs:
        with pikepdf.open(path) as pdf:
            assert "/StructTreeRoot" in pdf.Root
            keys.append([structure_keys(p.obj) for p in pdf.pages])
    assert all(any(page) for later in keys[1:] for page in later)
    with pikepdf.open(inputs[0]) as first, pikepdf.open(out) as merged:
        got = [structure_keys(p.obj) for p in merged.pages]
        assert got == keys[0] + [[] for later in keys[1:] for _ in later]
        tree = merged.Root.StructTreeRoot
        assert tree.ParentTreeNextKey == first.Root.StructTreeRoot.ParentTreeNextKey
        # What the tree's elements name as their page is one of the first input's pages.
        own = {p.obj.objgen for p in merged.pages[:len(keys[0])]}
        pending, seen = [tree.K], set()
        while pending:
            node = pending.pop()
            if isinstance(node, pikepdf.Array):
                pending.extend(node)
            elif isinstance(node, pikepdf.Dictionary):
                if node.is_indirect:
                    if node.objgen in seen:
                        continue
                    seen.add(node.objgen)
                if "/Pg" in node:
                    assert node.Pg.objgen in own
                if "/K" in node:
                    pending.append(node.K)


def pdf_of(objects):
    """A file of the object bodies numbered from 1, object 1 the catalog."""
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1,
                                                                                xref)
    return bytes(out)


def stream(content):
    return b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)


# Two pages that take /Resources, /MediaBox, /CropBox and /Rotate from their
# page-tree nodes (the lower node lends the crop box); one overrides /Rotate.
INHERITING = pdf_of([
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 2 /MediaBox [0 0 300 200] /Rotate 90"
    b" /Resources << /Font << /F1 6 0 R >> >> >>",
    b"<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /CropBox [10 10 290 190] >>",
    b"<< /Type /Page /Parent 3 0 R /Contents 7 0 R >>",
    b"<< /Type /Page /Parent 3 0 R /Contents 7 0 R /Rotate 0 >>",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
    stream(b"BT /F1 20 Tf 40 60 Td (Inherited) Tj ET"),
])

# One page under a root node that lends other values to whatever hangs below it.
LENDING_BASE = pdf_of([
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 100 100] /CropBox [0 0 50 50]"
    b" /Rotate 180 /Resources << /Font << /F1 5 0 R >> >> >>",
    b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
    stream(b"BT /F1 9 Tf 5 20 Td (Base) Tj ET"),
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
])


@needs_oracles
def test_pages_keep_inherited_attributes(tmp_path):
    base = tmp_path / "base.pdf"
    base.write_bytes(LENDING_BASE)
    inherits = tmp_path / "inherits.pdf"
    inherits.write_bytes(INHERITING)
    out = tmp_path / "out.pdf"
    tarnwick.merge_pdfs([str(base), str(inherits)], str(out))
    assert_pages_match(out, [base, inherits])
    info = [" ".join(line.split()) for line in
            run("pdfinfo", "-f", "1", "-l", "3", "-box", str(out)).stdout.decode().splitlines()]
    for line in ("Page 1 rot: 180", "Page 1 CropBox: 0.00 0.00 50.00 50.00",
                 "Page 2 rot: 90", "Page 3 rot: 0", "Page 2 MediaBox: 0.00 0.00 300.00 200.00",
                 "Page 3 CropBox: 10.00 10.00 290.00 190.00"):
        assert line in info


def test_encrypted_inputs(tmp_path, corpus):
    plain = tmp_path / "plain.pdf"
    plain.write_bytes(pages_pdf("P", 1))
    out = tmp_path / "out.pdf"
    out.write_bytes(b"old")
    for name in ("qpdf/enc-R3,V2,U=view,O=master.pdf", "qpdf/enc-XI-R6,V5,U=view,O=master.pdf"):
        with pytest.raises(RuntimeError) as e:
            tarnwick.merge_pdfs([str(plain), str(corpus / name)], str(out))
        assert e.value.args == (f"{corpus / name}: PDF error: invalid password for encrypted PDF",)
    assert out.read_bytes() == b"old"
    # Owner password only: the empty user password opens it, and it merges
    # decrypted.
    for name in ("qpdf/enc-R3,V2,O=master.pdf", "qpdf/enc-XI-R6,V5,O=master.pdf"):
        src = corpus / name
        tarnwick.merge_pdfs([str(src), str(plain)], str(out))
        assert b"/Encrypt" not in out.read_bytes()
        merged = tarnwick.Document(str(out))
        original = tarnwick.Document(str(src))
        assert merged.page_count == original.page_count + 1
        assert merged[0].extract_text() == original[0].extract_text()


def test_output_replaced_only_on_success(tmp_path):
    a, b = tmp_path / "a.pdf", tmp_path / "b.pdf"
    a.write_bytes(pages_pdf("A", 2))
    b.write_bytes(pages_pdf("B", 1))
    # Writing over an input: every input is read before the output is written.
    tarnwick.merge_pdfs([str(a), str(b), str(a)], str(a))
    assert tarnwick.Document(str(a)).page_count == 5
    before = a.read_bytes()
    missing = tmp_path / "missing.pdf"
    with pytest.raises(OSError) as e:
        tarnwick.merge_pdfs([str(b), str(missing)], str(a))
    assert e.value.args == (f"{missing}: No such file or directory (os error 2)",)
    with pytest.raises(OSError) as e:
        tarnwick.merge_pdfs([str(b)], str(tmp_path / "no-dir" / "out.pdf"))
    assert e.value.args == ("No such file or directory (os error 2)",)
    with pytest.raises(OSError) as e:
        tarnwick.merge_pdfs([str(b)], str(tmp_path))  # a folder cannot be replaced by a file
    assert e.value.args == ("Is a directory (os error 21)",)
    assert a.read_bytes() == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.pdf", "b.pdf"]  # no leftovers


def test_writes_replace_files_whole(tmp_path):
    # save, encrypt and decrypt write through the same replace-on-success path:
    # a file written over keeps its permission bits, and a link is followed.
    src = tmp_path / "in.pdf"
    src.write_bytes(pages_pdf("S", 1))
    target = tmp_path / "target.pdf"
    target.write_bytes(b"old")
    target.chmod(0o640)
    link = tmp_path / "link.pdf"
    link.symlink_to(target)
    doc = tarnwick.Document(str(src))
    doc.save(str(link))
    assert link.is_symlink() and target.read_bytes() == src.read_bytes()
    assert target.stat().st_mode & 0o777 == 0o640
    doc.encrypt(str(target), "u")
    assert tarnwick.Document(str(target), "u").page_count == 1
    tarnwick.decrypt_pdf(str(target), str(target), "u")
    assert tarnwick.Document(str(target)).page_count == 1
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.pdf", "link.pdf", "target.pdf"]


def field_pdf(name):
    """One page with one text field whose /T is the token `name` (bytes)."""
    return write_pdf([
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T " + name + b" /V (v) /P 3 0 R"
        b" /Rect [10 10 150 30] >>"])


def layered_pdf(tag, default):
    """One page whose "DRAFT NOTES" (text and a square) are drawn on a layer;
    `default` is the layer's default configuration."""
    return write_pdf([
        f"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R] /D {default} >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> /Properties << /L 6 0 R >> >> >>",
        _stream(f"BT /F1 18 Tf 20 250 Td ({tag} shown) Tj ET /OC /L BDC"
                " BT /F1 18 Tf 20 200 Td (DRAFT NOTES) Tj ET 0 0 1 rg 20 20 100 100 re f EMC"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /OCG /Name (Notes) >>"])


def fields_apart(out, inputs):
    """The two inputs' fields are listed under two names, and the second
    name fills the second input's field."""
    doc = tarnwick.Document(str(out))
    assert [(f.name, f.value, f.page) for f in doc.get_form_fields()] == [
        (FIELD, "v", 0), (FIELD + "_2", "v", 1)]
    assert doc.set_form_field(FIELD + "_2", "filled")
    doc.save(str(out))
    assert [f.value for f in tarnwick.Document(str(out)).get_form_fields()] == ["v", "filled"]


def looks_as_its_own(out, inputs):
    """Each page extracts and renders as in its own file: the second input's
    notes stay hidden, the first's shown."""
    assert_pages_match(out, inputs)
    assert "DRAFT NOTES" in page_text(out, 1).decode()
    assert "DRAFT NOTES" not in page_text(out, 2).decode()


def shaped_pdf(root_kids, *nodes):
    """"First page" (object 3) and "Last page" (object 4) under a root
    (object 2, /Count 2) whose /Kids is `root_kids`; `nodes` are objects 7 on."""
    page = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents {} 0 R"
            " /Resources << /Font << /F1 5 0 R >> >> >>")
    return write_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        f"<< /Type /Pages /Kids {root_kids} /Count 2 >>",
        page.format(6), page.format(7 + len(nodes)),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        _stream("BT /F1 14 Tf 20 250 Td (First page) Tj ET"),
        *nodes,
        _stream("BT /F1 14 Tf 20 250 Td (Last page) Tj ET")])


EMPTY_NODE = "<< /Type /Pages /Parent 2 0 R /Kids [] /Count 0 >>"


def pages_in_order(out, inputs):
    """Our reader and pdftotext read the first input's pages, then the second's."""
    expected = ["First page", "Last page", "Other page 1"]
    merged = tarnwick.Document(str(out))
    assert [merged.extract_text(i).strip() for i in range(merged.page_count)] == expected
    assert [page_text(out, n).decode().strip() for n in (1, 2, 3)] == expected


def same_geometry(out, inputs):
    """Each page extracts, renders and measures as in its own file, on our
    reader and poppler's."""
    assert_pages_match(out, inputs)
    merged = tarnwick.open_pdf(str(out))
    shown = [tarnwick.open_pdf(str(p)) for p in inputs]
    def sizes(d):
        return [(d[i].width, d[i].height, d[i].rotation) for i in range(d.page_count)]
    assert sizes(merged) == [size for d in shown for size in sizes(d)]


# A page whose own boxes and rotation are ones no reader takes: it shows the
# default page, whatever a base node it comes to hang under would lend.
IGNORED_OWN = pdf_of([
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400] /CropBox [0 0 null 50] /Rotate /R"
    b" /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    stream(b"BT /F1 20 Tf 72 700 Td (Ignored boxes) Tj ET"),
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
])


def shared_fields_pdf():
    """One page whose /Annots is the array object the form lists as /Fields."""
    return write_pdf([
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields 5 0 R >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots 5 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (v) /P 3 0 R /Rect [10 10 150 30] >>",
        "[4 0 R]"])


def widgets_on_their_own_pages(out, inputs):
    doc = tarnwick.Document(str(out))
    assert [(f.name, f.page) for f in doc.get_form_fields()] == [("a", 0), ("b", 1)]
    assert [len(doc.get_annotations(i)) for i in range(doc.page_count)] == [1, 1]


def own_dr_form(value):
    """One text field asking viewers to draw it, whose /DA names /F3, a font
    both its own /DR and the form's hold."""
    font = "/DR << /Font << /F3 5 0 R >> >>"
    return write_pdf([
        f"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] {font}"
        " /DA (/F3 0 Tf 0 g) /NeedAppearances true >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] >>",
        f"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V ({value}) /P 3 0 R"
        f" /Rect [20 200 280 230] /DA (/F3 12 Tf 0 g) {font} >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"])


def both_values_read(out, inputs):
    """pdftotext reads both values, and the font each field's /DA names is
    the same font in the field's own /DR and in the form's, whichever a
    viewer drawing the field takes."""
    assert [page_text(out, n).decode().strip() for n in (1, 2)] == ["Alpha value", "Beta value"]
    pikepdf = pytest.importorskip("pikepdf")
    with pikepdf.open(out) as pdf:
        form_fonts = pdf.Root.AcroForm.DR.Font
        fonts = []
        for field in pdf.Root.AcroForm.Fields:
            name = "/" + bytes(field.DA).split(b"/")[1].split()[0].decode()
            assert field.DR.Font[name].objgen == form_fonts[name].objgen
            fonts.append(form_fonts[name].objgen)
        assert len(set(fonts)) == 2


FIELD = "café"
SHOWN = "<< /Order [6 0 R] >>"
# Each row: the inputs, as a file name and its bytes (None: a folder; ...: no
# file), and either a check of the merged file or the exception expected,
# whose message names the input by its place in the list.
FAULTS = {
    "name in PDFDocEncoding and UTF-16BE": (
        [("a.pdf", field_pdf(b"(caf\\351)")), ("b.pdf", field_pdf(b"<FEFF00630061006600E9>"))],
        fields_apart),
    "name in UTF-8 and UTF-16LE": (
        [("a.pdf", field_pdf("(café)".encode())),
         ("b.pdf", field_pdf(b"<FFFE630061006600E900>"))],
        fields_apart),
    "layer hidden by the base state of the second input": (
        [("a.pdf", layered_pdf("A", SHOWN)),
         ("b.pdf", layered_pdf("B", "<< /BaseState /OFF /Order [6 0 R] >>"))],
        looks_as_its_own),
    "layer hidden by the OFF list of the second input": (
        [("a.pdf", layered_pdf("A", SHOWN)),
         ("b.pdf", layered_pdf("B", "<< /OFF [6 0 R] /Order [6 0 R] >>"))],
        looks_as_its_own),
    "root kids: a page, a node without pages, a page": (
        [("a.pdf", shaped_pdf("[3 0 R 7 0 R 4 0 R]", EMPTY_NODE)),
         ("b.pdf", pages_pdf("Other", 1))],
        pages_in_order),
    "root kids: a node holding both pages, a node without pages": (
        [("a.pdf", shaped_pdf("[7 0 R 8 0 R]",
                              "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 2 >>",
                              EMPTY_NODE)),
         ("b.pdf", pages_pdf("Other", 1))],
        pages_in_order),
    "root kids: a node, a node without pages, nodes nested around the last page": (
        [("a.pdf", shaped_pdf("[7 0 R 8 0 R 9 0 R]", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              EMPTY_NODE, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>",
                              "<< /Type /Pages /Kids [4 0 R] /Count 1 >>")),
         ("b.pdf", pages_pdf("Other", 1))],
        pages_in_order),
    "root kids: single pages": (
        [("a.pdf", shaped_pdf("[3 0 R 4 0 R]")), ("b.pdf", pages_pdf("Other", 1))],
        pages_in_order),
    "a page's /Annots is the form's /Fields": (
        [("a.pdf", shared_fields_pdf()), ("b.pdf", field_pdf(b"(b)"))],
        widgets_on_their_own_pages),
    "fields carrying their own /DR": (
        [("a.pdf", own_dr_form("Alpha value")), ("b.pdf", own_dr_form("Beta value"))],
        both_values_read),
    "own boxes and rotation no reader takes, under a base node lending its own": (
        [("a.pdf", LENDING_BASE), ("b.pdf", IGNORED_OWN)],
        same_geometry),
    "a folder among the inputs": (
        [("a.pdf", field_pdf(b"(x)")), ("folder", None)],
        (OSError, "{1}: Is a directory (os error 21)")),
    "a missing file among the inputs": (
        [("a.pdf", field_pdf(b"(x)")), ("missing.pdf", ...), ("b.pdf", field_pdf(b"(y)"))],
        (OSError, "{1}: No such file or directory (os error 2)")),
    "a file that is no PDF": (
        [("a.pdf", field_pdf(b"(x)")), ("text.pdf", b"no PDF here")],
        (RuntimeError, "{1}: PDF error: couldn't parse input: invalid file header")),
}


@needs_oracles
@pytest.mark.parametrize("fault", FAULTS)
def test_merge_faults(tmp_path, fault):
    files, expect = FAULTS[fault]
    inputs = []
    for name, data in files:
        path = tmp_path / name
        if data is None:
            path.mkdir()
        elif data is not ...:
            path.write_bytes(data)
        inputs.append(path)
    out = tmp_path / "out.pdf"
    if callable(expect):
        tarnwick.merge_pdfs([str(p) for p in inputs], str(out))
        expect(out, inputs)
        return
    kind, message = expect
    with pytest.raises(kind) as e:
        tarnwick.merge_pdfs([str(p) for p in inputs], str(out))
    assert type(e.value) is kind
    assert e.value.args == (message.format(*inputs),)
    assert not out.exists()
