"""Page text as the page shows it: glyphs outside the page's box left out,
stacked lines of small type kept apart, rotated lines whole. PyMuPDF, read
beside, finds the same words on every page of these fixtures."""
import math

import pytest

import mupdf_oracle
from pdfgen import make_pdf
from tarnwick import Document


def _line(text, x, y, size=12, degrees=0):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return f"BT /F1 {size} Tf {c:.6f} {s:.6f} {-s:.6f} {c:.6f} {x} {y} Tm ({text}) Tj ET\n"


# One stream, three regions side by side, a line above them all, and
# invisible (OCR) text in the first region.
_REGIONS = (_line("Alpha region", 50, 700) + _line("Beta region", 250, 700)
            + _line("Gamma region", 450, 700) + _line("Above the page", 50, 1100)
            + "3 Tr " + _line("hidden layer", 50, 600))

CASES = {
    "three boxes over one stream": (
        [{"media": (0, 0, 200, 792), "content": _REGIONS},
         {"media": (0, 0, 600, 792), "crop": (200, 0, 400, 792), "content": _REGIONS},
         {"media": (400, 0, 600, 792), "content": _REGIONS}],
        ["Alpha region\nhidden layer\n", "Beta region\n", "Gamma region\n"]),
    "four 4.5-point lines 5 points apart": (
        [{"content": "".join(_line(f"11:{5 * i:02d}", 100, 700 - 5 * i, 4.5) for i in range(4))}],
        ["11:00 11:05\n11:10 11:15\n"]),
    "a 45 and a -30 degree line beside a horizontal one": (
        [{"content": _line("Horizontal line of text", 72, 700)
          + _line("Diagonal rising words", 100, 400, 12, 45)
          + _line("Falling line here", 350, 650, 12, -30)}],
        ["Horizontal line of text\nFalling line here\nDiagonal rising words\n"]),
}


@pytest.mark.parametrize("name", CASES)
def test_text_is_what_the_page_shows(name, tmp_path):
    pages, expected = CASES[name]
    data = make_pdf(pages)
    doc = Document(data)
    assert [page.extract_text() for page in doc] == expected
    assert [" ".join(b.text for b in page.extract_text_blocks()) for page in doc] == [
        " ".join(t.split("\n")).strip() for t in expected]
    path = tmp_path / "f.pdf"
    path.write_bytes(data)
    theirs = [p["text"].split() for p in mupdf_oracle.read(path)["pages"]]
    assert sorted(map(sorted, theirs)) == sorted(sorted(t.split()) for t in expected)


def test_search_finds_a_region_on_the_page_that_shows_it():
    doc = Document(make_pdf(CASES["three boxes over one stream"][0]))
    assert doc.search("beta region") == [1]
    assert doc.search("above the page") == []
    assert doc.search("hidden") == [0]
