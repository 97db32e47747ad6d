"""Document.redact_text and RedactReport, checked after saving with pdftotext
and qpdf as independent readers."""
import re
import shutil
import subprocess

import pytest

import tarnwick
from tarnwick import Document
from pdfgen import make_pdf

needs_oracles = pytest.mark.skipif(
    not (shutil.which("qpdf") and shutil.which("pdftotext")), reason="qpdf or pdftotext missing")

THREE = make_pdf([
    {"text": [(72, 700, 12, "Secret plan on page one"), (72, 650, 12, "Cost (est.) 3.5 units")]},
    {"text": [(72, 700, 12, "Nothing here")]},
    {"text": [(72, 700, 12, "Secret again, and Secret twice")]},
], info={"Title": "Secret title"})


def saved_text(doc, tmp_path):
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    check = subprocess.run(["qpdf", "--check", str(out)], capture_output=True, text=True)
    assert check.returncode in (0, 3), check.stdout
    pages = []
    for i in range(3):
        r = subprocess.run(["pdftotext", "-f", str(i + 1), "-l", str(i + 1), str(out), "-"],
                           capture_output=True, text=True)
        pages.append(r.stdout)
    return pages, out.read_bytes()


@needs_oracles
@pytest.mark.parametrize("term, page, report, gone_from, kept", [
    # Every page; the Info title counts as a match of its own and makes no area.
    ("Secret", None, (4, 3, 2), [0, 2], ["Nothing here"]),
    # Letter case differs: nothing found, nothing changed.
    ("secret", None, (0, 0, 0), [], ["Secret plan", "Secret again"]),
    # Pattern characters are matched literally.
    ("(est.)", None, (1, 1, 1), [0], ["Secret plan"]),
    ("3.5", None, (1, 1, 1), [0], ["Secret plan"]),
    ("3x5", None, (0, 0, 0), [], ["3.5"]),
])
def test_redact_text_cases(tmp_path, term, page, report, gone_from, kept):
    doc = Document(THREE)
    r = doc.redact_text(term) if page is None else doc.redact_text(term, page=page)
    assert (r.matches_found, r.areas_redacted, r.pages_affected) == report
    assert repr(r) == "RedactReport(matches={}, redacted={}, pages={})".format(*report)
    # The read side keeps the text as opened until the document is saved and reopened.
    assert "Secret plan" in doc.extract_text(0)
    pages, data = saved_text(doc, tmp_path)
    for i in gone_from:
        assert term not in pages[i]
    for text in kept:
        assert text in "".join(pages)
    if report == (0, 0, 0):
        assert "Secret plan" in pages[0] and "Secret again" in pages[2]
    elif page is None:
        assert term.encode() not in data


def test_redact_text_errors_and_report_type():
    doc = Document(THREE)
    with pytest.raises(RuntimeError, match=r"^page 4 out of range \(document has 3 pages\)$"):
        doc.redact_text("x", page=3)
    with pytest.raises(TypeError):
        doc.redact_text(3)
    with pytest.raises(TypeError):
        tarnwick.RedactReport()
    assert tarnwick.RedactReport.__doc__ == "Result of a search-and-redact operation."
    assert Document.redact_text.__doc__.startswith("Search for text and redact all occurrences.")
    assert "search_term : str\n" in Document.redact_text.__doc__
    assert "page : int, optional\n" in Document.redact_text.__doc__
    assert Document.redact_text.__text_signature__ == "($self, search_term, page=None)"
    r = doc.redact_text("")
    assert (r.matches_found, r.areas_redacted, r.pages_affected) == (0, 0, 0)
    with pytest.raises(AttributeError):
        r.matches_found = 1


def test_unparsable_page_fails_before_any_change(tmp_path):
    data = make_pdf([{"text": [(72, 700, 12, "Secret one")]},
                     {"text": [(72, 700, 12, "Secret two")]}])
    # The second page's content ends inside an array; the Length keeps its value.
    at = data.rfind(b"Tj ET\nendstream")
    data = data[:at] + b"[ (\nendstream" + data[at + len(b"Tj ET\nendstream"):]
    doc = Document(data)
    with pytest.raises(RuntimeError, match=r"^cannot parse content of page 2: "):
        doc.redact_text("Secret")
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    r = subprocess.run(["pdftotext", "-l", "1", str(out), "-"], capture_output=True, text=True)
    assert "Secret one" in r.stdout


@needs_oracles
@pytest.mark.parametrize("pdf, term, page, matches, kept", [
    # No page draws the term: the outline title is still found and scrubbed.
    (make_pdf([{"text": [(72, 700, 12, "Public plan")]}], outline=[("Secret part", [])]),
     "Secret", None, 1, []),
    # One page of three: the third page keeps the term, and the call succeeds;
    # the information dictionary's title is document-level and goes.
    (THREE, "Secret", 0, 2, ["Secret again"]),
    # A term that is also a name of PDF's vocabulary (/Type /Page).
    (make_pdf([{"text": [(72, 700, 12, "Page 1 of 1")]}]), "Page", None, 1, []),
])
def test_redact_text_leaves_the_term_nowhere_a_reader_finds_it(tmp_path, pdf, term, page, matches,
                                                               kept):
    doc = Document(pdf)
    r = doc.redact_text(term) if page is None else doc.redact_text(term, page=page)
    assert r.matches_found == matches
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout
    for k in kept:
        assert k in text
    if page is not None:
        first = subprocess.run(["pdftotext", "-f", str(page + 1), "-l", str(page + 1), str(out),
                                "-"], capture_output=True, text=True).stdout
        assert term not in first
        return
    assert term not in text
    # No text string of the saved file holds it (names such as /Page are syntax).
    dump = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(out), "-"],
                          capture_output=True).stdout
    assert b"(" + term.encode() not in dump and term.encode() + b")" not in dump
    assert term.encode("utf-16-be") not in dump


def _word_boxes(path):
    """(page, word, n-th time on the page) -> box, from pdftotext -bbox."""
    xml = subprocess.run(["pdftotext", "-bbox", str(path), "-"], capture_output=True,
                         text=True).stdout
    boxes, page, seen = {}, 0, {}
    for line in xml.splitlines():
        if "<page " in line:
            page += 1
            seen = {}
        m = re.search(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*)</word>',
                      line)
        if m:
            word = m.group(5)
            seen[word] = seen.get(word, 0) + 1
            boxes[(page, word, seen[word])] = tuple(float(v) for v in m.groups()[:4])
    return boxes


@needs_oracles
def test_redact_text_keeps_the_rest_of_each_line_where_it_was(tmp_path):
    source = tmp_path / "in.pdf"
    source.write_bytes(THREE)
    doc = Document(THREE)
    doc.redact_text("Secret")
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    before, after = _word_boxes(source), _word_boxes(out)
    kept = {k: box for k, box in before.items() if "Secret" not in k[1]}
    assert kept and not [k for k in after if "Secret" in k[1]]
    for key, box in kept.items():
        # "Secret," leaves its comma: the words around the term are compared.
        if key[1].startswith(","):
            continue
        assert key in after, key
        assert all(abs(a - b) < 0.05 for a, b in zip(after[key], box)), (key, after[key], box)


@needs_oracles
def test_report_counts_images_blanked_whole(tmp_path):
    from pdfgen import write_pdf, _stream
    # A JPEG under the term whose data is no JPEG: it cannot lose only the
    # samples under the area, so it goes whole and the report says so.
    content = "q 200 0 0 40 60 690 cm /Im1 Do Q BT /F1 12 Tf 72 700 Td (Secret plan) Tj ET"
    objs = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
        _stream(content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        _stream("not a JPEG", " /Type /XObject /Subtype /Image /Width 20 /Height 4"
                " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode"),
    ]
    doc = Document(write_pdf(objs))
    r = doc.redact_text("Secret")
    assert (r.matches_found, r.images_blanked) == (1, 1)
    pages, _ = saved_text(doc, tmp_path)
    assert "Secret" not in pages[0] and "plan" in pages[0]
    plain = Document(THREE).redact_text("Secret")
    assert plain.images_blanked == 0
