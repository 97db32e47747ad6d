"""Builds small PDF files for the tests: pages with boxes, rotation and text in
Helvetica, an information dictionary, a nested outline, and a two-page form."""


def _pdf_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def make_pdf(pages, info=None, outline=None):
    """pages: dicts with media (4 numbers), crop, rotate, text (list of (x, y, size, str))
    or content (operators, Helvetica as /F1; pages with the same content share its
    stream). outline: list of (title, children)."""
    objs = []

    def add(body):
        objs.append(body)
        return len(objs)

    font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    pages_num = len(objs) + 1
    objs.append(None)
    kids = []
    shared = {}
    for p in pages:
        ops = []
        for x, y, size, s in p.get("text", []):
            ops.append(f"BT /F1 {size} Tf {x} {y} Td {_pdf_string(s)} Tj ET")
        data = p.get("content", "\n".join(ops)).encode("latin-1")
        if "content" in p and data in shared:
            content = shared[data]
        else:
            content = add(f"<< /Length {len(data)} >>\nstream\n".encode("latin-1") + data + b"\nendstream")
        if "content" in p:
            shared[data] = content
        entries = [f"/Type /Page /Parent {pages_num} 0 R",
                   "/MediaBox [{} {} {} {}]".format(*p.get("media", (0, 0, 612, 792))),
                   f"/Contents {content} 0 R", f"/Resources << /Font << /F1 {font} 0 R >> >>"]
        if "crop" in p:
            entries.append("/CropBox [{} {} {} {}]".format(*p["crop"]))
        if "rotate" in p:
            entries.append(f"/Rotate {p['rotate']}")
        kids.append(add("<< " + " ".join(entries) + " >>"))
    objs[pages_num - 1] = "<< /Type /Pages /Kids [{}] /Count {} >>".format(
        " ".join(f"{k} 0 R" for k in kids), len(kids))

    catalog_extra = ""
    if outline:
        root = add(None)

        def items(level, parent):
            nums = [add(None) for _ in level]
            for i, (title, children) in enumerate(level):
                d = [f"/Title {_pdf_string(title)}", f"/Parent {parent} 0 R"]
                if i > 0:
                    d.append(f"/Prev {nums[i - 1]} 0 R")
                if i + 1 < len(nums):
                    d.append(f"/Next {nums[i + 1]} 0 R")
                if children:
                    first, last = items(children, nums[i])
                    d.append(f"/First {first} 0 R /Last {last} 0 R /Count {len(children)}")
                objs[nums[i] - 1] = "<< " + " ".join(d) + " >>"
            return nums[0], nums[-1]

        first, last = items(outline, root)
        objs[root - 1] = f"<< /Type /Outlines /First {first} 0 R /Last {last} 0 R >>"
        catalog_extra = f" /Outlines {root} 0 R"
    catalog = add(f"<< /Type /Catalog /Pages {pages_num} 0 R{catalog_extra} >>")
    info_ref = ""
    if info:
        info_ref = " /Info {} 0 R".format(add("<< " + " ".join(
            f"/{k} {_pdf_string(v)}" for k, v in info.items()) + " >>"))

    return write_pdf(objs, catalog, info_ref)


def write_pdf(objs, root=1, trailer_extra=""):
    """Object bodies (str or bytes) numbered from 1, with a computed xref table."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        if isinstance(body, str):
            body = body.encode("latin-1")
        out += f"{i} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objs) + 1}\n0000000000 65535 f \n".encode()
    for off in offsets:
        out += f"{off:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objs) + 1} /Root {root} 0 R{trailer_extra} >>\n".encode()
    out += f"startxref\n{xref}\n%%EOF\n".encode()
    return bytes(out)


def _stream(data, extra=""):
    return f"<< /Length {len(data)}{extra} >>\nstream\n{data}\nendstream"


def form_pdf(tag, font, need_appearances=False, outline=False):
    """Two pages; a text field `name`, a check box `agree`, a radio group
    `choice` and a field `address` with kids `street` and `city`, all on page
    1; the form's /DR names its font /Helv (Helvetica or Courier, by `font`)
    and the text field's appearance takes /Helv from there. Named
    destinations `first` and `second` lead to pages 1 and 2, which a link on
    page 1 uses (by string, in a GoTo action) and a second link (by name, in
    /Dest). With `outline`, one outline item leads to `second`."""
    objs = {}
    objs[1] = ("<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R /Names << /Dests 20 0 R >>"
               " /Dests 21 0 R" + (" /Outlines 30 0 R" if outline else "") + " >>")
    objs[2] = "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>"
    objs[3] = ("<< /Fields [6 0 R 7 0 R 8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g)"
               " /DR << /Font << /Helv 10 0 R >> >>"
               + (" /NeedAppearances true" if need_appearances else "") + " >>")
    widget = "/Type /Annot /Subtype /Widget /P 4 0 R"
    objs[4] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 22 0 R"
               " /Resources << /Font << /F1 10 0 R >> >>"
               " /Annots [6 0 R 7 0 R 14 0 R 15 0 R 18 0 R 19 0 R 23 0 R 24 0 R] >>")
    objs[5] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 25 0 R"
               " /Resources << /Font << /F1 10 0 R >> >> >>")
    objs[6] = (f"<< {widget} /FT /Tx /T (name) /V ({tag} name) /DA (/Helv 12 Tf 0 g)"
               " /Rect [20 350 200 370] /AP << /N 11 0 R >> >>")
    objs[7] = (f"<< {widget} /FT /Btn /T (agree) /V /Off /AS /Off /Rect [20 320 34 334]"
               " /AP << /N << /Yes 12 0 R /Off 13 0 R >> >> >>")
    objs[8] = "<< /FT /Btn /Ff 49152 /T (choice) /V /Off /Kids [14 0 R 15 0 R] >>"
    objs[9] = "<< /T (address) /Kids [18 0 R 19 0 R] >>"
    objs[10] = f"<< /Type /Font /Subtype /Type1 /BaseFont /{font} >>"
    objs[11] = _stream(f"/Tx BMC BT /Helv 12 Tf 2 5 Td ({tag} name) Tj ET EMC",
                      " /Type /XObject /Subtype /Form /BBox [0 0 180 20]")
    box = " /Type /XObject /Subtype /Form /BBox [0 0 14 14]"
    objs[12] = _stream("0 0 1 rg 2 2 10 10 re f", box)
    objs[13] = _stream("", box)
    for n, state, x in ((14, "a", 20), (15, "b", 40)):
        objs[n] = (f"<< {widget} /Parent 8 0 R /AS /Off /Rect [{x} 290 {x + 14} 304]"
                   f" /AP << /N << /{state} 16 0 R /Off 13 0 R >> >> >>")
    objs[16] = _stream("0 g 7 7 4 0 360 re f", box)
    for n, part, y in ((18, "street", 250), (19, "city", 220)):
        objs[n] = (f"<< {widget} /Parent 9 0 R /FT /Tx /T ({part}) /V ({tag} {part})"
                   f" /Rect [20 {y} 200 {y + 20}] >>")
    objs[20] = "<< /Names [(first) [4 0 R /Fit] (second) [5 0 R /Fit]] >>"
    objs[21] = "<< /second [5 0 R /XYZ 0 400 0] >>"
    objs[22] = _stream(f"BT /F1 12 Tf 220 350 Td ({tag} page 1) Tj ET")
    objs[23] = ("<< /Type /Annot /Subtype /Link /Rect [220 100 380 130] /Border [0 0 0]"
                " /A << /S /GoTo /D (second) >> >>")
    objs[24] = "<< /Type /Annot /Subtype /Link /Rect [220 60 380 90] /Border [0 0 0] /Dest /second >>"
    objs[25] = _stream(f"BT /F1 12 Tf 220 350 Td ({tag} page 2) Tj ET")
    if outline:
        objs[30] = "<< /Type /Outlines /First 31 0 R /Last 31 0 R /Count 1 >>"
        objs[31] = "<< /Title (To page 2) /Parent 30 0 R /Dest (second) >>"
    bodies = [objs.get(i, "null") for i in range(1, max(objs) + 1)]
    return write_pdf(bodies, 1)


def truetype_program(names, cmap, mac=None, post_names=True):
    """A TrueType program built with fontTools (the test skips without it):
    glyphs `names` (.notdef first), 500 units wide, a triangle each but
    "space"; `cmap` maps code points to names in its Unicode cmaps (none
    when empty) and `mac` one-byte codes in a (1,0) cmap; without
    `post_names` no glyph is named."""
    import io

    import pytest
    fb = pytest.importorskip("fontTools.fontBuilder")
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_6

    builder = fb.FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap(cmap)
    glyphs = {}
    for n in names:
        pen = TTGlyphPen(None)
        if n != "space":
            pen.moveTo((0, 0)), pen.lineTo((0, 500)), pen.lineTo((400, 0)), pen.closePath()
        glyphs[n] = pen.glyph()
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({n: (500, 0) for n in names})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "X", "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost(keepGlyphNames=post_names)
    if not cmap:
        builder.font["cmap"].tables = []
    if mac:
        table = cmap_format_6(6)
        table.platformID, table.platEncID, table.language, table.cmap = 1, 0, 0, mac
        builder.font["cmap"].tables.append(table)
    out = io.BytesIO()
    builder.save(out)
    return out.getvalue()
