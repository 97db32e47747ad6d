"""Every writing call keeps the pages the read side shows, or fails clearly and
writes nothing: damaged page trees, missing catalogs, files cut short, and
corpus files whose editable model once found no page."""

import pathlib
import shutil
import subprocess

import pytest

import tarnwick
from conftest import CORPUS
from pdfgen import write_pdf

WORD = "Potatoes"


def _page(parent, content, font, typed=True):
    kind = "/Type /Page " if typed else ""
    return (f"<< {kind}/Parent {parent} 0 R /MediaBox [0 0 300 200] /Contents {content} 0 R "
            f"/Resources << /Font << /F1 {font} 0 R >> >> >>")


def _content(text):
    data = f"BT /F1 24 Tf 20 100 Td ({text}) Tj ET"
    return f"<< /Length {len(data)} >>\nstream\n{data}\nendstream"


FONT = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"


def pages_is_page():
    """The catalog's /Pages names a page, not a tree."""
    return write_pdf([FONT, _content(f"{WORD} one"), _page(4, 2, 1),
                      "<< /Type /Catalog /Pages 3 0 R >>"], root=4)


def no_catalog():
    """Pages and their tree node, but no catalog: the trailer has no /Root."""
    body = write_pdf([FONT, _content(f"{WORD} one"), _page(5, 2, 1), _content(f"{WORD} two"),
                      _page(5, 4, 1), "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"])
    return body.replace(b" /Root 1 0 R", b"")


def tree_cut():
    """Two pages, with the tree node and catalog at the end cut off."""
    body = write_pdf([FONT, _content(f"{WORD} one"), _page(6, 2, 1), _content(f"{WORD} two"),
                      _page(6, 4, 1), "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                      "<< /Type /Catalog /Pages 6 0 R >>"], root=7)
    return body[: body.index(b"6 0 obj")]


def kid_missing():
    """The tree names a page object that is not in the file: a blank page."""
    return write_pdf([FONT, _content(f"{WORD} one"), _page(4, 2, 1),
                      "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>",
                      "<< /Type /Catalog /Pages 4 0 R >>"], root=5)


def untyped_kid():
    """A kid without /Type, which the read side takes as a page."""
    return write_pdf([FONT, _content(f"{WORD} one"), _page(4, 2, 1, typed=False),
                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Catalog /Pages 4 0 R >>"], root=5)


FIXTURES = {f.__name__: f for f in (pages_is_page, no_catalog, tree_cut, kid_missing, untyped_kid)}
CORPUS_FILES = ["pdfjs/issue19484_1.pdf", "pdfjs/issue19484_2.pdf", "pdfjs/issue21436.pdf",
                "pdfjs/poppler-85140-0.pdf", "qpdf/bad-content.pdf", "qpdf/issue-99b.pdf"]


def _source(name, tmp_path):
    if name in FIXTURES:
        path = tmp_path / f"{name}.pdf"
        path.write_bytes(FIXTURES[name]())
        return path
    path = CORPUS / name
    if not path.exists():
        pytest.skip(f"corpus file {name} not found")
    return path


def _seen(path):
    """Page count, each page's text, and page 1's pixels as the read side gives them."""
    doc = tarnwick.Document(str(path))
    return (doc.page_count, [p.extract_text() for p in doc],
            doc[0].render(dpi=36).to_numpy() if doc.page_count else None)


def _close_pixels(a, b):
    if a is None or b is None or a.shape != b.shape:
        return a is None and b is None
    return (abs(a.astype(int) - b.astype(int)).max(axis=2) > 48).mean() < 0.03


def _annotate(src, out):
    doc = tarnwick.Document(str(src))
    doc.add_annotation(0, "highlight", (0, 0, 10, 10))
    doc.save(str(out))


def _redact(word):
    def run(src, out):
        doc = tarnwick.Document(str(src))
        doc.redact_text(word)
        doc.save(str(out))
    return run


@pytest.mark.parametrize("name", list(FIXTURES) + CORPUS_FILES)
def test_writing_calls_keep_what_the_reader_shows(name, tmp_path):
    src = _source(name, tmp_path)
    pages, texts, pixels = _seen(src)
    assert pages >= 1
    words = [w for w in texts[0].split() if len(w) >= 4 and w.isalpha()]
    calls = {
        "annotate": _annotate,
        "decrypt_pdf": lambda s, o: tarnwick.decrypt_pdf(str(s), str(o), ""),
        "merge": lambda s, o: tarnwick.merge_pdfs([str(s)], str(o)),
    }
    if words:
        calls["redact"] = _redact(words[0])
    for call, run in calls.items():
        out = tmp_path / f"{call}.pdf"
        try:
            run(src, out)
        except (RuntimeError, ValueError, OSError) as e:
            # A failure is allowed only as a clear error that wrote nothing.
            assert str(e), call
            assert not out.exists(), f"{call} failed ({e}) but wrote {out}"
            continue
        got_pages, got_texts, got_pixels = _seen(out)
        assert got_pages == pages, call
        if call == "redact":
            gone = words[0]

            def bare(t):
                return "".join(t.replace(gone, "").split())
            assert gone not in got_texts[0], call
            assert [bare(t) for t in got_texts] == [bare(t) for t in texts], call
        else:
            assert got_texts == texts, call
            assert _close_pixels(pixels, got_pixels), call


@pytest.mark.parametrize("name,texts", [("pages_is_page", ["one"]), ("no_catalog", ["one", "two"]),
                                        ("tree_cut", ["one", "two"]), ("kid_missing", ["one", ""])])
def test_lost_trees_give_the_page_objects_in_file_order(name, texts, tmp_path):
    doc = tarnwick.Document(str(_source(name, tmp_path)))
    assert [(p.extract_text().split() or [""])[-1] for p in doc] == texts


@pytest.mark.parametrize("name,cuts,pages", [
    ("pdfjs/TAMReview.pdf", (0.5, 0.7, 0.8, 0.97), 23),   # page tree near the end
    ("pdfjs/issue18059.pdf", (0.97,), 1),                 # cut inside its last object stream
])
def test_truncated_corpus_file_keeps_its_pages(name, cuts, pages):
    path = CORPUS / name
    if not path.exists():
        pytest.skip(f"corpus file {name} not found")
    data = path.read_bytes()
    for cut in cuts:
        assert tarnwick.Document(data[: int(len(data) * cut)]).page_count == pages, cut


@pytest.mark.parametrize("bits", ["128", "256"])
def test_encrypted_file_cut_before_its_trailer(bits, tmp_path):
    """The scan finds the encryption dictionary the lost trailer named: the
    pages read as before the cut (AES-256 needs no /ID; AES-128 does, and
    without it keeps its pages unread), and an edit saves them or fails clearly."""
    path = CORPUS / "pdfjs/TAMReview.pdf"
    if not path.exists():
        pytest.skip("corpus file pdfjs/TAMReview.pdf not found")
    if not shutil.which("qpdf"):
        pytest.skip("qpdf not installed")
    enc = tmp_path / "enc.pdf"
    aes = ["--use-aes=y"] if bits == "128" else []
    subprocess.run(["qpdf", "--encrypt", "", "owner", bits, *aes, "--",
                    "--object-streams=disable", str(path), str(enc)], check=True)
    data = enc.read_bytes()
    cut = tmp_path / "cut.pdf"
    cut.write_bytes(data[: data.rindex(b"\nxref")])
    whole, short = tarnwick.Document(str(enc)), tarnwick.Document(str(cut))
    assert short.page_count == whole.page_count == 23
    first = whole[0].extract_text()
    assert "Working Papers" in first
    assert short[0].extract_text() == (first if bits == "256" else "")
    out = tmp_path / "out.pdf"
    try:
        _annotate(cut, out)
    except (RuntimeError, ValueError, OSError) as e:
        assert str(e) and not out.exists()
        return
    saved = tarnwick.Document(str(out))
    assert saved.page_count == 23
    assert saved[0].extract_text() == short[0].extract_text()
