"""The characters fonts give the text, against pdftotext and PyMuPDF, and
search and redaction finding what extraction reads."""
import shutil
import subprocess

import pytest

from tarnwick import Document
from mupdf_oracle import read as mupdf_read
from pdfgen import truetype_program, write_pdf

LETTERS = "beginrsquotd"


def symbolic_truetype(post_names=True):
    """A TrueType program whose Mac cmap (1,0) sends codes A5, 27 and D5 to the
    glyphs bullet, quotesingle and quoteright, and ASCII letters to their own
    glyphs. Without post names, its (3,1) cmap gives the glyphs' characters."""
    mac = {0xA5: "bullet", 0x27: "quotesingle", 0xD5: "quoteright", 0x20: "space"}
    mac.update({ord(c): c for c in LETTERS})
    unicode = {}
    if not post_names:
        unicode = {0x2022: "bullet", 0x27: "quotesingle", 0x2019: "quoteright", 0x20: "space"}
        unicode.update({ord(c): c for c in LETTERS})
    return truetype_program([".notdef"] + sorted(set(mac.values())), unicode, mac, post_names)


def _stream(data, extra=b""):
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def _one_page(font, content, more=()):
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R "
            b"/Resources << /Font << /F1 5 0 R >> >> >>", _stream(content), font, *more]
    return write_pdf(objs)


def simple_truetype_pdf(program, encoding=b"", to_unicode=None):
    """Codes A5 20 62 65 67 69 6E 6E 65 72 D5 73 20 27 71 75 6F 74 65 64 27 through
    the program above, flagged symbolic (Flags 4)."""
    more = [b"<< /Type /FontDescriptor /FontName /ABCDEF+Sym /Flags 4 /FontBBox [0 -200 1000 800] "
            b"/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 "
            b"/FontFile2 7 0 R >>", _stream(program, b" /Length1 %d" % len(program))]
    unicode = b""
    if to_unicode:
        more.append(_stream(b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                            b"1 begincodespacerange <00> <FF> endcodespacerange " + to_unicode +
                            b" endcmap CMapName currentdict /CMap defineresource pop end end"))
        unicode = b" /ToUnicode 8 0 R"
    font = (b"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Sym /FirstChar 0 /LastChar 255 "
            b"/Widths [" + b"500 " * 256 + b"] /FontDescriptor 6 0 R" + encoding + unicode + b" >>")
    return _one_page(font, b"BT /F1 24 Tf 20 100 Td (\\245 beginner\\325s \\047quoted\\047) Tj ET",
                     more)


def helvetica_pdf(to_unicode, shown=b"(ABGHIJ) Tj"):
    """Helvetica (WinAnsiEncoding) with a ToUnicode map of `to_unicode` blocks."""
    more = [_stream(b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                    b"1 begincodespacerange <00> <FF> endcodespacerange " + to_unicode +
                    b" endcmap CMapName currentdict /CMap defineresource pop end end")]
    font = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
            b"/ToUnicode 6 0 R >>")
    return _one_page(font, b"BT /F1 24 Tf 20 100 Td " + shown + b" ET", more)


def cid_truetype_pdf():
    """A non-embedded Identity-H CIDFontType2 without ToUnicode showing CIDs 1A, 41, 42."""
    font = (b"<< /Type /Font /Subtype /Type0 /BaseFont /NoSuchSans /Encoding /Identity-H "
            b"/DescendantFonts [6 0 R] >>")
    cid_font = (b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NoSuchSans /CIDSystemInfo "
                b"<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor "
                b"<< /Type /FontDescriptor /FontName /NoSuchSans /Flags 32 /FontBBox [0 -200 1000 "
                b"800] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >> "
                b"/DW 600 /CIDToGIDMap /Identity >>")
    return _one_page(font, b"BT /F1 24 Tf 20 100 Td <001A00410042001A> Tj ET", [cid_font])


def vertical_columns_pdf():
    """Two columns of a non-embedded Identity-V CIDFontType2 whose glyphs differ in width."""
    font = (b"<< /Type /Font /Subtype /Type0 /BaseFont /NoSuchSans /Encoding /Identity-V "
            b"/DescendantFonts [6 0 R] >>")
    cid_font = (b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NoSuchSans /CIDSystemInfo "
                b"<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /W [97 [556] "
                b"99 [500] 100 [556] 103 [556] 111 [556] 115 [500] 116 [278]] >>")
    return _one_page(font, b"BT /F1 20 Tf 100 180 Td <0064006F0067> Tj ET "
                           b"BT /F1 20 Tf 150 180 Td <00630061007400730073> Tj ET", [cid_font])


def cid_placed_by_tj_pdf(text="Our 2015 Graduates"):
    """An embedded Identity-H CIDFontType2 (Liberation Sans Bold, subset) without
    /W, so every glyph is 1000 wide: each glyph is followed by the TJ number
    1000 minus its advance, which pulls the next one back into place, as
    producers write such fonts."""
    import io
    subset = pytest.importorskip("fontTools.subset")
    from fontTools.ttLib import TTFont
    path = subprocess.run(["fc-match", "-f", "%{file}", "Liberation Sans:bold"],
                          capture_output=True, text=True).stdout
    if not path.endswith(".ttf"):
        pytest.skip("Liberation Sans Bold not found")
    font = TTFont(path)
    options = subset.Options()
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    cmap, order = font.getBestCmap(), font.getGlyphOrder()
    scale = 1000 / font["head"].unitsPerEm
    program = io.BytesIO()
    font.save(program)
    program = program.getvalue()
    shown, unicode = [], {}
    for c in text:
        gid = order.index(cmap[ord(c)])
        unicode[gid] = c
        shown.append(f"<{gid:04X}> {1000 - round(font['hmtx'][cmap[ord(c)]][0] * scale)}")
    to_unicode = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 "
                  "begincodespacerange <0000> <FFFF> endcodespacerange "
                  f"{len(unicode)} beginbfchar "
                  + "".join(f"<{g:04X}> <{ord(c):04X}>" for g, c in sorted(unicode.items()))
                  + " endbfchar endcmap CMapName currentdict /CMap defineresource pop end end")
    font = (b"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+LiberationSans-Bold /Encoding "
            b"/Identity-H /DescendantFonts [6 0 R] /ToUnicode 9 0 R >>")
    cid_font = (b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+LiberationSans-Bold "
                b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                b"/FontDescriptor 7 0 R /CIDToGIDMap /Identity >>")
    descriptor = (b"<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans-Bold /Flags 32 "
                  b"/FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900 /Descent -210 "
                  b"/CapHeight 700 /StemV 80 /FontFile2 8 0 R >>")
    content = f"BT /F1 24 Tf 20 100 Td [{' '.join(shown)}] TJ ET".encode()
    return _one_page(font, content, [cid_font, descriptor,
                                     _stream(program, b" /Length1 %d" % len(program)),
                                     _stream(to_unicode.encode())])


def pdftotext(path):
    if not shutil.which("pdftotext"):
        pytest.skip("pdftotext missing")
    return subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", str(path), "-"],
                          capture_output=True, text=True, check=True).stdout


def printable(text):
    """The text without white space, controls and U+FFFD, which stand for no character."""
    return "".join(c for c in text if c.isprintable() and not c.isspace() and c != "\ufffd")


# (name, pdf, our text, the peers reading the same characters, a term search
# and redaction find, a misreading they no longer find). pdftotext reads a
# symbolic font's codes as Latin-1 characters; PyMuPDF leaves glyphs without a
# name unread (U+FFFD).
CASES = [
    # Codes through the glyph's own post name, not StandardEncoding (¥, ’ and nothing).
    ("symbolic, post names", lambda: simple_truetype_pdf(symbolic_truetype()),
     "\u2022 beginner\u2019s 'quoted'", {"PyMuPDF"}, "beginner\u2019s", "beginner s"),
    # Without post names, the character the (3,1) cmap gives the glyph.
    ("symbolic, (3,1) cmap", lambda: simple_truetype_pdf(symbolic_truetype(post_names=False)),
     "\u2022 beginner\u2019s 'quoted'", set(), "beginner\u2019s", "beginner s"),
    # A ToUnicode entry still goes first; the codes it leaves out read the glyph.
    ("symbolic, ToUnicode for A5",
     lambda: simple_truetype_pdf(symbolic_truetype(), to_unicode=b"1 beginbfchar <A5> <002A> "
                                                                  b"endbfchar"),
     "* beginner\u2019s 'quoted'", {"PyMuPDF"}, "beginner\u2019s", "beginner s"),
    # With an encoding the encoding names the characters, whatever glyph a code selects.
    ("symbolic, WinAnsiEncoding",
     lambda: simple_truetype_pdf(symbolic_truetype(), encoding=b" /Encoding /WinAnsiEncoding"),
     "\u00a5 beginner\u00d5s 'quoted'", {"pdftotext", "PyMuPDF"}, "beginner\u00d5s",
     "\u2022 beginner"),
    # A non-embedded CID TrueType: the printable codes, nothing from the substitute's glyphs.
    ("CID TrueType, not embedded", cid_truetype_pdf, "AB", {"pdftotext"}, "AB", "9"),
    # A TJ number that pulls the next glyph back is no word space.
    ("CID TrueType without widths, placed by TJ numbers", cid_placed_by_tj_pdf,
     "Our 2015 Graduates", {"pdftotext", "PyMuPDF"}, "Graduates", "G raduates"),
    # Vertical writing reads down each column, not across the columns glyph by glyph.
    ("CID vertical, two columns", vertical_columns_pdf, "dog catss", {"pdftotext"}, "catss",
     "d c"),
    # A ToUnicode map is read entry by entry: an entry that cannot be used
    # leaves its code to the encoding, and the map's other entries stand (the
    # whole map was dropped: "ABGHIJ"). pdftotext reads an empty destination
    # as nothing ("xy HIJ"); PyMuPDF gives up the rest of a block at a name,
    # which stands last here.
    ("ToUnicode, an empty destination",
     lambda: helvetica_pdf(b"3 beginbfchar <41> <0078> <42> <0079> <47> <> endbfchar"),
     "xyGHIJ", {"PyMuPDF"}, "xyGHIJ", "ABGHIJ"),
    ("ToUnicode, a name destination",
     lambda: helvetica_pdf(b"3 beginbfchar <41> <0078> <42> <0079> <48> /space endbfchar"),
     "xyGHIJ", {"pdftotext", "PyMuPDF"}, "xyGHIJ", "ABGHIJ"),
    # A cidrange or cidchar block maps codes to the code points its numbers give.
    ("ToUnicode, cid blocks",
     lambda: helvetica_pdf(b"1 begincidrange <41> <42> 120 endcidrange "
                           b"1 begincidchar <49> 88 endcidchar"),
     "xyGHXJ", {"pdftotext", "PyMuPDF"}, "xyGHXJ", "ABGHIJ"),
    ("ToUnicode, every shape",
     lambda: helvetica_pdf(b"1 begincidrange <41> <42> 120 endcidrange 4 beginbfchar "
                           b"<49> <0058> <47> <> <4A> <007A> <48> /space endbfchar"),
     "xyGHXz", {"PyMuPDF"}, "xyGHXz", "ABGHIJ"),
]


@pytest.mark.parametrize("name, make, text, peers, word, gone", CASES, ids=[c[0] for c in CASES])
def test_font_text_against_peers(tmp_path, name, make, text, peers, word, gone):
    pdf = make()
    path = tmp_path / "font.pdf"
    path.write_bytes(pdf)
    ours = Document(pdf)[0].extract_text()
    assert ours.strip() == text
    assert gone not in ours
    theirs = {"pdftotext": pdftotext(path), "PyMuPDF": mupdf_read(path)["pages"][0]["text"]}
    assert {p for p, t in theirs.items() if printable(t) == printable(text)} == peers
    # Search and redaction read the font as extraction does.
    assert Document(pdf).search(word) == [0]
    assert Document(pdf).search(gone) == []
    doc = Document(pdf)
    assert doc.redact_text(word).matches_found == 1
    assert doc.redact_text(gone).matches_found == 0
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    for reading in (Document(str(out))[0].extract_text(), mupdf_read(out)["pages"][0]["text"],
                    pdftotext(out)):
        assert printable(word) not in printable(reading)


def test_a_glyph_several_code_points_select_reads_as_the_ordinary_one():
    # The date's hyphens and spaces are glyphs its cmap also maps from U+00AD
    # and U+00A0; pdftotext reads "Datum: 2023-06-15" as well.
    from conftest import CORPUS
    path = CORPUS / "pdfjs" / "issue16553.pdf"
    if not path.exists():
        pytest.skip(f"corpus file {path} not found")
    doc = Document(str(path))
    assert "Datum: 2023-06-15" in doc.extract_text(0)
    assert doc.search("2023-06-15") == [0]


@pytest.mark.parametrize("name", ["habibi.pdf", "habibi-oneline-cmap.pdf"])
def test_a_map_keeps_its_entries_past_empty_destinations(name):
    # The Arabic word is drawn twice: in one font by glyphs whose map gives
    # the whole word to one of them and nothing (<>) to the others. Both
    # peers read the word there too (PyMuPDF as written, pdftotext in
    # visual order); the map was dropped whole, and the glyph read "ﺣ".
    from conftest import CORPUS
    path = CORPUS / "samples" / "015-arabic" / name
    if not path.exists():
        pytest.skip(f"corpus file {path} not found")
    text = Document(str(path)).extract_text(0)
    assert "habibi" in text.split()
    assert text.count("\u062d\u064e\u0628\u064a\u0628\u064a") == 2
    assert "\ufea3" not in text
