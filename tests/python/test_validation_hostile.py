"""validate_pdfa on small hostile font fixtures: each returns a report with the
finding the input deserves, and the process goes on."""
import zlib

import pytest

from tarnwick import ComplianceReport, validate_pdfa
from pdfgen import truetype_program


def xmp(part, conformance):
    conf = f"<pdfaid:conformance>{conformance}</pdfaid:conformance>" if conformance else ""
    rev = "<pdfaid:rev>2020</pdfaid:rev>" if part == 4 else ""
    return ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>'
            '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            '<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">'
            f'<pdfaid:part>{part}</pdfaid:part>{conf}{rev}</rdf:Description></rdf:RDF></x:xmpmeta>'
            '<?xpacket end="w"?>').encode()


def stream(entries, data):
    return b"<< %s /Length %d >>\nstream\n" % (entries, len(data)) + data + b"\nendstream"


def document(objects, part, conformance):
    """objects: {number: body} from 5 up; 1 catalog, 2 pages, 3 the page
    (content 5, fonts /F1 6 and /F2 7 when present), 4 metadata are added."""
    fonts = b" ".join(b"/F%d %d 0 R" % (n - 5, n) for n in (6, 7) if n in objects)
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
            2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
               b"/Resources << /Font << " + fonts + b" >> >> >>",
            4: stream(b"/Type /Metadata /Subtype /XML", xmp(part, conformance)), **objects}
    out = bytearray(b"%PDF-2.0\n%\xe2\xe3\xcf\xd3\n" if part == 4 else b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objs):
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
    size = max(objs) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += (b"%010d 00000 n \n" % offsets[n]) if n in offsets else b"0000000000 00000 f \n"
    out += (b"trailer\n<< /Size %d /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
            b"<00112233445566778899AABBCCDDEEFF>] >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref))
    return bytes(out)


def tounicode(lines):
    return stream(b"", b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                  + lines + b"\nendcmap end end")


TYPE0 = (b"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+X /Encoding /Identity-H /ToUnicode 8 0 R "
         b"/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+X "
         b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 500 >>] >>")


def wide_truetype():
    program = truetype_program([".notdef", "A", "B"], {0x41: "A", 0x42: "B"})
    return {5: stream(b"", b"BT /F1 12 Tf (AB) Tj ET"),
            6: b"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+X /FirstChar 0 /LastChar 2147483647 "
               b"/Widths [500 500] /Encoding /WinAnsiEncoding /ToUnicode 8 0 R /FontDescriptor << "
               b"/Type /FontDescriptor /FontName /ABCDEF+X /Flags 32 /FontBBox [0 0 500 500] /ItalicAngle 0 "
               b"/Ascent 800 /Descent -200 /CapHeight 500 /StemV 80 /FontFile2 9 0 R >> >>",
            8: tounicode(b"1 beginbfchar\n<41> <0041>\nendbfchar"),
            9: stream(b"/Length1 %d" % len(program), program)}


def zero_codes():
    shows = b"/F1 12 Tf <00> Tj (\\000) Tj /F2 12 Tf <0000> Tj " * 100_000
    return {5: stream(b"/Filter /FlateDecode", zlib.compress(b"BT " + shows + b"ET", 9)),
            6: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", 7: TYPE0,
            8: tounicode(b"1 beginbfrange\n<0000> <FFFF> <0041>\nendbfrange")}


def type3_bomb():
    # 16 MiB of zeros as the one glyph's procedure.
    z = zlib.compressobj(9)
    bomb = b"".join(z.compress(bytes(1 << 20)) for _ in range(16)) + z.flush()
    return {5: stream(b"", b"BT /F1 12 Tf (aa) Tj ET"),
            6: b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
               b"/CharProcs << /a 9 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
               b"/Widths [500] /Resources << >> >>",
            9: stream(b"/Filter /FlateDecode", bomb)}


def orphan_cmap():
    lines = b"".join(b"<%04X> <%04X>\n" % (i, 0x41 + i % 26) for i in range(65536))
    return {5: stream(b"", b""),
            9: tounicode(b"65536 beginbfchar\n" + lines + b"endbfchar\n1 beginbfchar\n<0000> <FFFE>\nendbfchar")}


@pytest.mark.parametrize("name, objects, part, conformance, finding", [
    ("bfrange over every 32-bit code", lambda: {5: stream(b"", b"BT /F2 12 Tf <0001> Tj ET"), 7: TYPE0,
                                                8: tounicode(b"1 beginbfrange\n<00000000> <FFFFFFFF> <0041>\nendbfrange")},
     2, "U", "forbidden U+FEFF"),
    ("LastChar 2147483647", wide_truetype, 4, None, "code 66"),
    ("zero-code strings", zero_codes, 2, "B", ".notdef"),
    ("Flate bomb as a glyph procedure", type3_bomb, 2, "B", None),
    ("orphan CMap", orphan_cmap, 2, "U", "U+FFFE"),
])
def test_hostile_font_input_gives_a_report(tmp_path, name, objects, part, conformance, finding):
    path = tmp_path / "hostile.pdf"
    path.write_bytes(document(objects(), part, conformance))
    report = validate_pdfa(str(path))
    assert type(report) is ComplianceReport, name
    assert not report.is_compliant
    messages = [i.message for i in report.issues if i.severity == "error"]
    if finding:
        assert any(finding in m for m in messages), (name, messages)
