"""Document.redact_text and RedactReport, checked after saving with pdftotext
and qpdf as independent readers."""
import collections
import io
import json
import re
import shutil
import subprocess
import sys
import unicodedata
import zlib

import pytest

import tarnwick
from conftest import CORPUS
from tarnwick import Document
from pdfgen import make_pdf, write_pdf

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
    # White space alone finds nothing, as the empty term.
    (" ", None, (0, 0, 0), [], ["Secret plan"]),
    ("\t", None, (0, 0, 0), [], ["Secret plan"]),
    ("\n", None, (0, 0, 0), [], ["Secret plan"]),
    (" \u00a0 ", None, (0, 0, 0), [], ["Secret plan"]),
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
        # Saved as a document a call that found nothing saves.
        untouched = Document(THREE)
        untouched.redact_text("absent")
        reference = tmp_path / "reference.pdf"
        untouched.save(str(reference))
        assert data == reference.read_bytes()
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


def test_operands_no_operator_follows_that_cannot_go_fail_the_call(tmp_path):
    # Two pages end their contents in one stream whose operands hold the term:
    # each page joins it to another stream, so the call does not cut it for one.
    pdf = write_pdf(["<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents [4 0 R 6 0 R]"
                     " /Resources << /Font << /F1 5 0 R >> >> >>",
                     _stream("BT /F1 12 Tf 72 250 Td (Kept line) Tj ET"), HELV,
                     _stream("(Account 4711 Secret)"),
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents [8 0 R 6 0 R]"
                     " /Resources << /Font << /F1 5 0 R >> >> >>",
                     _stream("BT /F1 12 Tf 72 250 Td (Other line) Tj ET")])
    doc = Document(pdf)
    with pytest.raises(RuntimeError, match=r"^term cannot be redacted: object 6 content stream"
                                           r" \(bytes no reader draws\)$"):
        doc.redact_text("Secret")
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    assert b"(Account 4711 Secret)" in out.read_bytes()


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
    # What search finds, redact_text removes: codes read through a predefined
    # map that the ToUnicode map names (its one other "홍" stays).
    (lambda: _korean_pdf(), "홍인혜", None, 1, ["Kept line", "홍"]),
    # Content that ends in operands no operator follows (a stream read on past
    # its damaged "endstream" to the end of the file): readers draw the rest
    # and drop them, in the page's content and in a form the page draws.
    (lambda: _one_page("BT /F1 12 Tf 72 350 Td (Secret plan) Tj 0 -20 Td (Kept line) Tj ET\n"
                       "enxstream endobj 6 0 obj [ /PDF ] endobj startxref 556 %%EOF",
                       "/Font << /F1 5 0 R >>"), "Secret", None, 1, ["plan", "Kept line"]),
    (lambda: _one_page("q 1 0 0 1 72 300 cm /Fm Do Q BT /F1 12 Tf 72 250 Td (Kept line) Tj ET",
                       "/Font << /F1 5 0 R >> /XObject << /Fm 6 0 R >>",
                       {6: _stream("BT /F1 12 Tf 0 5 Td (Secret plan) Tj ET 1 2", FORM)}),
     "Secret", None, 1, ["plan", "Kept line"]),
    # Operands that hold the term where no operator follows them go with it
    # (drawn elsewhere too, or only there): at the end of the page's content
    # (in a form the page draws, hex, or over two streams), of a form and of
    # an appearance.
    (lambda: _one_page("q 1 0 0 1 72 300 cm /Fm Do Q BT /F1 12 Tf 72 250 Td (Kept line) Tj ET"
                       " (Account 4711 Secret)", "/Font << /F1 5 0 R >> /XObject << /Fm 6 0 R >>",
                       {6: _stream("BT /F1 12 Tf 0 5 Td (Secret plan) Tj ET", FORM)}),
     "Secret", None, 2, ["plan", "Kept line"]),
    (lambda: _one_page("BT /F1 12 Tf 72 250 Td (Kept line) Tj ET <4163636f756e7420536563726574>",
                       "/Font << /F1 5 0 R >>"), "Secret", None, 1, ["Kept line"]),
    (lambda: _one_page("BT /F1 12 Tf 72 250 Td (Kept line) Tj ET (Account 4711 Secret) % Tj",
                       "/Font << /F1 5 0 R >>"), "Secret", None, 1, ["Kept line"]),
    (lambda: _joined_contents("BT /F1 12 Tf 72 250 Td (Kept line) Tj ET (Account",
                              "4711 Secret) 1"), "Secret", None, 1, ["Kept line"]),
    # An operand running over two streams, its term whole only once they are joined.
    (lambda: _joined_contents("BT /F1 12 Tf 72 250 Td (Kept line) Tj ET (Account 4711 Sec\\",
                              "ret) q Q"), "Secret", None, 1, ["Kept line"]),
    (lambda: _joined_contents("BT /F1 12 Tf 72 250 Td (Kept line) Tj ET <536563",
                              "726574> q Q"), "Secret", None, 1, ["Kept line"]),
    (lambda: _one_page("q 1 0 0 1 72 300 cm /Fm Do Q BT /F1 12 Tf 72 250 Td (Secret line) Tj ET",
                       "/Font << /F1 5 0 R >> /XObject << /Fm 6 0 R >>",
                       {6: _stream("BT /F1 12 Tf 0 5 Td (Kept plan) Tj ET (Account 4711 Secret)",
                                   FORM)}),
     "Secret", None, 2, ["Kept plan", "line"]),
    (lambda: _one_page("q 1 0 0 1 72 300 cm /Fm Do Q BT /F1 12 Tf 72 250 Td (Kept line) Tj ET",
                       "/Font << /F1 5 0 R >> /XObject << /Fm 6 0 R >>",
                       {6: _stream("BT /F1 12 Tf 0 5 Td (Kept plan) Tj ET (Account 4711 Secret)",
                                   FORM)}),
     "Secret", None, 1, ["Kept plan", "Kept line"]),
    (lambda: _annotated("Secret line", "(Account 4711 Secret)"), "Secret", None, 2,
     ["Kept note", "line"]),
    (lambda: _annotated("Kept line", "[(Account 4711) (Secret)]"), "Secret", None, 1,
     ["Kept note", "Kept line"]),
    # Bytes no reader draws that hold the term go with it, drawn elsewhere too
    # or only there: operands an operator does not take, operations of
    # operators no reader knows, strings where names go, property-list values
    # no reader shows, comments, and a form the page lists but never draws.
    *[(lambda drawn=drawn, shape=shape: _undrawn(drawn, *shape), "Secret", None,
       2 if drawn == "Secret line" else 1, [drawn.replace("Secret ", "")])
      for drawn in ("Secret line", "Kept line") for shape in [
          ("q (Account 4711 Secret) q Q Q",),
          ("(Account 4711 Secret) 10 10 50 50 re f",),
          ("BT (Account 4711 Secret) /F1 24 Tf ET",),
          ("(Account 4711 Secret) Xy",),
          ("BT (Account 4711 Secret) Xy ET",),
          ("BX (Account 4711 Secret) Xy EX",),
          ("(Account 4711 Secret) MP",),
          ("(Account 4711 Secret) ri",),
          ("/Span << /Title (Account 4711 Secret) >> BDC EMC",),
          ("/Artifact << /Type /Pagination /Contents <feff005300650063007200650074> >> BDC EMC",),
          ("/Span << /Title (Account 4711 Secret) >> DP",),
          ("% Account 4711 Secret\nq Q",),
          ("q 1 0 0 1 72 300 cm /Fm Do Q", "BT /F1 12 Tf 0 5 Td (Kept plan) Tj ET (Secret) Xy"),
          ("q 1 0 0 1 72 300 cm /Fm Do Q", "BT /F1 12 Tf 0 5 Td (Kept plan) Tj ET\n% Secret"),
          ("", "BT /F1 12 Tf 0 5 Td (Secret plan) Tj ET"),
      ]],
    # With a page given, a form its resources list but it does not draw is
    # searched as content no page draws unless another page draws it.
    (lambda: _shared_forms("q Q"), "Secret", 0, 0, ["Kept line", "Secret plan"]),
    (lambda: _shared_forms("BT /F1 12 Tf 0 5 Td (Secret note) Tj ET"), "Secret", 0, 1,
     ["Kept line", "Secret plan"]),
])
def test_redact_text_leaves_the_term_nowhere_a_reader_finds_it(tmp_path, pdf, term, page, matches,
                                                               kept):
    pdf = pdf() if callable(pdf) else pdf
    doc = Document(pdf)
    if term == "홍인혜":
        assert doc.search(term) == [0]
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
    saved = Document(str(out))
    assert not saved.search(term)
    assert not any(term in saved.extract_text(i) for i in range(len(saved)))
    import mupdf_oracle
    assert not any(term in p["text"] for p in mupdf_oracle.read(out)["pages"])
    # The decoded bytes of the saved file hold it nowhere but in names such as
    # /Page (syntax), and in qpdf's own comments.
    dump = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(out), "-"],
                          capture_output=True).stdout
    dump = b"\n".join(line for line in dump.split(b"\n") if not line.startswith(b"%%"))
    assert not re.search(rb"(?<!/)" + re.escape(term.encode()), dump)
    # Hexadecimal strings read too.
    hexes = b"".join(_hex_strings(dump))
    assert term.encode("utf-16-be") not in dump + hexes and term.encode() not in hexes


@needs_oracles
def test_a_producers_artifact_contents_lose_the_header_word(tmp_path):
    # Seven pages draw a header in a form inside /Artifact << /Contents <UTF-16 of it> >> BDC.
    pikepdf = pytest.importorskip("pikepdf")
    if not (CORPUS / "pdfjs" / "issue12963.pdf").exists():
        pytest.skip("corpus file pdfjs/issue12963.pdf not found")
    src = tmp_path / "in.pdf"
    # Its scans are JBIG2, which the call refuses to clear under a term: blank ones instead.
    with pikepdf.open(CORPUS / "pdfjs" / "issue12963.pdf") as pdf:
        for o in pdf.objects:
            if isinstance(o, pikepdf.Stream) and o.get("/Filter") == "/JBIG2Decode":
                o.write(zlib.compress(bytes((int(o.Width) + 7) // 8 * int(o.Height))),
                        filter=pikepdf.Name.FlateDecode, decode_parms=None)
        pdf.save(src)
    term = "КонсультантПлюс"
    doc = Document(str(src))
    assert doc.redact_text(term).matches_found == 8 + 7  # the pages, and the /Contents
    out = tmp_path / "out.pdf"
    doc.save(str(out))

    def words(path):
        text = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True).stdout
        return collections.Counter(text.split())
    assert words(src) - words(out) == collections.Counter({term: 7})
    assert not words(out) - words(src)
    dump = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(out), "-"],
                          capture_output=True).stdout
    held = dump + b"".join(_hex_strings(dump))
    assert term.encode("utf-16-be") not in held and term.encode() not in held


def _hex_strings(data):
    """The bytes of every hexadecimal string in `data`, each on its own."""
    return [bytes.fromhex(h.decode()) + b"\0"
            for h in re.findall(rb"<((?:[0-9a-fA-F]{2})+)>", data)]


def _signed(subject, shape="sig", typed=False):
    """A page reading "Signed by John Smith", signed: the signature's /Contents a
    DER blob whose certificate names `subject` in clear. `shape` says how the
    value (object 7) is known to be one: "sig" and "timestamp" by its /Type,
    "field" only as the field's /V ("direct": held in the field), "perms"
    only as the catalog's /Perms
    /DocMDP (typed /Sig all the same where `typed`); "cert" is "sig" with the
    blob in a /Cert array too."""
    der = (bytes([0x30, 0x82, 0x08, 0x63]) + bytes(range(256))
           + b"\x31\x13\x30\x11\x06\x03\x55\x04\x03\x0c" + subject + bytes(64))
    value = (" /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0]"
             f" /Contents <{der.hex()}> /Name (John Smith)")
    value = {"sig": "/Type /Sig", "cert": f"/Type /Sig /Cert [<{der.hex()}>]",
             "timestamp": "/Type /DocTimeStamp"}.get(shape, "/Type /Sig" if typed else "") + value
    direct = shape == "direct"
    field = {6: "<< /FT /Sig /T (Signature1) /Type /Annot /Subtype /Widget /Rect [0 0 0 0]"
                f" /F 132 /P 3 0 R /V {f'<< {value} >>' if direct else '7 0 R'} >>"}
    perms = shape == "perms"
    return der, _one_page(
        "BT /F1 12 Tf 72 350 Td (Signed by John Smith) Tj ET", "/Font << /F1 5 0 R >>",
        {**({} if perms else field), **({} if direct else {7: f"<< {value} >>"})},
        catalog="/Perms << /DocMDP 7 0 R >>" if perms else
        "/AcroForm << /Fields [6 0 R] /SigFlags 3 >>",
        annots="" if perms else "/Annots [6 0 R]")


def _encrypted_untyped(tmp_path, pdf, encryption):
    """`pdf` (its value typed /Sig) encrypted by pikepdf, owner password "o" and
    no user password, then its value's /Type taken out: pikepdf stores a
    typed value's /Contents in clear, as a signer stores it whatever the type."""
    pikepdf = pytest.importorskip("pikepdf")
    path = tmp_path / "signed.pdf"
    with pikepdf.open(io.BytesIO(pdf)) as doc:
        doc.save(path, encryption=pikepdf.Encryption(owner="o", user="", **encryption),
                 object_stream_mode=pikepdf.ObjectStreamMode.disable)
    data = path.read_bytes()
    assert data.count(b"/Type /Sig") == 1
    path.write_bytes(data.replace(b"/Type /Sig", b" " * len(b"/Type /Sig")))
    return path


@needs_oracles
@pytest.mark.parametrize("shape, encryption, subject", [
    ("sig", None, b"CN=John Smith"),
    ("sig", None, b"CN=Jane Roe"),
    ("timestamp", None, b"CN=John Smith"),
    ("field", None, b"CN=John Smith"),
    ("direct", None, b"CN=John Smith"),
    ("perms", None, b"CN=John Smith"),
    ("cert", None, b"CN=John Smith"),
    # Encrypted, the value known only through /Perms. Under RC4 a reader that
    # decrypts the clear bytes (qpdf: the value has no /Type) sees them change
    # where they change; under AES it would see whole blocks change, so the
    # value holds no term there and must read as it did.
    ("perms", dict(R=3, aes=False, metadata=False), b"CN=John Smith"),
    ("perms", dict(R=6, aes=True), b"CN=Jane Roe"),
], ids=["sig", "sig-no-term", "timestamp", "field", "direct", "perms", "cert", "perms-rc4",
        "perms-aes256"])
def test_a_signature_value_keeps_every_byte_but_the_terms(tmp_path, shape, encryption, subject):
    pikepdf = pytest.importorskip("pikepdf")
    der, pdf = _signed(subject, shape, typed=bool(encryption))
    src = _encrypted_untyped(tmp_path, pdf, encryption) if encryption else pdf
    doc = Document(str(src) if encryption else src)
    report = doc.redact_text("John Smith")
    if shape in ("field", "direct"):
        # The page's line, the value's /Name and its /Contents: a value
        # written in the field counts as its twin held as an object.
        assert report.matches_found == 3
    out = tmp_path / "out.pdf"
    doc.save(str(out))

    def blobs(path):
        with pikepdf.open(path) as saved:
            value = saved.Root.Perms.DocMDP if shape == "perms" else \
                saved.Root.AcroForm.Fields[0].V
            return [bytes(value.Contents)] + ([bytes(value.Cert[0])] if shape == "cert" else [])

    at = der.find(b"John Smith")
    term = list(range(at, at + 10)) if at >= 0 else []
    # Each reader reads the saved value as it read the input's, but the term's
    # bytes: ours through a decrypted copy, qpdf directly.
    readers = {"qpdf": blobs}
    if encryption:
        def ours(path):
            plain = tmp_path / f"plain-{path.name}"
            tarnwick.decrypt_pdf(str(path), str(plain), "")
            return blobs(plain)
        readers["ours"] = ours
        assert ours(src) == [der]
    else:
        (tmp_path / "in.pdf").write_bytes(src)
        src = tmp_path / "in.pdf"
    for name, read in readers.items():
        for before, after in zip(read(src), read(out), strict=True):
            assert len(after) == len(before), name
            assert [i for i, (a, b) in enumerate(zip(after, before)) if a != b] == term, name
    assert b"John Smith" not in out.read_bytes()
    assert "John Smith" not in subprocess.run(["pdftotext", str(out), "-"], capture_output=True,
                                              text=True).stdout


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


# ---- what readers find across line ends, letter spacing and drawing order

_HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
# Wide glyphs, as a TrueType program that is not embedded states them.
_WIDE = ("<< /Type /Font /Subtype /TrueType /BaseFont /WideSans /FirstChar 32 /LastChar 126"
         " /Widths [" + " ".join(["700"] * 95) + "] /Encoding /WinAnsiEncoding /FontDescriptor"
         " << /Type /FontDescriptor /FontName /WideSans /Flags 32 /Ascent 900 /Descent -200"
         " /CapHeight 700 /ItalicAngle 0 /StemV 80 /FontBBox [0 -200 1000 900] >> >>")


_VERTICAL = ("<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /DescendantFonts"
             " [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /V /CIDSystemInfo << /Registry (Adobe)"
             " /Ordering (Identity) /Supplement 0 >> /W [101 [556] 104 [556] 105 [222]] >>] >>")


def _page_of(content, font=_HELVETICA, *more):
    """Objects 1 to 5: catalog, pages, page, content, the font /F1; then `more`."""
    data = content.encode("latin-1")
    return write_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        f"<< /Length {len(data)} >>\nstream\n".encode("latin-1") + data + b"\nendstream",
        font, *more])


def _drawn_right_to_left(words):
    """A line of right-to-left words whose strings and ToUnicode map keep
    reading order, each glyph drawn to the left of the one before."""
    codes = {}
    for ch in "".join(words):
        codes.setdefault(ch, chr(ord("a") + len(codes)))
    pairs = "".join(f"<{ord(code):02X}> <{ord(ch):04X}>\n" for ch, code in codes.items())
    cmap = (f"1 begincodespacerange <00> <FF> endcodespacerange {len(codes) + 1} beginbfchar\n"
            f"<20> <0020>\n{pairs}endbfchar").encode("latin-1")
    shown, x = [], 300.0
    for ch in " ".join(words):
        x -= 7.2
        shown.append(f"1 0 0 1 {x:.1f} 300 Tm ({codes.get(ch, ' ')}) Tj")
    return _page_of("BT /F1 12 Tf " + " ".join(shown) + " ET",
                    "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32"
                    " /LastChar 122 /Widths [" + " ".join(["600"] * 91) + "] /ToUnicode 6 0 R >>",
                    f"<< /Length {len(cmap)} >>\nstream\n".encode("latin-1") + cmap
                    + b"\nendstream")


def _lines(*lines):
    shown = " T* ".join("(" + line.replace("(", "\\(").replace(")", "\\)") + ") Tj"
                        for line in lines)
    return f"BT /F1 12 Tf 14 TL 40 350 Td {shown} ET"


def _spaced(tc_and_pieces, font_size=12):
    """Letters spaced by Tc, a few per Tj, each Tj with a Tc of its own."""
    shown = " ".join(f"{tc} Tc ({piece}) Tj" for tc, piece in tc_and_pieces)
    return f"BT /F1 {font_size} Tf 40 350 Td (The ) Tj {shown} 0 Tc ( memo) Tj ET"


def _read_whole(text):
    """A reader's text with line-end hyphens joined and all white space gone."""
    return "".join(re.sub(r"[-\u00ad]\s*\n\s*", "", text).split())


@needs_oracles
@pytest.mark.parametrize("pdf, term, matches, kept", [
    # Hyphenated at a line's end, whatever the letters: capitals (with one
    # plain occurrence besides), a space after the hyphen, digits.
    (_page_of(_lines("STRICTLY CONFI-", "DENTIAL AND BINDING", "a CONFIDENTIAL copy")),
     "CONFIDENTIAL", 2, ["STRICTLY", "AND BINDING", "a copy"]),
    (_page_of(_lines("strictly confi- ", "dential and binding")), "confidential", 1,
     ["strictly", "and binding"]),
    (_page_of(_lines("call 555-", "0199 now")), "5550199", 1, ["call", "now"]),
    # Letter spacing is no word break: wide glyphs 0.22 em apart, a standard
    # font's 0.13 em apart among narrow letters, tracking by TJ numbers.
    (_page_of(_spaced([(2.64, "CON"), (2.5, "FID"), (2.8, "ENT"), (2.6, "IAL")]), _WIDE),
     "CONFIDENTIAL", 1, ["The", "memo"]),
    (_page_of("BT /F1 12 Tf 40 350 Td (fill in the little list: ) Tj 1.56 Tc (con) Tj 1.5 Tc"
              " (fid) Tj 1.6 Tc (ent) Tj 1.56 Tc (ial) Tj 0 Tc ( till it fits) Tj ET"),
     "confidential", 1, ["fill in the little list:", "till it fits"]),
    (_page_of("BT /F1 12 Tf 40 350 Td (The ) Tj [(C) -220 (O) -220 (N) -220 (F) -220 (I) -220"
              " (D) -220 (E) -220 (N) -220 (T) -220 (I) -220 (A) -220 (L)] TJ ( memo) Tj ET"),
     "CONFIDENTIAL", 1, ["The", "memo"]),
    # A TJ number of 100 or more between words is a space to the extraction,
    # though the gap is narrower than a word's.
    (_page_of("BT /F1 12 Tf 40 350 Td [(Top) -120 (Secret) -120 (plan)] TJ ET"), "Top Secret", 1,
     ["plan"]),
    # Words set apart stay apart: no space is drawn between them.
    (_page_of("BT /F1 10 Tf 40 300 Td [(The) -300 (SEC) -300 (RETURNS) -300 (today)] TJ ET"),
     "SECRET", 0, ["The SEC RETURNS today"]),
    (_page_of("BT /F1 10 Tf 40 300 Td [(the) -250 (rapist) -250 (said)] TJ ET"), "therapist", 0,
     ["the rapist said"]),
    # A name over a line break and once on one line: both go, the lines' other words stay.
    (_page_of(_lines("a note from the lobbyist Jack", "Valenti about the term",
                     "and Jack Valenti again")),
     "Jack Valenti", 2, ["a note from the lobbyist", "about the term", "and", "again"]),
    # Line numbers the read side's extraction sets between the two lines.
    (_page_of(_lines("a note from the lobbyist Jack", "Valenti about the term")
              + " BT /F1 9 Tf 10 350 Td (11) Tj 0 -14 Td (12) Tj ET"),
     "Jack Valenti", 1, ["a note from the lobbyist", "about the term", "11", "12"]),
    # Drawn "ASS" first, then "L'" to its left and the rest to its right.
    (_page_of("BT /F1 10 Tf 100 300 Td (ASS) Tj ET BT /F1 10 Tf 92.53 300 Td (L') Tj ET"
              " BT /F1 10 Tf 120.01 300 Td (URE\\(E\\) QUI OUVRE DROIT) Tj ET"),
     "ASSURE", 1, ["L'", "(E) QUI OUVRE DROIT"]),
    # Right-to-left words typed as they are read: drawn leftwards in reading
    # order, and drawn in the order they stand on the page (Hebrew, in two
    # shared files; the second's note holds the word 6 times more).
    (_drawn_right_to_left(["שלום", "עולם", "כולם"]), "עולם", 1, ["שלום", "כולם"]),
    (_drawn_right_to_left(["سلام", "عليكم", "جميعا"]), "عليكم", 1, ["سلام", "جميعا"]),
    ("pdfjs/issue11656.pdf", "שלום", 2, ["עולם", "כולם", "אמיתי"]),
    ("pdfjs/issue14046.pdf", "כלבלב", 7, ["הובידיבמבם"]),
    # Arabic drawn twice, one glyph standing for the whole word in each
    # ToUnicode map; one map has empty destinations, which the read side's
    # CMap reader refuses and other readers read.
    ("samples/015-arabic/habibi.pdf", "حَبيبي", 2, ["abibi"]),
    # A date in a CID TrueType without ToUnicode whose cmap maps U+002D and
    # U+00AD (and U+0020 and U+00A0) to one glyph: read with the ordinary hyphen.
    ("pdfjs/issue16553.pdf", "2023-06-15", 4, ["Digital signature from Okular here:"]),
    # Letters tracked far apart at a font size of 0.24: pdftotext reads the word.
    ("pdfjs/issue9655_reduced.pdf", "Property", 1, ["Ins"]),
    # A column of glyphs of differing widths, each centred on it: pdftotext
    # reads the word down the column.
    (_page_of("BT /F1 16 Tf 200 300 Td <006500680069> Tj ET", _VERTICAL), "ehi", 1, []),
    # The same column letter-spaced (a negative Tc spreads vertical writing).
    (_page_of("BT /F1 16 Tf -5 Tc 200 300 Td <006500680069> Tj ET", _VERTICAL), "ehi", 1, []),
], ids=["hyphen-capitals", "hyphen-space", "hyphen-digits", "spaced-wide", "spaced-standard",
        "tracked", "tj-number-space", "set-apart", "justified", "name-over-lines", "name-past-line-numbers",
        "out-of-order", "rtl-leftwards", "rtl-arabic-leftwards", "rtl-issue11656",
        "rtl-issue14046", "rtl-habibi", "date-issue16553", "tracked-issue9655",
        "vertical-widths-differ", "vertical-letter-spaced"])
def test_what_readers_read_across_gaps_goes(tmp_path, pdf, term, matches, kept):
    import mupdf_oracle
    if isinstance(pdf, str):  # a file of the shared corpus
        if not (CORPUS / pdf).exists():
            pytest.skip(f"corpus file {pdf} not found")
        pdf = (CORPUS / pdf).read_bytes()
    doc = Document(pdf)
    assert doc.redact_text(term).matches_found == matches
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    texts = [subprocess.run(["pdftotext", str(out), "-"], capture_output=True,
                            text=True).stdout, mupdf_oracle.read(out)["pages"][0]["text"],
             Document(str(out)).extract_text(0)]
    # Readers give right-to-left words in reading order or as they stand.
    for text in texts:
        if matches:
            for form in ("".join(term.split()), "".join(term.split())[::-1]):
                assert form not in _read_whole(text), text
        for words in kept:
            line = " ".join(text.split())
            assert words in line or words[::-1] in line, (words, text)


def _actual_text_pdf(actual, shown):
    return _one_page(f"BT /F1 12 Tf 72 350 Td (The ) Tj /Span << /ActualText ({actual}) >> BDC"
                     f" ({shown}) Tj EMC ( brown fox) Tj ET", "/Font << /F1 5 0 R >>")


@needs_oracles
@pytest.mark.parametrize("actual, shown, term, read_after, gone", [
    # The term in the replacement text takes the glyphs it stands for, and only those.
    ("slow", "quick", "slow", "The brown fox", ["slow", "quick"]),
    # The term in the glyphs: their replacement text stood for them alone and goes too.
    ("slow", "quick", "quick", "The brown fox", ["slow", "quick"]),
    # Some of the span's glyphs go: the rest read as themselves, and what the
    # replacement text said of the glyphs gone is gone with it.
    ("slow red", "quick red", "quick", "The red brown fox", ["slow", "quick"]),
    # A term outside the span leaves it as it was.
    ("slow", "quick", "fox", "The slow brown", ["fox"]),
], ids=["in-actual-text", "in-glyphs", "part-of-span", "outside"])
def test_actual_text_spans_lose_only_the_terms_glyphs(tmp_path, actual, shown, term, read_after,
                                                     gone):
    source = tmp_path / "in.pdf"
    source.write_bytes(_actual_text_pdf(actual, shown))
    doc = Document(str(source))
    assert doc.redact_text(term).matches_found == 1
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout
    assert " ".join(text.split()) == read_after
    dump = subprocess.run(["qpdf", "--qdf", "--decode-level=all", "--object-streams=disable",
                           str(out), "-"], capture_output=True).stdout
    assert not [w for w in gone if w.encode() in dump], dump
    # The words kept stand where they stood.
    before, after = _word_boxes(source), _word_boxes(out)
    for key, box in after.items():
        if key[1] in ("The", "brown", "fox"):
            assert all(abs(a - b) < 0.05 for a, b in zip(box, before[key])), (key, box)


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


# ---- places the page passes once missed, text strings, and failed calls

HELV = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"


def _stream(data, extra=""):
    return f"<< /Length {len(data)}{extra} >>\nstream\n{data}\nendstream"


def _one_page(content, resources, extra_objects=None, catalog="", annots=""):
    """Objects 1 catalog, 2 pages, 3 page, 4 content, 5 Helvetica; then `extra_objects` by number."""
    objs = {1: f"<< /Type /Catalog /Pages 2 0 R {catalog} >>",
            2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R"
               f" /Resources << {resources} >> {annots} >>",
            4: _stream(content), 5: HELV}
    objs.update(extra_objects or {})
    return write_pdf([objs.get(n, "null") for n in range(1, max(objs) + 1)])


def _joined_contents(first, second):
    """_one_page drawing two content streams, 4 and 6, joined."""
    return write_pdf(["<< /Type /Catalog /Pages 2 0 R >>",
                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400]"
                      " /Contents [4 0 R 6 0 R] /Resources << /Font << /F1 5 0 R >> >> >>",
                      _stream(first), HELV, _stream(second)])


def _undrawn(drawn, content, form=None):
    """A page drawing `drawn`, then `content`; its resources list form 6
    holding `form` (drawn where `content` draws /Fm)."""
    return _one_page(f"BT /F1 12 Tf 72 250 Td ({drawn}) Tj ET {content}",
                     "/Font << /F1 5 0 R >> /XObject << /Fm 6 0 R >>",
                     {6: _stream(form or "q Q", FORM)})


def _shared_forms(other):
    """Two pages sharing resources that list forms 6 and 9: the first page draws
    neither, the second draws form 6 ("Secret plan"); form 9 holds `other`."""
    resources = "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm 6 0 R /Fn 9 0 R >> >>"
    return write_pdf(["<< /Type /Catalog /Pages 2 0 R >>",
                      "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>",
                      f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R"
                      f" {resources} >>",
                      _stream("BT /F1 12 Tf 72 250 Td (Kept line) Tj ET"), HELV,
                      _stream("BT /F1 12 Tf 0 5 Td (Secret plan) Tj ET", FORM),
                      f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 8 0 R"
                      f" {resources} >>",
                      _stream("q 1 0 0 1 72 300 cm /Fm Do Q"), _stream(other, FORM)])


def _annotated(drawn, operands):
    """A page drawing `drawn` and a square annotation whose appearance draws
    "Kept note" and ends in `operands`."""
    return _one_page(f"BT /F1 12 Tf 72 250 Td ({drawn}) Tj ET", "/Font << /F1 5 0 R >>",
                     {6: "<< /Type /Annot /Subtype /Square /Rect [60 100 360 140]"
                         " /AP << /N 7 0 R >> >>",
                      7: _stream(f"BT /F1 12 Tf 2 10 Td (Kept note) Tj ET {operands}", FORM)},
                     annots="/Annots [6 0 R]")


def _korean_pdf():
    """A CID font whose ToUnicode maps two codes and leaves the rest to the
    predefined map it names with usecmap: "홍인혜" is three CIDs of that map."""
    cmap = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            "/Adobe-Korea1-UCS2 usecmap /CMapName /Custom-UCS def /CMapType 2 def\n"
            "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
            "2 beginbfchar <0001> <0020> <0002> <0021> endbfchar\n"
            "endcmap CMapName currentdict /CMap defineresource pop end end")
    return _one_page(
        "BT /F6 14 Tf 72 300 Td <0d180a4b0d0c00010d18> Tj ET BT /F1 12 Tf 72 250 Td (Kept line) Tj ET",
        "/Font << /F1 5 0 R /F6 6 0 R >>",
        {6: "<< /Type /Font /Subtype /Type0 /BaseFont /Batang /Encoding /Identity-H"
            " /DescendantFonts [7 0 R] /ToUnicode 8 0 R >>",
         7: "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Batang /CIDSystemInfo"
            " << /Registry (Adobe) /Ordering (Korea1) /Supplement 2 >> /DW 1000 /FontDescriptor"
            " << /Type /FontDescriptor /FontName /Batang /Flags 4 /FontBBox [0 -200 1000 900]"
            " /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >> >>",
         8: _stream(cmap)})


FORM = " /Type /XObject /Subtype /Form /BBox [0 0 300 40] /Resources << /Font << /F1 5 0 R >> >>"


def _pattern_pdf(cell):
    return _one_page("BT /F1 12 Tf 72 350 Td (A SECRET word) Tj ET"
                     " /Pattern cs /P1 scn 40 100 300 60 re f",
                     "/Font << /F1 5 0 R >> /Pattern << /P1 6 0 R >>",
                     {6: _stream(f"BT /F1 12 Tf 2 5 Td {cell} Tj ( tile) Tj ET",
                                 " /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 100 20]"
                                 " /XStep 100 /YStep 20 /Resources << /Font << /F1 5 0 R >> >>")})


def _type3_pdf(shown):
    return _one_page("BT /T3 40 Tf 72 200 Td (a) Tj ET BT /F1 12 Tf 72 100 Td (Kept text) Tj ET",
                     "/Font << /F1 5 0 R /T3 6 0 R >>",
                     {6: "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000]"
                         " /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 7 0 R >>"
                         " /Encoding << /Type /Encoding /Differences [97 /a] >>"
                         " /FirstChar 97 /LastChar 97 /Widths [5000]"
                         " /Resources << /Font << /F1 5 0 R >> >> >>",
                      7: _stream(f"5000 0 d0 BT /F1 300 Tf 0 100 Td {shown} Tj ET")})


def _dr_form_pdf(shown):
    return _one_page("BT /F1 12 Tf 72 350 Td (Public text) Tj ET", "/Font << /F1 5 0 R >>",
                     {6: _stream(f"BT /F1 12 Tf 0 0 Td {shown} Tj ET", FORM)},
                     catalog="/AcroForm << /Fields [] /DR << /XObject << /Fm 6 0 R >> >> >>")


def _unlisted_widget_pdf(shown):
    return _one_page("BT /F1 12 Tf 72 350 Td (Public text) Tj ET", "/Font << /F1 5 0 R >>",
                     {6: "<< /FT /Tx /T (f) /Kids [7 0 R] >>",
                      7: "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [0 0 300 40]"
                         " /AP << /N 8 0 R >> >>",
                      8: _stream(f"/Tx BMC BT /F1 12 Tf 2 5 Td {shown} Tj ET EMC", FORM)},
                     catalog="/AcroForm << /Fields [6 0 R] >>")


def _watermark_pdf(shown):
    # A watermark: a form whose private data keeps its settings, the term
    # included, in a stream; nothing draws the term.
    return _one_page("BT /F1 12 Tf 72 350 Td (Public text) Tj ET q 1 0 0 1 60 200 cm /Fm Do Q",
                     "/Font << /F1 5 0 R >> /XObject << /Fm 6 0 R >>",
                     {6: _stream("BT /F1 30 Tf 0 5 Td (DRAFT) Tj ET",
                                 FORM + " /PieceInfo << /ADBE_CompoundType << /DocSettings 7 0 R"
                                 " /LastModified (D:2020) /Private /Watermark >> >>"),
                      7: _stream("<?xml version=\"1.0\"?><WatermarkSettings><Font size=\"30\"/>"
                                 "<Text>SECRET</Text></WatermarkSettings>")})


def _hidden_state_pdf(shown):
    # A ticked box whose unticked appearance alone shows the term.
    return _one_page("BT /F1 12 Tf 72 350 Td (Public text) Tj ET", "/Font << /F1 5 0 R >>",
                     {6: "<< /Type /Annot /Subtype /Widget /FT /Btn /T (ok) /V /On /AS /On"
                         " /Rect [60 100 360 140] /AP << /N << /On 7 0 R /Off 8 0 R >> >> >>",
                      7: _stream("0 0 1 rg 4 4 32 32 re f BT /F1 12 Tf 40 15 Td (Ticked) Tj ET",
                                 FORM),
                      8: _stream(f"BT /F1 12 Tf 40 15 Td {shown} Tj ET", FORM)},
                     catalog="/AcroForm << /Fields [6 0 R] >>", annots="/Annots [6 0 R]")


def _properties_pdf(actual):
    if not actual.startswith("("):  # the invisible reference: the list is not drawn
        actual = "()"
    return _one_page("/Span /MC0 BDC BT /F1 12 Tf 72 350 Td (Public text) Tj ET EMC",
                     f"/Font << /F1 5 0 R >> /Properties << /MC0 << /ActualText {actual} >> >>")


def _render(path):
    from PIL import Image, ImageChops
    png = path.with_suffix("")
    subprocess.run(["pdftoppm", "-r", "72", "-png", "-singlefile", str(path), str(png)], check=True)
    return Image.open(str(png) + ".png").convert("L"), ImageChops


@needs_oracles
@pytest.mark.parametrize("make, roi", [
    # The tiles show the word; the page's own showing is boxed, outside the tiles.
    (_pattern_pdf, (40, 100, 340, 160)),
    # A Type 3 glyph whose procedure shows the word in Helvetica.
    (_type3_pdf, (0, 0, 400, 400)),
    # Content no page draws: a form only /AcroForm /DR names, the appearance of
    # a widget no page lists, and a property list written into /Resources.
    (_dr_form_pdf, (0, 0, 400, 400)),
    (_unlisted_widget_pdf, (0, 0, 400, 400)),
    (_properties_pdf, (0, 0, 400, 400)),
    # A form's private data goes whole with the term, as a page's does.
    (_watermark_pdf, (0, 0, 400, 400)),
    # An appearance state the page does not draw now: the drawn one stays.
    (_hidden_state_pdf, (0, 0, 400, 400)),
], ids=["pattern", "type3", "dr-form", "unlisted-widget", "properties", "watermark-settings",
        "hidden-state"])
def test_redact_text_reaches_what_the_page_passes_missed(tmp_path, make, roi):
    import mupdf_oracle
    doc = Document(make("(SECRET)"))
    r = doc.redact_text("SECRET")
    assert r.matches_found >= 1
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout
    assert "SECRET" not in text
    assert all("SECRET" not in p["text"] for p in mupdf_oracle.read(out)["pages"])
    dump = subprocess.run(["qpdf", "--qdf", "--decode-level=all", "--object-streams=disable",
                           str(out), "-"], capture_output=True).stdout
    assert b"SECRET" not in dump
    # Over the term the page draws what a file drawing it invisibly draws,
    # the rest included, in the same places.
    reference = tmp_path / "ref.pdf"
    reference.write_bytes(make("3 Tr (SECRET) Tj 0 Tr ()"))
    got, chops = _render(out)
    want, _ = _render(reference)
    x0, y0, x1, y1 = roi
    box = (x0, 400 - y1, x1, 400 - y0)
    assert chops.difference(got.crop(box), want.crop(box)).getbbox() is None


def test_text_strings_lose_only_the_term(tmp_path):
    import mupdf_oracle
    pdf = _one_page("BT /F1 12 Tf 72 350 Td (Falcon in the text) Tj ET",
                    "/Font << /F1 5 0 R >>",
                    {6: "<< /FT /Tx /T (Falcon-id) /V (Falcon-7 approved) /Kids [7 0 R] >>",
                     7: "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /Rect [20 20 300 60]"
                        " /AP << /N 8 0 R >> >>",
                     8: _stream("/Tx BMC BT /F1 12 Tf 2 5 Td (Falcon-7 approved) Tj ET EMC", FORM),
                     9: "<< /Type /Annot /Subtype /Text /Rect [350 350 370 370]"
                        " /Contents (Ask about Falcon before release) >>"},
                    catalog="/AcroForm << /Fields [6 0 R] >>", annots="/Annots [7 0 R 9 0 R]")
    doc = Document(pdf)
    doc.redact_text("Falcon")
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    after = Document(str(out))
    (field,) = after.get_form_fields()
    assert "Falcon" not in field.name + field.value
    assert field.name.endswith("-id") and field.value.endswith("-7 approved")
    notes = [a.contents for a in after.get_annotations(0) if a.contents]
    assert notes and notes[0].startswith("Ask about ") and notes[0].endswith(" before release")
    assert "Falcon" not in notes[0]
    # The field's appearance is redacted as content: its other words stay.
    read = mupdf_oracle.read(out)["pages"][0]
    assert "Falcon" not in read["text"] and "approved" in read["text"]


def test_free_text_notes_lose_only_the_term(tmp_path):
    import mupdf_oracle
    pikepdf = pytest.importorskip("pikepdf")
    # A note of the file, with rich text, and one added from Python.
    pdf = _one_page("BT /F1 12 Tf 72 350 Td (Falcon in the text) Tj ET", "/Font << /F1 5 0 R >>",
                    {6: "<< /Type /Annot /Subtype /FreeText /Rect [60 200 360 240]"
                        " /DA (/F1 12 Tf 0 g) /Contents (Note: Falcon launch date)"
                        " /RC (<body><p>Note: <span style=\"font-weight:bold\">Falcon</span>"
                        " launch date</p></body>) /AP << /N 7 0 R >> >>",
                     7: _stream("BT /F1 12 Tf 2 10 Td (Note: Falcon launch date) Tj ET", FORM)},
                    annots="/Annots [6 0 R]")
    doc = Document(pdf)
    doc.add_annotation(0, "freetext", (60, 100, 360, 130), "Ask Falcon first")
    assert doc.redact_text("Falcon").matches_found >= 3
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    notes = sorted(a.contents for a in Document(str(out)).get_annotations(0)
                   if a.annot_type == "FreeText")
    assert len(notes) == 2 and not any("Falcon" in n for n in notes)
    assert notes[0].startswith("Ask ") and notes[0].endswith(" first")
    assert notes[1].startswith("Note: ") and notes[1].endswith(" launch date")
    with pikepdf.open(out) as pdf_out:
        rc = str(pdf_out.pages[0].Annots[0].RC)
    assert "Falcon" not in rc and '<span style="font-weight:bold">' in rc and "launch date" in rc
    # Their appearances are redacted as page content: the other words stay.
    read = mupdf_oracle.read(out)["pages"][0]["text"]
    assert "Falcon" not in read and "launch date" in read and "first" in read


PDFA = CORPUS.parent / "pdfa"


def _calibrated_without_intent(source, out):
    """`source` with its page's ICC-based spaces made calibrated gray and its output
    intents dropped: a PDF/A file that paints only in CIE-based spaces."""
    import pikepdf
    with pikepdf.open(source) as pdf:
        spaces = pdf.pages[0].Resources.ColorSpace
        for key in list(spaces.keys()):
            spaces[key] = pikepdf.Array([pikepdf.Name.CalGray,
                                         pikepdf.Dictionary(WhitePoint=[0.9505, 1, 1.089])])
        del pdf.Root.OutputIntents
        pdf.save(out)
    return out


def _with_pdfa_attachment(source, out):
    """`source` with a PDF/A-1B file attached (named in the embedded files, the catalog's
    /AF and an attachment annotation) whose outline title holds "Secrets"."""
    import pikepdf
    attached = next((PDFA / "PDF_A-1b").rglob("*6-2-2-t01-pass-a.pdf")).read_bytes()
    attached = attached.replace(b"(veraPDF test suite: 6-2-2", b"(Secrets test suite: 6-2-2")
    with pikepdf.open(source) as pdf:
        spec = pikepdf.AttachedFileSpec(pdf, attached, filename="annex.pdf",
                                        mime_type="application/pdf")
        pdf.attachments["annex.pdf"] = spec
        ref = pdf.Root.Names.EmbeddedFiles.Names[1]
        pdf.Root.AF = pikepdf.Array([ref])
        note = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.FileAttachment, F=4,
            Rect=[10, 10, 20, 20], FS=ref, Contents="annex",
            AP=pikepdf.Dictionary(N=pikepdf.Stream(pdf, b"", Type=pikepdf.Name.XObject,
                                                   Subtype=pikepdf.Name.Form,
                                                   BBox=[0, 0, 10, 10]))))
        pdf.pages[0].Annots = pdf.make_indirect(pikepdf.Array([note]))
        pdf.save(out)
    return out


@pytest.mark.skipif(not PDFA.is_dir(), reason=f"the shared PDF/A test files are absent ({PDFA})")
@pytest.mark.parametrize("level, name, term, derive", [
    # Output intents of three component counts: the box in the intent's device black.
    ("PDF/A-2B", "6-2-11-4-2-t02-pass-a", "World", None),
    ("PDF/A-1B", "6-2-3-3-t02-pass-a", "Hello", None),
    ("PDF/A-4", "6-2-4-3-t04-pass-h", "bcbc", None),
    # No output intent: black of an ICC-based space the page uses, or of one added.
    ("PDF/A-2U", "6-2-11-7-2-t01-pass-a", "test", None),
    ("PDF/A-2U", "6-2-11-7-2-t01-pass-a", "test", _calibrated_without_intent),
    # An attachment holding the term goes whole, not as an emptied file that is no PDF/A.
    ("PDF/A-2B", "6-2-11-4-2-t02-pass-a", "Secrets", _with_pdfa_attachment),
], ids=["rgb-intent", "cmyk-intent", "gray-intent", "icc-space", "profile-added",
        "attachment"])
def test_a_redacted_pdfa_file_stays_pdfa(tmp_path, level, name, term, derive):
    source = next((PDFA / f"PDF_A-{level[6:].lower()}").rglob(f"*{name}.pdf"))
    if derive:
        source = derive(source, tmp_path / "in.pdf")
    before = tarnwick.validate_pdfa(str(source))
    assert before.pdfa_level == level
    assert before.is_compliant, [(i.rule, i.message) for i in before.issues]
    doc = Document(str(source))
    assert doc.redact_text(term).matches_found >= 1
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    report = tarnwick.validate_pdfa(str(out))
    assert report.pdfa_level == level
    assert report.is_compliant, [(i.rule, i.message) for i in report.issues]
    assert term not in Document(str(out)).extract_text(0)
    assert term not in subprocess.run(["pdftotext", str(out), "-"], capture_output=True,
                                      text=True).stdout
    import pikepdf
    with pikepdf.open(out) as pdf:
        for o in pdf.objects:
            if isinstance(o, pikepdf.Stream):
                assert term.encode() not in o.read_bytes(), o.objgen


_PROFILE_WORDS = "text gray copyright built freely desc XYZ curv in use"


def _pdfa_without_intent(line):
    """A PDF/A-1B page showing `line` in a Type 3 font of plain boxes (no font
    program to hold words), painted in a CIE-based gray, with no output intent:
    a box painted over it needs a colour profile of its own."""
    names = sorted(set(line) - {" "})
    procs = {c: _stream("600 0 d0 /CS0 cs 0 sc 50 0 400 700 re f") for c in names}
    procs[" "] = _stream("300 0 d0")
    gray = "/ColorSpace << /CS0 [/CalGray << /WhitePoint [0.9505 1 1.089] >>] >>"
    codes = sorted(procs, key=ord)
    widths = " ".join("300" if c == " " else ("600" if c in procs else "0")
                      for c in map(chr, range(ord(codes[0]), ord(codes[-1]) + 1)))
    glyph = {" ": "space"}
    first_proc = 7
    objs = {1: "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>",
            2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R"
               f" /Resources << /Font << /T3 5 0 R >> {gray} >> >>",
            4: _stream(f"/CS0 cs 0 sc BT /T3 12 Tf 20 300 Td ({line}) Tj ET"),
            5: "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700]"
               " /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << "
               + " ".join(f"/{glyph.get(c, c)} {first_proc + k} 0 R" for k, c in enumerate(codes))
               + " >> /Encoding << /Type /Encoding /Differences ["
               + " ".join(f"{ord(c)} /{glyph.get(c, c)}" for c in codes)
               + f"] >> /FirstChar {ord(codes[0])} /LastChar {ord(codes[-1])} /Widths [{widths}]"
               f" /Resources << {gray} >> >>"}
    xmp = (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>'
           b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF'
           b' xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description'
           b' rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"><pdfaid:part>1'
           b'</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>'
           b'</rdf:RDF></x:xmpmeta><?xpacket end="w"?>')
    objs[6] = (f"<< /Type /Metadata /Subtype /XML /Length {len(xmp)} >>\nstream\n".encode()
               + xmp + b"\nendstream")
    for k, c in enumerate(codes):
        objs[first_proc + k] = procs[c]
    return write_pdf([objs[n] for n in range(1, max(objs) + 1)],
                     trailer_extra=" /ID [<0123456789abcdef0123456789abcdef>"
                                   " <0123456789abcdef0123456789abcdef>]")


@needs_oracles
@pytest.mark.parametrize("word", _PROFILE_WORDS.split())
def test_words_of_a_colour_profile_the_call_adds_redact(tmp_path, word):
    source = tmp_path / "in.pdf"
    source.write_bytes(_pdfa_without_intent(_PROFILE_WORDS))
    before = tarnwick.validate_pdfa(str(source))
    assert before.is_compliant, [(i.rule, i.message) for i in before.issues]
    doc = Document(str(source))
    r = doc.redact_text(word)
    assert (r.matches_found, r.areas_redacted, r.pages_affected) == (1, 1, 1)
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout
    assert word not in text
    assert all(other in text for other in _PROFILE_WORDS.split() if other != word)
    after = tarnwick.validate_pdfa(str(out))
    assert after.pdfa_level == before.pdfa_level == "PDF/A-1B"
    assert after.is_compliant, [(i.rule, i.message) for i in after.issues]


@needs_oracles
@pytest.mark.parametrize("hidden", [
    "/OC /Off BDC BT /F1 12 Tf 72 350 Td (Hidden Secret) Tj ET EMC",
    # A form the group hides, as pdftotext still reads it.
    "/Fm Do",
], ids=["marked-content", "form"])
def test_text_optional_content_hides_goes(tmp_path, hidden):
    # The page shows nothing of a group the document turns off: its text is
    # still in the file for a reader to take.
    form = _stream("BT /F1 12 Tf 72 350 Td (Hidden Secret) Tj ET",
                   " /Type /XObject /Subtype /Form /BBox [0 0 400 400] /OC 6 0 R"
                   " /Resources << /Font << /F1 5 0 R >> >>")
    drawn = "Do" in hidden
    pdf = _one_page(hidden + " BT /F1 12 Tf 72 300 Td (Shown) Tj ET",
                    "/Font << /F1 5 0 R >> /Properties << /Off 6 0 R >>"
                    + (" /XObject << /Fm 7 0 R >>" if drawn else ""),
                    {6: "<< /Type /OCG /Name (off) >>", **({7: form} if drawn else {})},
                    catalog="/OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >>")
    doc = Document(pdf)
    assert "Secret" not in doc.extract_text(0)
    assert doc.redact_text("Secret").matches_found == 1
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    dump = subprocess.run(["qpdf", "--qdf", "--decode-level=all", "--object-streams=disable",
                           str(out), "-"], capture_output=True).stdout
    assert b"Secret" not in dump and b"(Hidden " in dump
    assert "Shown" in Document(str(out)).extract_text(0)


_DRAWN_CHARS = r"""
import json, sys, fitz
doc = fitz.open(sys.argv[1])
page = doc[0]
print(json.dumps(["".join(c["c"] for s in l["spans"] for c in s["chars"])
                  for b in page.get_text("rawdict")["blocks"] for l in b.get("lines", [])]))
"""


@needs_oracles
def test_every_copy_of_an_overprinted_word_goes(tmp_path):
    # A line drawn bold by overprinting each glyph four times a hair apart.
    path = CORPUS / "pdfjs" / "bug900822.pdf"
    if not path.exists():
        pytest.skip(f"corpus file {path} not found")
    doc = Document(str(path))
    assert doc.redact_text("test").matches_found == 34
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    lines = json.loads(subprocess.run([sys.executable, "-c", _DRAWN_CHARS, str(out)],
                                      capture_output=True, text=True, check=True).stdout)
    # Every glyph drawn, copies read once: no "test" is left, "Test" is.
    words = " ".join(re.sub(r"(.)\1+", r"\1", line) for line in lines).split()
    assert "test" not in words and words.count("Test") == 7, lines


@pytest.mark.parametrize("term", ["tar", "tarn", "wick"])
def test_the_packet_the_call_writes_holds_none_of_its_terms(tmp_path, term):
    pikepdf = pytest.importorskip("pikepdf")
    doc = Document(_one_page("BT /F1 12 Tf 72 350 Td (a tarn, a wick and tar) Tj ET",
                             "/Font << /F1 5 0 R >>"))
    assert doc.redact_text(term).matches_found >= 1
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    assert not Document(str(out)).search(term)
    with pikepdf.open(out) as saved:
        assert term.encode() not in saved.Root.Metadata.read_bytes()


def _refused_image_pdf():
    # The JPEG 2000 image under the term on page 2 is refused before any change.
    jpx = _stream("not a codestream", " /Type /XObject /Subtype /Image /Width 8 /Height 8"
                  " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode")
    return write_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        _stream("BT /F1 12 Tf 72 300 Td (Confidential memo) Tj ET"),
        HELV,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 7 0 R"
        " /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 8 0 R >> >> >>",
        _stream("q 200 0 0 40 60 290 cm /Im1 Do Q BT /F1 12 Tf 72 300 Td (Confidential notes) Tj ET"),
        jpx,
    ])


def _appearance_joining_lines_pdf():
    # The page's own line is redacted; then the closing check reads the note's
    # down appearance, whose two lines join into the term, and fails.
    return _one_page("BT /F1 12 Tf 72 300 Td (Confidential memo) Tj ET", "/Font << /F1 5 0 R >>",
                     {6: "<< /Type /Annot /Subtype /Square /Rect [60 100 360 140]"
                         " /AP << /N 8 0 R /D 7 0 R >> >>",
                      7: _stream("BT /F1 12 Tf 2 25 Td (Confi) Tj 0 -15 Td (dential) Tj ET", FORM),
                      8: _stream("", FORM)},
                     annots="/Annots [6 0 R]")


@needs_oracles
@pytest.mark.parametrize("make, term, message", [
    (_refused_image_pdf, "Confidential", "unsupported image filter: JPXDecode"),
    (_appearance_joining_lines_pdf, "Confidential",
     "term still present on page 1 after redaction: appearance stream 7"),
])
def test_a_failed_call_leaves_the_document_as_it_was(tmp_path, make, term, message):
    doc = Document(make())
    assert doc.redact_text("absent").matches_found == 0  # loads the editable document
    before, after = tmp_path / "before.pdf", tmp_path / "after.pdf"
    doc.save(str(before))
    with pytest.raises(RuntimeError, match=re.escape(message)):
        doc.redact_text(term)
    doc.save(str(after))
    assert after.read_bytes() == before.read_bytes()
    text = subprocess.run(["pdftotext", str(after), "-"], capture_output=True, text=True).stdout
    assert "Confidential memo" in text


# ---- pages the search reads as the extraction reads them

# Helvetica whose code X draws the S glyph: a reading without the font gives "Xecret".
_X_IS_S = ("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
           " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [88 /S] >> >>")


def _second_page(content, entries="", tree="", depth=1, extra=None, parent=None,
                 first="Secret plan"):
    """Page 1 shows `first`; page 2 (object 6) shows `content` under `depth`
    page-tree nodes (the root, 2, holds `tree`; the others are numbered from 100)."""
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>",
            3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R"
               " /Resources << /Font << /F1 5 0 R >> >> >>",
            4: _stream(f"BT /F1 12 Tf 72 350 Td ({first}) Tj ET"), 5: HELV,
            7: _stream(content), 12: _X_IS_S}
    nodes = [100 + k for k in range(depth - 1)]
    for k, n in enumerate(nodes):
        objs[n] = (f"<< /Type /Pages /Count 1 /Parent {nodes[k - 1] if k else 2} 0 R"
                   f" /Kids [{nodes[k + 1] if k + 1 < len(nodes) else 6} 0 R] >>")
    objs[2] = f"<< /Type /Pages /Kids [3 0 R {nodes[0] if nodes else 6} 0 R] /Count 2 {tree} >>"
    objs[6] = (f"<< /Type /Page /Parent {parent or (nodes[-1] if nodes else 2)} 0 R"
               f" /MediaBox [0 0 400 400] /Contents 7 0 R {entries} >>")
    objs.update(extra or {})
    return write_pdf([objs.get(n, "null") for n in range(1, max(objs) + 1)])


def _cid_truetype_page(cmap, shown):
    """Page 2 draws glyphs `shown` of an embedded Identity-H CIDFontType2 without
    ToUnicode whose cmap is `cmap` (code point to glyph name)."""
    import zlib
    from pdfgen import truetype_program
    names = [".notdef"] + sorted(set(cmap.values()))
    program = truetype_program(names, cmap)
    data = zlib.compress(program).decode("latin-1")
    codes = "".join(f"{names.index(n):04X}" for n in shown)
    return _second_page(
        f"BT /F9 12 Tf 72 300 Td <{codes}> Tj ET", "/Resources << /Font << /F9 8 0 R >> >>",
        extra={8: "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+X /Encoding /Identity-H"
                  " /DescendantFonts [9 0 R] >>",
               9: "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+X /CIDSystemInfo"
                  " << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor"
                  " 10 0 R /CIDToGIDMap /Identity /DW 500 >>",
               10: "<< /Type /FontDescriptor /FontName /ABCDEF+X /Flags 4 /FontBBox"
                   " [0 -200 1000 800] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700"
                   " /StemV 80 /FontFile2 11 0 R >>",
               11: _stream(data, f" /Filter /FlateDecode /Length1 {len(program)}")})


_HELV_F1 = "/Resources << /Font << /F1 5 0 R >> >>"

_SECRET = {0x53: "S", 0x65: "e", 0x63: "c", 0x72: "r", 0x74: "t"}

_COURIER = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"
# Either outcome is sound where the search reads a page otherwise than the
# extraction: a refusal that changes nothing, or the term gone for every reader.
EITHER = "either"


@needs_oracles
@pytest.mark.parametrize("make, term, failure", [
    # Page 2's font only in the root's resources, 26 nodes up.
    (lambda: _second_page("BT /F2 12 Tf 72 300 Td (Xecret code) Tj ET",
                          tree="/Resources << /Font << /F2 12 0 R >> >>", depth=26),
     "Secret", None),
    # Page 2's own resources lack /Font; the root's hold it.
    (lambda: _second_page("BT /F2 12 Tf 72 300 Td (Xecret code) Tj ET",
                          "/Resources << /ProcSet [/PDF /Text] >>",
                          "/Resources << /Font << /F2 12 0 R >> >>"), "Secret", None),
    # U+0024 and U+0053 both select the S glyph: every reader of ours reads "$ecret".
    (lambda: _cid_truetype_page({**_SECRET, 0x24: "S"}, "Secret"), "Secret", None),
    # U+002D and U+00AD select one glyph: the ordinary hyphen.
    (lambda: _cid_truetype_page({0x2D: "hyphen", 0xAD: "hyphen", 0x30: "zero", 0x31: "one",
                                 0x32: "two", 0x33: "three", 0x35: "five", 0x36: "six"},
                                ["two", "zero", "two", "three", "hyphen", "zero", "six", "hyphen",
                                 "one", "five"]), "2023-06-15", None),
    # Page 2's /Parent is a node outside the tree, so the editable model
    # reads it without the font the tree's root gives it, where the
    # extraction reads "Secret": the glyphs cannot be placed, and the call
    # fails.
    (lambda: _second_page("BT /F2 12 Tf 72 300 Td (Xecret code) Tj ET",
                          tree="/Resources << /Font << /F2 12 0 R >> >>", parent=13,
                          extra={13: "<< /Type /Pages /Kids [6 0 R] /Count 1 >>"}),
     "Secret", "term found on page 2 by text extraction but not located"),
    # Page 2's own resources hold a font but no /XObject: the form it draws
    # is in the root's.
    (lambda: _second_page("/Fm1 Do", "/Resources << /Font << /F1 5 0 R >> >>",
                          "/Resources << /XObject << /Fm1 8 0 R >> >>",
                          extra={8: _stream("BT /F1 12 Tf 72 300 Td (Secret code) Tj ET",
                                            " /Type /XObject /Subtype /Form /BBox [0 0 400 400]")}),
     "Secret", None),
    # The e drawn twice at one origin reads once ("poor man's bold").
    (lambda: _second_page("BT /F1 12 Tf 1 0 0 1 48 300 Tm (S) Tj 1 0 0 1 56 300 Tm (e) Tj"
                          " 1 0 0 1 56 300 Tm (ecret) Tj ET", _HELV_F1), "Secret", None),
    # "Sec" and "ret" 1.3 pt apart: within 0.15 em while fewer than 32 glyphs
    # are drawn, past 0.3 of the page's narrow median.
    (lambda: _second_page(f"BT /F1 12 Tf 72 300 Td (Sec) Tj 21.976 0 Td (ret) Tj"
                          f" 0 -20 Td ({'i' * 60}) Tj ET", _HELV_F1), "Secret", None),
    # The same 2.5 pt apart after a heading of wide glyphs.
    (lambda: _second_page(f"BT /F1 12 Tf 72 350 Td ({'W' * 40}) Tj 0 -50 Td (Sec) Tj"
                          f" 23.176 0 Td (ret) Tj 0 -20 Td ({'i' * 120}) Tj ET", _HELV_F1),
     "Secret", None),
    # Upside down: the pieces are read in the page's order, not as drawn.
    (lambda: _second_page("BT /F1 12 Tf -1 0 0 -1 200 300 Tm [(ret) 300 (Sec)] TJ ET",
                          _HELV_F1), "Secret", None),
    # /Rotate 90 from the root 26 nodes up turns the upward pieces level.
    (lambda: _second_page("BT /F1 12 Tf 0 1 -1 0 300 100 Tm (ret) Tj ET"
                          " BT /F1 12 Tf 0 1 -1 0 300 79.324 Tm (Sec) Tj ET", _HELV_F1,
                          "/Rotate 90", depth=26), "Secret", None),
    # /Rotate 45 turns nothing.
    (lambda: _second_page("BT /F1 12 Tf 100 300 Td (ret) Tj ET BT /F1 12 Tf 79.324 300 Td (Sec) Tj ET",
                          _HELV_F1 + " /Rotate 45"), "Secret", None),
    # Two font names alike but for bytes that are not UTF-8.
    (lambda: _second_page("BT /F#E8 12 Tf 72 300 Td (Xecret code) Tj ET",
                          "/Resources << /Font << /F#E8 12 0 R /F#E9 5 0 R >> >>"),
     "Secret", None),
    # Surplus operands: the last string is the one shown.
    (lambda: _second_page("BT /F1 12 Tf 72 300 Td (Other) (Secret) Tj"
                          " 0 -20 Td (Other) 0 0 (Secret) \" 0 -20 Td [(Other)] [(Secret)] TJ ET",
                          _HELV_F1), "Secret", None),
    (lambda: _second_page("BT /F#E9 12 Tf 72 300 Td (Xecret code) Tj ET",
                          "/Resources << /Font << /F#E8 5 0 R /F#E9 12 0 R >> >>"),
     "Secret", EITHER),
    # Glyphs overlapping and apart by less than a word's gap, upright.
    (lambda: _second_page("BT /F1 14 Tf 1 0 0 1 87.2 296 Tm (H) Tj 6.39 0 Td (e) Tj"
                          " 9.29 0 Td (m) Tj ET", _HELV_F1, first="Hem plan"), "Hem", EITHER),
    # Two pieces overlapping by 3 pt, drawn right to left.
    (lambda: _second_page("BT /F3 12 Tf 1 0 0 1 100 300 Tm (MGW) Tj 1 0 0 1 81.4 300 Tm (aur) Tj"
                          " ET", "/Resources << /Font << /F3 8 0 R >> >>", extra={8: _COURIER},
                          first="aurMGW plan"), "aurMGW", EITHER),
    # Turned half round, running off the page: the page as shown reads the
    # term with the piece drawn over the line's start, the glyphs off it left
    # out; with them it does not.
    (lambda: _second_page("BT /F1 10 Tf -1 0 0 -1 62.08 80.53 Tm [(zaGr) -10 (ad)] TJ [-450] TJ"
                          " [(ruoj) -10] TJ [-700] TJ (rorfgmc) Tj ET"
                          " BT /F1 10 Tf 1 0 0 1 60.08 80.53 Tm (tawuu) Tj ET", _HELV_F1,
                          first="ruojtawuu plan"), "ruojtawuu", EITHER),
    # A note's appearance whose strings joined hold the term, drawn apart.
    (lambda: _second_page("BT /F1 12 Tf 72 300 Td (rxu note) Tj ET",
                          "/Resources << /Font << /F1 5 0 R >> >> /Annots [8 0 R]",
                          extra={8: "<< /Type /Annot /Subtype /Square /Rect [60 100 360 140]"
                                    " /AP << /N 9 0 R >> >>",
                                 9: _stream("BT /F1 12 Tf 2 25 Td [(itpur) -700 (x) 20 (uyqosi)]"
                                            " TJ ET", FORM)},
                          first="rxu plan"), "rxu", None),
], ids=["deep-tree", "own-resources-without-font", "cid-dollar-s", "cid-soft-hyphen",
        "guard-stray-parent", "form-in-ancestor", "glyph-drawn-twice", "gap-before-the-median",
        "gap-after-wide-heading", "upside-down", "rotate-deep", "rotate-45", "font-name-bytes",
        "surplus-operands", "font-name-e9", "overlap-hem", "overlap-right-to-left",
        "off-page-shown-otherwise", "appearance-drawn-apart"])
def test_the_search_reads_pages_as_the_extraction_reads_them(tmp_path, make, term, failure):
    import mupdf_oracle
    doc = Document(make())
    assert doc.redact_text("absent").matches_found == 0  # loads the editable document
    before = tmp_path / "before.pdf"
    doc.save(str(before))
    read = [doc.extract_text(i).split() for i in range(doc.page_count)]
    if failure == EITHER:
        # The fixture shows the term to the extraction beyond page 1.
        assert any(term in " ".join(words) for words in read[1:]), read
    if failure:
        try:
            pages = doc.redact_text(term).pages_affected
        except RuntimeError as e:
            if failure != EITHER:
                assert failure in str(e)
            after = tmp_path / "after.pdf"
            doc.save(str(after))
            assert after.read_bytes() == before.read_bytes()
            return
        assert failure == EITHER, f"succeeded where it should fail: {failure}"
    else:
        pages = doc.search(term)
        assert doc.redact_text(term).pages_affected == len(pages) >= 1
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    saved = Document(str(out))
    assert not saved.search(term)
    # The words beside the term stay.
    if failure is None:
        for i, words in enumerate(read):
            assert saved.extract_text(i).split() == [w for w in words if term not in w]
    assert all(term not in saved.extract_text(i) for i in range(saved.page_count))
    text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout
    assert term not in text
    assert all(term not in p["text"] for p in mupdf_oracle.read(out)["pages"])
    dump = subprocess.run(["qpdf", "--qdf", "--decode-level=all", "--object-streams=disable",
                           str(out), "-"], capture_output=True).stdout
    assert term.encode() not in dump


# ---- presentation forms: a ligature is its letters, on the page and in the term

_LIGATURE_FI = ("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
                " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /fi] >> >>")


def _drawing(shown):
    """A page drawing `shown` (code 1 draws the ligature glyph fi), then "the key"."""
    return _one_page(f"BT /F1 12 Tf 72 300 Td ({shown} the key) Tj ET", "/Font << /F1 6 0 R >>",
                     {6: _LIGATURE_FI})


def _letters(text):
    return "".join(unicodedata.normalize("NFKD", c) if 0xFB00 <= ord(c) <= 0xFB4F else c
                   for c in text)


@needs_oracles
@pytest.mark.parametrize("pdf, term, kept", [
    (_drawing("find"), "find", ["the", "key"]),
    (_drawing("find"), "\ufb01nd", ["the", "key"]),
    (_drawing("\\001nd"), "find", ["the", "key"]),
    (_drawing("\\001nd"), "\ufb01nd", ["the", "key"]),
    # A match covering part of the ligature takes the whole glyph.
    (_drawing("\\001nd"), "ind", ["the", "key"]),
    # The word pdftotext reads, and a piece of it.
    ("pdfjs/copy_paste_ligatures.pdf", "abcdef\ufb00\ufb01\ufb02\ufb03\ufb04\ufb05\ufb06ghijklmno",
     []),
    ("pdfjs/copy_paste_ligatures.pdf", "\ufb00\ufb01\ufb02",
     ["abcdef", "\ufb03\ufb04\ufb05\ufb06ghijklmno"]),
], ids=["letters-find", "letters-fi-nd", "ligature-find", "ligature-fi-nd", "ligature-ind",
        "copy-paste-word", "copy-paste-piece"])
def test_presentation_forms_read_as_their_letters(tmp_path, pdf, term, kept):
    import mupdf_oracle
    if isinstance(pdf, str):  # a file of the shared corpus
        if not (CORPUS / pdf).exists():
            pytest.skip(f"corpus file {pdf} not found")
        pdf = (CORPUS / pdf).read_bytes()
    doc = Document(pdf)
    r = doc.redact_text(term)
    assert (r.matches_found, r.areas_redacted, r.pages_affected) == (1, 1, 1)
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    saved = Document(str(out))
    assert not saved.search(term) and not saved.search(_letters(term))
    texts = [saved.extract_text(0),
             subprocess.run(["pdftotext", str(out), "-"], capture_output=True, text=True).stdout,
             mupdf_oracle.read(out, whole=True)["pages"][0]["text"]]
    for text in texts:
        assert _letters(text).split() == [_letters(w) for w in kept], text


# What the removal takes where the search drew no area (a Type 3 glyph's
# procedure, an appearance state not drawn now) counts as redacted on its page.
@pytest.mark.parametrize("make", [_type3_pdf, _hidden_state_pdf], ids=["type3", "hidden-state"])
def test_the_report_counts_what_the_removal_takes(make):
    r = Document(make("(SECRET)")).redact_text("SECRET")
    assert (r.matches_found, r.areas_redacted, r.pages_affected) == (1, 1, 1)


# ---- JPEGs under the term: cleared in place, keeping only what decides how they draw

def _jpeg_segments(jpeg):
    """(offset, marker, data) of the segments before the first scan."""
    out, i = [], 2
    while i + 4 <= len(jpeg) and jpeg[i] == 0xFF and jpeg[i + 1] != 0xDA:
        n = int.from_bytes(jpeg[i + 2:i + 4], "big")
        out.append((i, jpeg[i + 1], jpeg[i + 4:i + 2 + n]))
        i += 2 + n
    return out


def _is_app(marker):
    return 0xE0 <= marker <= 0xEF or marker == 0xFE


def _app_segments(jpeg):
    return [(m, d) for _, m, d in _jpeg_segments(jpeg) if _is_app(m)]


def _with_segments(jpeg, segments):
    """`jpeg` with its application and comment segments replaced by `segments`."""
    head = b"".join(b"\xff" + bytes([m]) + (len(d) + 2).to_bytes(2, "big") + d
                    for m, d in segments)
    kept, end = b"", 2
    for at, m, d in _jpeg_segments(jpeg):
        if not _is_app(m):
            kept += jpeg[at:at + 4 + len(d)]
        end = at + 4 + len(d)
    return jpeg[:2] + head + kept + jpeg[end:]


def _adobe(transform):
    return (0xEE, b"Adobe\x00\x64\x40\x00\x00\x00" + bytes([transform]))


def _icc_chunks():
    from PIL import ImageCms
    profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    half = len(profile) // 2
    return [(0xE2, b"ICC_PROFILE\x00" + bytes([i + 1, 2]) + part)
            for i, part in enumerate([profile[:half], profile[half:]])]


# What a camera, phone or scanner adds: each holds the page or the term.
_LEAKS = [
    (0xE0, b"JFXX\x00\x10" + b"thumbnail Secret"),
    (0xE1, b"Exif\x00\x00MM\x00\x2a" + b"thumbnail of the page: Secret plan"),
    (0xE1, b"http://ns.adobe.com/xap/1.0/\x00<x:xmpmeta>Secret plan</x:xmpmeta>"),
    (0xED, b"Photoshop 3.0\x008BIM caption Secret"),
    (0xFE, b"Secret plan"),
    (0xEF, b"vendor data Secret"),
]
_JFIF_THUMB = (0xE0, b"JFIF\x00\x01\x02\x00\x00\x01\x00\x01\x02\x01" + b"\xff\x00\x00" * 2)
_JFIF = (0xE0, b"JFIF\x00\x01\x02\x00\x00\x01\x00\x01\x00\x00")
# An Adobe marker that runs on past its 12 bytes of fields.
_ADOBE_TAIL = (0xEE, _adobe(1)[1] + b"Secret trailing")


def _as_kept(segment):
    """The segment as a cleared JPEG keeps it: a JFIF header without its thumbnail,
    an Adobe marker's fields without what runs on."""
    if segment == _JFIF_THUMB:
        return _JFIF
    if segment[0] == 0xEE:
        return (0xEE, segment[1][:12])
    return segment


def _scan(mode, segments):
    """A 120 x 48 JPEG of bands and a gradient, with `segments` as its markers."""
    import io
    from PIL import Image
    im = Image.new("RGB", (120, 48))
    im.putdata([((x * 2) % 256, (y * 5 + x) % 256, 255 - (x * 3) % 256)
                for y in range(48) for x in range(120)])
    if mode == "CMYK":
        im = im.convert("CMYK")
    buf = io.BytesIO()
    im.save(buf, "JPEG", quality=90)
    return _with_segments(buf.getvalue(), segments)


def _jpeg_page(jpeg, colour_space):
    decode = " /Decode [1 0 1 0 1 0 1 0]" if colour_space == "DeviceCMYK" else ""
    image = (f"<< /Type /XObject /Subtype /Image /Width 120 /Height 48 /ColorSpace /{colour_space}"
             f" /BitsPerComponent 8 /Filter /DCTDecode{decode} /Length {len(jpeg)} >>\nstream\n"
             ).encode("latin-1") + jpeg + b"\nendstream"
    return _one_page("q 240 0 0 96 40 280 cm /Im1 Do Q BT /F1 12 Tf 72 320 Td (Secret plan) Tj ET",
                     "/Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >>", {6: image})


def _stored_image(path):
    import pikepdf
    with pikepdf.open(path) as pdf:
        image = pdf.pages[0].Resources.XObject["/Im1"]
        return image.get("/Filter"), image.read_raw_bytes()


def _drawn(path, reader, tmp_path, mode="L"):
    """The page at 144 dpi, gray (or `mode`), as `reader` draws it."""
    from PIL import Image
    png = tmp_path / f"{path.stem}-{reader}.png"
    if reader == "pdftoppm":
        subprocess.run(["pdftoppm", "-r", "144", "-png", "-singlefile", str(path),
                        str(png.with_suffix(""))], check=True)
    elif reader == "mutool":
        subprocess.run(["mutool", "draw", "-q", "-r", "144", "-o", str(png), str(path), "1"],
                       check=True, capture_output=True)
    else:
        Document(str(path))[0].render(dpi=144).save(str(png))
    return Image.open(png).convert(mode)


def _tinted_pixels(a, b):
    """Pixels of the image (page x 40..280, y 280..376) that changed by more than 24 levels
    and are not black, leaving out those within 8 pixels (two image samples) of black ones,
    where readers blend the cleared samples into their neighbours."""
    import numpy as np
    a = np.asarray(a, dtype=np.int16)[2 * (400 - 376):2 * (400 - 280), 2 * 40:2 * 280]
    b = np.asarray(b, dtype=np.int16)[2 * (400 - 376):2 * (400 - 280), 2 * 40:2 * 280]
    black = b.max(axis=2) <= 24
    near = np.zeros_like(black)
    for dy in range(-8, 9):
        for dx in range(-8, 9):
            near |= np.roll(np.roll(black, dy, axis=0), dx, axis=1)
    changed = (np.abs(a - b).max(axis=2) > 24) & ~near
    return int(changed.sum())


def _mean_change_outside(a, b, box):
    """Mean absolute change over the image (page x 40..280, y 280..376) outside `box`, at 144 dpi."""
    import numpy as np
    diff = np.abs(np.asarray(a, dtype=np.int16) - np.asarray(b, dtype=np.int16))
    keep = np.zeros(diff.shape, dtype=bool)
    keep[2 * (400 - 376):2 * (400 - 280), 2 * 40:2 * 280] = True
    x0, y0, x1, y1 = box
    keep[2 * (400 - y1):2 * (400 - y0), 2 * x0:2 * x1] = False
    return float(diff[keep].mean())


needs_jpeg_oracles = pytest.mark.skipif(
    not all(shutil.which(t) for t in ("qpdf", "pdftoppm", "mutool", "pdfimages")),
    reason="qpdf, pdftoppm, mutool or pdfimages missing")

# The term's box, widened by the blocks the clearing takes (16 pixels: 32 points here).
_TERM_BOX = (72 - 36, 317 - 36, 108 + 36, 330 + 36)


@needs_jpeg_oracles
@pytest.mark.parametrize("mode, colour_space, kept", [
    ("RGB", "DeviceRGB", [_JFIF_THUMB] + _icc_chunks()),
    ("RGB", "DeviceRGB", [_adobe(0)]),
    ("RGB", "DeviceRGB", [_adobe(1)]),
    # The markers disagree: every reader takes transform 0 over JFIF, so RGB.
    ("RGB", "DeviceRGB", [_JFIF, _adobe(0)]),
    ("RGB", "DeviceRGB", [_ADOBE_TAIL]),
    ("CMYK", "DeviceCMYK", [_adobe(0)]),
    ("CMYK", "DeviceCMYK", [_adobe(1)]),
    ("CMYK", "DeviceCMYK", [_adobe(2)] + _icc_chunks()),
], ids=["jfif-icc-exif-xmp-app13-com", "rgb-adobe-0", "ycc-adobe-1", "jfif-and-adobe-0",
        "adobe-runs-on", "cmyk-adobe-0", "ycck-adobe-1", "ycck-adobe-2"])
def test_a_cleared_jpeg_keeps_only_what_decides_how_it_draws(tmp_path, mode, colour_space, kept):
    jpeg = _scan(mode, kept[:1] + _LEAKS + kept[1:])
    source = tmp_path / "in.pdf"
    source.write_bytes(_jpeg_page(jpeg, colour_space))
    doc = Document(str(source))
    r = doc.redact_text("Secret")
    assert (r.matches_found, r.images_blanked) == (1, 0)
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    # Still a JPEG of about its size, whose markers are the input's that decide
    # its colours; the JFIF header loses its thumbnail.
    filt, stored = _stored_image(out)
    assert str(filt) == "/DCTDecode"
    leaks = sum(len(d) + 4 for _, d in _LEAKS)
    assert abs(len(stored) - (len(jpeg) - leaks)) < 0.25 * len(jpeg)
    want = [_as_kept(s) for s in kept]
    assert _app_segments(stored) == want
    # The JPEG as another tool extracts it.
    subprocess.run(["pdfimages", "-j", str(out), str(tmp_path / "x")], check=True)
    assert _app_segments((tmp_path / "x-000.jpg").read_bytes()) == want
    dump = subprocess.run(["qpdf", "--qdf", "--decode-level=generalized",
                           "--object-streams=disable", str(out), "-"], capture_output=True).stdout
    assert b"Secret" not in dump and b"thumbnail" not in dump and b"trailing" not in dump
    # Each reader draws the image as it drew it, outside the term's blocks.
    for reader in ("pdftoppm", "mutool", "ours"):
        change = _mean_change_outside(_drawn(source, reader, tmp_path),
                                      _drawn(out, reader, tmp_path), _TERM_BOX)
        assert change <= 2, (reader, change)
    # Samples stored as colour channels (Adobe transform 0): the blocks taken around the
    # term draw black, as the box, whatever each channel's sampling; none keeps one
    # channel and loses another.
    if any(m == 0xEE and d[11] == 0 for m, d in kept):
        for reader in ("pdftoppm", "mutool", "ours"):
            drawn = (_drawn(p, reader, tmp_path, "RGB") for p in (source, out))
            assert _tinted_pixels(*drawn) == 0, reader


def _frame_twice(jpeg):
    ((at, _, frame),) = [(at, m, d) for at, m, d in _jpeg_segments(jpeg) if m == 0xC0]
    return jpeg[:at] + jpeg[at:at + 4 + len(frame)] + jpeg[at:]


@needs_jpeg_oracles
@pytest.mark.parametrize("damage, outcome", [
    # The largest APP1 a length can give: skipped, the JPEG is cleared without it.
    (lambda j: _with_segments(j, [_JFIF, (0xE1, b"Secret" + b"x" * 65527)]), "cleared"),
    # A marker length running past the data, and a JPEG cut inside a marker:
    # unreadable, blanked whole.
    (lambda j: j[:2] + b"\xff\xe1\x7f\xff" + b"Exif Secret" + j[2:200], "blanked"),
    (lambda j: _with_segments(j, [(0xFE, b"Secret plan")] + _icc_chunks())[:120], "blanked"),
    # Two frame headers: refused by the JPEG library, blanked whole.
    (lambda j: _frame_twice(j) + b"Secret", "blanked"),
], ids=["64k-app1", "length-past-data", "cut-in-marker", "frame-twice"])
def test_a_damaged_jpeg_under_the_term_is_cleared_or_blanked(tmp_path, damage, outcome):
    jpeg = damage(_scan("RGB", [_JFIF]))
    doc = Document(_jpeg_page(jpeg, "DeviceRGB"))
    r = doc.redact_text("Secret")
    assert (r.matches_found, r.images_blanked) == (1, 0 if outcome == "cleared" else 1)
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    filt, stored = _stored_image(out)
    assert stored != jpeg and b"Secret" not in stored
    assert (str(filt) == "/DCTDecode") == (outcome == "cleared")
    if outcome == "cleared":
        assert _app_segments(stored) == [_JFIF]
