import inspect
import pathlib

import pytest

import tarnwick
from tarnwick import Document, open_pdf
from pdfgen import make_pdf, write_pdf

THREE = make_pdf(
    [{"text": [(72, 700, 12, f"Page {i} Hello")]} for i in range(3)],
    info={"Title": 'A "quoted"\ntitle', "Author": "Ann"},
    outline=[("One", [("One.A", []), ("One.B", [("Deep", [])])]), ("Two", [])],
)


@pytest.fixture
def doc():
    return Document(THREE)


def test_registered_names_and_all():
    assert tarnwick._native.__all__ == [
        "Document", "Page", "RenderedImage", "TextBlock", "TextSpan", "DocumentInfo",
        "Bookmark", "PageGeometry", "ComplianceIssue", "ComplianceReport", "FormField",
        "Annotation", "RedactReport", "open_pdf", "merge_pdfs", "validate_pdfa", "decrypt_pdf"]


_DOC = Document(THREE)
_PAGE = _DOC[0]


@pytest.mark.parametrize("obj, sig", [
    (Document, "(source, password=None)"),
    (open_pdf, "(path, password=None)"),
    (_DOC.render_all, "(dpi=150.0)"),
    (_DOC.search, "(query)"),
    (_DOC.extract_text, "(page_num)"),
    (_DOC.__exit__, "(_exc_type=None, _exc_val=None, _exc_tb=None)"),
    (_PAGE.render, "(dpi=150.0, width=None, height=None, background=None)"),
    (_PAGE.thumbnail, "(max_dimension=256)"),
    (_PAGE.geometry.pixel_dimensions, "(dpi)"),
    (_PAGE.render(dpi=1).save, "(path)"),
    (_DOC.save, "(path)"),
    (_DOC.encrypt, "(output_path, password, owner_password=None)"),
    (_DOC.decrypt, "(output_path, password)"),
    (tarnwick.decrypt_pdf, "(input_path, output_path, password)"),
])
def test_signatures(obj, sig):
    assert str(inspect.signature(obj)) == sig


@pytest.mark.parametrize("cls", ["Page", "RenderedImage", "Bookmark", "PageGeometry"])
def test_only_document_constructs(cls):
    with pytest.raises(TypeError, match=f"No constructor defined for {cls}"):
        getattr(tarnwick, cls)()


def test_sources_open_alike(tmp_path):
    path = tmp_path / "three.pdf"
    path.write_bytes(THREE)
    for source in (str(path), THREE, bytearray(THREE), list(THREE), tuple(THREE)):
        assert Document(source).page_count == 3
    assert Document(source=THREE, password=None).page_count == 3
    assert open_pdf(str(path)).page_count == 3


@pytest.mark.parametrize("source", [pathlib.Path("x.pdf"), 12, [0, 256], [1, "a"], "\ud800",
                                    None])
def test_unusable_sources(source):
    with pytest.raises(ValueError) as e:
        Document(source)
    assert e.value.args == ("source must be a file path (str) or bytes",)


def test_password_type_checked_before_source():
    with pytest.raises(TypeError, match="password"):
        Document(12, password=5)
    with pytest.raises(TypeError, match="path"):
        open_pdf(THREE)


def test_missing_file_and_bad_bytes(tmp_path):
    missing = str(tmp_path / "nope.pdf")
    with pytest.raises(OSError) as e:
        Document(missing)
    assert e.value.args == (f"{missing}: No such file or directory (os error 2)",)
    with pytest.raises(ValueError, match="^invalid PDF: Invalid$"):
        Document(b"just some text, no PDF here")


def _table_of(entries):
    """A file whose table lists `entries` objects, all of them the catalog
    but the page tree."""
    head = b"%PDF-1.7\n"
    catalog = len(head)
    head += b"1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    pages = len(head)
    head += b"2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
    rows = [b"%010d 00000 n \n" % (pages if i == 2 else catalog) for i in range(1, entries + 1)]
    return (head + b"xref\n0 %d\n0000000000 65535 f \n" % (entries + 1) + b"".join(rows)
            + b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n"
            % (entries + 1, len(head)))


def _pages_listed(count):
    kids = b"3 0 R " * count
    return write_pdf([b"<< /Type /Catalog /Pages 2 0 R >>",
                      b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, count),
                      b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>"])


@pytest.mark.parametrize("make, message", [
    (lambda: _table_of(500_001), "invalid PDF: the file lists more than 500,000 objects"),
    (lambda: _pages_listed(50_001), "invalid PDF: the page tree holds more than 50,000 pages"),
])
def test_files_past_the_reader_bounds(tmp_path, make, message):
    data = make()
    with pytest.raises(ValueError) as e:
        Document(data)
    assert e.value.args == (message,)
    path = tmp_path / "big.pdf"
    path.write_bytes(data)
    with pytest.raises(ValueError) as e:
        tarnwick.validate_pdfa(str(path))
    assert e.value.args == (message,)


def test_unknown_keyword_is_type_error():
    with pytest.raises(TypeError):
        Document(THREE, passwd="x")


def test_indexing(doc):
    assert len(doc) == 3 and repr(doc) == "Document(pages=3)"
    assert [doc[i].index for i in (0, 2, -1, -3)] == [0, 2, 2, 0]
    for bad in (3, -4):
        with pytest.raises(IndexError) as e:
            doc[bad]
        assert e.value.args == (f"page index {bad} out of range (3 pages)",)
    with pytest.raises(TypeError, match="index"):
        doc[0:1]
    with pytest.raises(OverflowError):
        doc[2**70]


def test_iteration(doc):
    it = iter(doc)
    assert type(it).__name__ == "PyPageIterator" and iter(it) is it
    assert [p.index for p in it] == [0, 1, 2]
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    assert [p.index for p in doc] == [0, 1, 2]


def test_context_manager_closes_nothing():
    with Document(THREE) as d:
        page = d[0]
    assert page.render(dpi=10).width > 0
    with pytest.raises(KeyError):
        with Document(THREE):
            raise KeyError("x")
    assert Document(THREE).__exit__(1, 2, 3) is False


def test_pages_outlive_document():
    page = Document(THREE)[1]
    assert "Page 1" in page.extract_text()


def test_document_extract_text(doc):
    assert "Page 2 Hello" in doc.extract_text(2)
    with pytest.raises(OverflowError):
        doc.extract_text(-1)
    with pytest.raises(IndexError) as e:
        doc.extract_text(3)
    assert isinstance(e.value, LookupError)
    assert e.value.args == ("page 3 out of range (3 pages)",)
    with pytest.raises(TypeError, match="page_num"):
        doc.extract_text("0")


@pytest.mark.parametrize("query, pages", [
    ("", [0, 1, 2]), ("hello", [0, 1, 2]), ("HELLO", [0, 1, 2]), ("page 1", [1]),
    ("absent", []),
])
def test_search(doc, query, pages):
    assert doc.search(query) == pages


def test_search_empty_query_matches_every_page(doc):
    assert doc.search("") == [0, 1, 2]


def test_search_requires_str(doc):
    with pytest.raises(TypeError, match="query"):
        doc.search(b"x")


def test_metadata(doc):
    info = doc.metadata
    assert info.title == 'A "quoted"\ntitle' and info.author == "Ann" and info.producer is None
    assert repr(info) == 'DocumentInfo(title="A \\"quoted\\"\\ntitle")'
    untitled = Document(make_pdf([{}])).metadata
    assert untitled.title is None and repr(untitled) == 'DocumentInfo(title="<untitled>")'


def test_nested_bookmarks(doc):
    marks = doc.bookmarks
    assert [repr(b) for b in marks] == ['Bookmark("One")', 'Bookmark("Two")']
    assert all(b.page is None for b in marks)
    one = marks[0]
    assert [c.title for c in one.children] == ["One.A", "One.B"]
    assert one.children[1].children[0].title == "Deep"
    assert one.children[0] is not one.children[0]
    assert Document(make_pdf([{}])).bookmarks == []


def test_render_all(doc):
    images = doc.render_all(dpi=36)
    assert [(i.width, i.height) for i in images] == [(306, 396)] * 3
    with pytest.raises(TypeError, match="dpi"):
        doc.render_all("high")
