"""A short tour of tarnwick: open a PDF, read it, render its first page."""

import os
import pathlib
import tempfile

import tarnwick

ROOT = pathlib.Path(__file__).resolve().parents[1]
SAMPLE = ROOT.parent / "shared" / "corpus" / "samples" / "014-outlines" / "mistitled_outlines_example.pdf"


def small_pdf():
    """A one-page PDF with a title, a bookmark and a line of text."""
    text = b"BT /F1 24 Tf 72 700 Td (Hello from tarnwick) Tj ET"
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
        b"<< /Title (Greeting) /Parent 6 0 R >>",
        b"<< /Title (Demo document) /Author (tarnwick) >>",
    ]
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 8 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objs) + 1, xref)
    return bytes(out)


def show_outline(marks, depth=0):
    for mark in marks:
        print("  " * (depth + 1) + mark.title)
        show_outline(mark.children, depth + 1)


source = str(SAMPLE) if SAMPLE.is_file() else small_pdf()
print("opening", SAMPLE if SAMPLE.is_file() else "a small PDF built by the demo")

with tarnwick.Document(source) as doc:
    print("pages:", doc.page_count)
    info = doc.metadata
    print("title:", info.title, "| author:", info.author, "| producer:", info.producer)
    print("outline:")
    show_outline(doc.bookmarks)
    page = doc[0]
    print("first page:", page)
    print(page.extract_text()[:400])
    image = page.render(dpi=100)
    out = os.path.join(tempfile.gettempdir(), "tarnwick-demo-page1.png")
    image.save(out)
    print(f"rendered {image.width}x{image.height} pixels to {out}")
