#!/usr/bin/env python3
"""Hostile inputs for the PDF/A validator, each held to its time bound and 1 GiB.

Hostile inputs for the PDF/A validator: each file is generated (some only
when selected) into a temporary folder, validated by build/bench/pdfa_validate at one level, and
reported with its wall time and the process's peak memory (GNU time's maximum
resident set size). The run fails when a file takes longer than its time
bound or passes 1 GiB.

Usage: bench/pdfa/pdfa_hostile.py [--keep DIR] [--only TEXT]
"""

import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import zlib

root = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(root / "bench"))
import common  # noqa: E402

exe = pathlib.Path(os.environ.get("BUILD", root / "build")) / "bench" / "pdfa_validate"
MIB = 1 << 20

PACKET = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
          b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description '
          b'rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"><pdfaid:part>2</pdfaid:part>'
          b'<pdfaid:conformance>B</pdfaid:conformance></rdf:Description></rdf:RDF></x:xmpmeta>'
          b'<?xpacket end="w"?>')


stream = common.stream_object


def document(objects, catalog_extra=b"", tail=b"", metadata=None):
    """objects: {number: body}; 1 catalog, 2 pages and 4 metadata are added
    unless given."""
    objs = dict(objects)
    objs.setdefault(1, b"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R " + catalog_extra + b" >>")
    objs.setdefault(4, stream(b"/Type /Metadata /Subtype /XML", metadata or PACKET))
    return common.classic_pdf(objs, b"/Root 1 0 R /ID [<01><01>]", tail)


def pages(contents_refs, extra=None):
    """A page tree over page objects 10..; contents_refs(i) gives /Contents."""
    n = len(contents_refs)
    objs = {2: b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % (10 + i) for i in range(n)), n)}
    for i, c in enumerate(contents_refs):
        objs[10 + i] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %s >>" % c
    objs.update(extra or {})
    return objs


def flate_bomb(size):
    c = zlib.compressobj(9)
    chunk = bytes(MIB)
    out = [c.compress(chunk) for _ in range(size // MIB)]
    out.append(c.flush())
    return b"".join(out)


def run_length(size):
    # 128-byte runs of one byte, then the end-of-data mark.
    return bytes([129, ord("q")]) * (size // 128) + b"\x80"


def cases():
    one_page = pages([b"5 0 R"])
    bomb = flate_bomb(1 << 30)
    yield ("flate bomb (1 GiB) as metadata, profile and content", 60,
           document({**one_page, 5: stream(b"/Filter /FlateDecode", bomb), 6: stream(b"/N 3", b"x"),
                     4: stream(b"/Type /Metadata /Filter /FlateDecode", bomb),
                     7: stream(b"/N 4 /Filter /FlateDecode", bomb)},
                    b"/OutputIntents [<< /S /GTS_PDFA1 /DestOutputProfile 7 0 R >>]"), ["--contents"])
    shared = pages([b"9 0 R"] * 1000, {9: stream(b"/Filter /RunLengthDecode", run_length(200 * MIB))})
    yield ("1,000 pages sharing a 200 MiB content stream", 60, document(shared), ["--contents"])
    arrays = pages([b"[9 0 R 9 0 R]"] * 1000, {9: stream(b"/Filter /RunLengthDecode", run_length(100 * MIB))})
    yield ("1,000 pages listing one 100 MiB stream twice", 60, document(arrays), ["--contents"])
    trailers = b"trailer\n<< /Size 9 /Root 1 0 R /ID [<0a><0b>] >>\n" * 1_000_000
    yield ("10^6 trailer keywords", 30, document(pages([b"[]"]), b"", trailers), [])
    lin = {3: b"<< /Linearized 1 /L 10 >>"}
    yield ("10^6 trailer keywords, linearized, one shared /ID", 30,
           document({**pages([b"[]"]), **lin}, b"", b"%" + b"x" * 100 + b"\n" + trailers), [])
    trailers2 = b"".join(b"trailer\n<< /ID [<%06x>] >>\n" % i for i in range(1_000_000))
    yield ("10^6 trailer keywords, linearized, distinct identifiers", 30,
           document({**pages([b"[]"]), **lin}, b"", trailers2), [])
    spam = b"".join([b"<< /F (x) /G (((( >> stream\n", b"xref \n", b"1 0  obj ", b"/Length 5 stream\r"]) * 250_000
    yield ("10^6 keyword fragments (stream, xref, obj, /F, /Length)", 30,
           document(pages([b"[]"]), b"", b"%" + spam + b"\n"), [])
    kids = {100 + i: b"<< /FT /Sig /V << /Filter /X /ByteRange [] >> /Kids [%d 0 R %d 0 R] >>" % (101 + i, 101 + i)
            for i in range(40)}
    kids[140] = b"<< /T (leaf) >>"
    yield ("signature fields sharing kids (2^40 paths)", 30,
           document({**pages([b"[]"]), **kids}, b"/AcroForm << /Fields [100 0 R] >>"), [])
    arr = b"[" + b"1 " * 5_000_000 + b"]"
    yield ("an array of 5,000,000 elements and a 20 MB string", 30,
           document({**pages([b"[]"]), 20: arr, 21: b"(" + b"s" * 20_000_000 + b")"}), [])
    yield from xmp_cases()
    yield from document_cases()
    yield from font_cases()


def document_cases():
    """Walks and scans of the document checks."""
    blank = pages([b"[]"])
    yield ("doc: an action whose /Next is itself, as /OpenAction, page and annotation trigger", 30,
           document({**pages([b"[]"], {10: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /AA << /O 20 0 R >> "
                                           b"/Annots [<< /Subtype /Link /A 20 0 R /AA << /E 20 0 R >> >>] >>"}),
                     20: b"<< /S /GoTo /Next [20 0 R 20 0 R] >>"},
                    b"/OpenAction 20 0 R /AA << /WC 20 0 R >> /Outlines << /First 21 0 R >>"), [])
    outline = {100 + i: b"<< /A << /S /JavaScript >> /First %d 0 R /Next %d 0 R >>" % (101 + i, 101 + i)
               for i in range(100)}
    outline[200] = b"<< /First 100 0 R >>"
    yield ("doc: outline items whose /First and /Next share the next item (2^100 paths) and loop back", 30,
           document({**blank, **outline}, b"/Outlines 200 0 R"), [])
    fields = {100 + i: b"<< /T (f) /FT /Tx /AA << /K << /S /JavaScript >> >> /Subtype /Widget /Kids [%d 0 R %d 0 R] >>"
              % (101 + i, 101 + i) for i in range(40)}
    fields[140] = b"<< /T (leaf) /Kids [100 0 R 140 0 R] >>"
    yield ("doc: form fields sharing kids (2^40 paths) and leading back to the top", 60,
           document({**blank, **fields}, b"/AcroForm << /Fields [100 0 R] >>"), ["--level", "1b"])
    tree = {100 + i: b"<< /Kids [%d 0 R %d 0 R] /Names [(a) << /EF << /F 99 0 R >> >>] >>" % (101 + i, 101 + i)
            for i in range(40)}
    tree[140] = b"<< /Kids [100 0 R 140 0 R] >>"
    tree[99] = stream(b"/Type /Bad", b"x")
    yield ("doc: an embedded-files name tree sharing kids (2^40 paths) with a cycle", 60,
           document({**blank, **tree}, b"/Names << /EmbeddedFiles 100 0 R >>"), ["--level", "3b"])
    struct = {100 + i: b"<< /S /Div /Lang (x) /K [%d 0 R %d 0 R] >>" % (101 + i, 101 + i) for i in range(100)}
    struct[200] = b"<< /S /Figure /ActualText <FEFFE000> /K [100 0 R] >>"
    struct[30] = b"<< /Type /StructTreeRoot /K [100 0 R] /RoleMap << /Div /P >> >>"
    yield ("doc: a structure tree sharing its children 100 levels deep", 60,
           document({**blank, **struct}, b"/StructTreeRoot 30 0 R /MarkInfo << /Marked true >>"), ["--level", "2a"])
    yield ("doc: 10^5 nested q", 30,
           document(pages([b"5 0 R"], {5: stream(b"", b"q " * 100_000 + b"Q " * 100_000)})), [])
    tokens = zlib.compress(b"0 0 m /N gs (s) Tj <0a> " * 1_250_000, 9)  # 10^7 tokens, 30 MB
    yield ("doc: a content stream of 10^7 tokens", 60,
           document(pages([b"5 0 R"], {5: stream(b"/Filter /FlateDecode", tokens)})), [])


TRUETYPE = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")


def tounicode(body):
    return (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X def "
            b"1 begincodespacerange <00> <FF> endcodespacerange\n" + body + b"\nendcmap end end")


def font_cases():
    """The font checks on fonts and CMaps built to make them loop or allocate."""
    program = TRUETYPE.read_bytes() if TRUETYPE.exists() else None
    descriptor = b"<< /Type /FontDescriptor /FontName /ABCDEF+X /Flags 32 /FontBBox [0 0 1000 1000] " \
                 b"/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 21 0 R >>"
    text = pages([b"5 0 R"], {5: stream(b"", b"BT /F1 12 Tf (AB) Tj /F2 12 Tf <00010002FFFF> Tj ET")})
    type0 = (b"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+X /Encoding /Identity-H /ToUnicode 30 0 R "
             b"/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+X /CIDToGIDMap /Identity "
             b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 "
             b"/FontDescriptor 22 0 R >>]>>")
    if program:
        objs = {**text, 20: b"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+X /FirstChar 65 /LastChar 66 "
                            b"/Widths [684 686] /Encoding /WinAnsiEncoding /FontDescriptor 22 0 R /ToUnicode 30 0 R >>",
                21: stream(b"/Length1 %d" % len(program), program), 22: descriptor, 23: type0,
                30: stream(b"", tounicode(b"1 beginbfrange\n<00000000> <FFFFFFFF> <0041>\nendbfrange"))}
        res = b"/Resources << /Font << /F1 20 0 R /F2 23 0 R >> >>"
        for level in ("4", "2u"):
            yield (f"font: a ToUnicode bfrange over 2^32 codes, at {level}", 30,
                   lambda: document(with_resources(objs, res)), ["--level", level])
        wide = dict(objs)
        wide[20] = (b"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+X /FirstChar 0 /LastChar 2147483647 "
                    b"/Widths [600 600] /FontDescriptor 22 0 R /ToUnicode 31 0 R >>")
        wide[31] = stream(b"", tounicode(b"2 beginbfchar\n<41> <0041>\n<42> <0042>\nendbfchar"))
        for level in ("4", "2b"):
            yield (f"font: a simple TrueType font with /FirstChar 0 /LastChar 2147483647, at {level}", 30,
                   lambda: document(with_resources(wide, res)), ["--level", level])
        zeros = zlib.compress(b"BT /F1 12 Tf " + b"<00> Tj <> Tj /F2 12 Tf <0000> Tj /F1 12 Tf " * 1_000_000
                              + b"ET", 9)
        zero_objs = {**objs, 5: stream(b"/Filter /FlateDecode", zeros)}
        zero_objs[30] = stream(b"", tounicode(b"1 beginbfrange\n<0000> <FFFF> <0041>\nendbfrange"))
        for level in ("4", "2b"):
            yield (f"font: 10^6 strings of code 0 (and 10^6 empty ones), simple and composite, at {level}", 60,
                   lambda: document(with_resources(zero_objs, res)), ["--level", level])
    def type3():
        return {**pages([b"5 0 R"], {5: stream(b"", b"BT /T3 12 Tf (aaaa) Tj ET")}),
                20: b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                    b"/CharProcs << /a 21 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                    b"/Widths [500] /Resources << >> >>",
                21: stream(b"/Filter /FlateDecode", flate_bomb(1 << 30))}
    for level in ("2b", "4"):
        yield (f"font: a Flate bomb (1 GiB) as a Type 3 glyph procedure, at {level}", 60,
               lambda: document(with_resources(type3(), b"/Resources << /Font << /T3 20 0 R >> >>")),
               ["--level", level])
    def orphan():
        lines = b"".join(b"<%04X> <%04X>\n" % (i & 0xFFFF, 0x41 + (i % 26)) for i in range(4096))
        block = b"100 beginbfchar\n" + lines + b"endbfchar\n"
        body = block * ((100_000_000 // len(block)) + 1) + b"1 beginbfchar\n<0000> <FFFE>\nendbfchar"
        return tounicode(body)
    yield ("font: a 100 MB orphan CMap (no font names it), its one bad value at the end, at 2u", 60,
           lambda: document({**pages([b"[]"]), 40: stream(b"", orphan())}), ["--level", "2u"])
    yield ("font: the same, Flate-compressed", 60,
           lambda: document({**pages([b"[]"]), 40: stream(b"/Filter /FlateDecode", zlib.compress(orphan(), 9))}),
           ["--level", "2u"])


def with_resources(objs, resources):
    """The page objects of `objs` given `resources`."""
    out = dict(objs)
    for n, body in objs.items():
        if n >= 10 and body.startswith(b"<< /Type /Page /"):
            out[n] = body[:-2] + resources + b" >>"
    return out


def xmp_cases():
    """Hostile XMP packets as the catalog's metadata stream."""
    head = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
            b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description '
            b'rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" pdfaid:part="2" '
            b'pdfaid:conformance="B">')
    tail = b'</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>'

    def doc(body):
        return document(pages([b"[]"]), metadata=head + body + tail)

    distinct = b"".join(b"<ns:p%06d>%s</ns:p%06d>" % (i, b"v" * 30, i) for i in range(100_000))
    yield ("XMP: 5 MB packet, 100,000 distinct elements and closing tags", 2, doc(distinct), [])
    yield ("XMP: the same, distinct attributed elements", 2,
           doc(b"".join(b'<ns:p%06d a="%s">v</ns:p%06d>' % (i, b"v" * 24, i) for i in range(100_000))), [])
    yield ("XMP: the same, invalid UTF-8 at the end", 2, doc(distinct + b"\xff"), [])
    yield ("XMP: one unterminated tag of 5 MB", 2, doc(b"<dc:title " + b"a" * 5_000_000), [])
    items = b"<rdf:li>1</rdf:li>" * 100_000
    yield ("XMP: 10^5 rdf:li items in a Bag, a Seq of integers and a Lang Alt", 2,
           doc(b"<dc:subject><rdf:Bag>" + items + b"</rdf:Bag></dc:subject><tiff:BitsPerSample><rdf:Seq>"
               + items + b"</rdf:Seq></tiff:BitsPerSample><dc:title><rdf:Alt>" + items + b"</rdf:Alt></dc:title>"), [])
    yield ("XMP: 10^5 rdf:li tags sharing one far '>'", 2,
           doc(b"<dc:title><rdf:Alt>" + b"<rdf:li " * 100_000 + b" " * 1_000_000 + b">x</rdf:li></rdf:Alt></dc:title>"), [])
    yield ("XMP: 10^5 nested elements of one predefined name", 2,
           doc(b"<tiff:BitsPerSample> <rdf:Seq><rdf:li>1</rdf:li>" * 100_000 + b" " * 1_000_000
               + b"</tiff:BitsPerSample><xmp:CreateDate>2020" * 100_000 + b"</xmp:CreateDate>"), [])
    yield ("XMP: 10^6 overlapping names (<pdf:a<pdf:a...)", 2, doc(b"<pdf:a" * 1_000_000), [])
    yield ("XMP: 10^5 namespace declarations, no closing quote", 2,
           doc(b'<r xmlns:a="http://ns.adobe.com/xap/1.0/g/' * 100_000), [])
    yield ("XMP: 10^5 nested real-valued elements with long fractions", 2,
           doc(b"<xmpDM:tempo>1." + b"5" * 20 + b"<xmpDM:tempo>.5 " * 100_000 + b"</xmpDM:tempo>"), [])


def measure(path, extra):
    cmd = ["/usr/bin/time", "-v", str(exe), "--level", "2b"] + extra + [str(path)]
    p = subprocess.run(cmd, capture_output=True, text=True)
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): ([\d:.]+)", p.stderr)
    secs = 0.0
    if wall:
        for part in wall.group(1).split(":"):
            secs = secs * 60 + float(part)
    out = json.loads(p.stdout) if p.returncode == 0 and p.stdout.strip() else {"error": f"exit {p.returncode}"}
    return secs, int(rss.group(1)) * 1024 if rss else 0, out


def main(source=None, prefix="hostile"):
    """Builds, validates and reports every case source() yields (default: this file's)."""
    source = source or cases
    ap = argparse.ArgumentParser()
    ap.add_argument("--keep")
    ap.add_argument("--only", help="run the inputs whose name holds this text")
    a = ap.parse_args()
    if not exe.exists():
        sys.exit(f"pdfa_{prefix}: {exe} not built")
    folder = pathlib.Path(a.keep or tempfile.mkdtemp(prefix=f"pdfa-{prefix}-"))
    folder.mkdir(parents=True, exist_ok=True)
    failures = 0
    print("| input | file size | seconds | peak memory | errors | contents |")
    print("|---|---|---|---|---|---|")
    for i, (name, bound, data, extra) in enumerate(source()):
        if a.only and a.only not in name:
            continue
        if callable(data):
            data = data()
        path = folder / f"{prefix}-{i}.pdf"
        path.write_bytes(data)
        secs, rss, out = measure(path, extra)
        errors = len([x for x in out.get("issues", []) if x["severity"] == "error"]) if "issues" in out else out.get("error")
        contents = out.get("contents", "")
        ok = "issues" in out and secs <= bound and rss <= 1 << 30
        failures += not ok
        print(f"| {name} | {len(data) / MIB:.1f} MiB | {secs:.2f} | {rss / MIB:.0f} MiB | {errors} | {contents} |"
              + ("" if ok else " FAILED"), flush=True)
        if not a.keep:
            path.unlink()
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
