"""Builds small PDF files for the tests: pages with boxes, rotation and text in
Helvetica, an information dictionary and a nested outline."""


def _pdf_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def make_pdf(pages, info=None, outline=None):
    """pages: dicts with media (4 numbers), crop, rotate, text (list of (x, y, size, str)).
    outline: list of (title, children)."""
    objs = []

    def add(body):
        objs.append(body)
        return len(objs)

    font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    pages_num = len(objs) + 1
    objs.append(None)
    kids = []
    for p in pages:
        ops = []
        for x, y, size, s in p.get("text", []):
            ops.append(f"BT /F1 {size} Tf {x} {y} Td {_pdf_string(s)} Tj ET")
        data = "\n".join(ops).encode("latin-1")
        content = add(f"<< /Length {len(data)} >>\nstream\n".encode("latin-1") + data + b"\nendstream")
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
