#!/usr/bin/env python3
"""Time and peak memory of rendering and extracting hostile one-page bombs.

Hostile inputs that declare or expand to far more than they hold: each is
built here as a one-page PDF, rendered at 150 dpi and its text extracted
through the Python module in a child process, whose CPU time, peak RSS and
outcome are printed. Every case should end in about a second and well under
1 GiB, with an error or a page drawn without the offending content.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/memory/bombs.py [--keep DIR] [--only NAME]
"""

import argparse
import pathlib
import signal
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

TIMEOUT = 120.0


stream = common.stream_object


def one_page(content, resources=b"<< >>", extra=()):
    """Catalog, pages, page and content as objects 1-4; `extra` from 5 on."""
    return common.classic_pdf([b"<< /Type /Catalog /Pages 2 0 R >>",
                               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources %s "
                               b"/Contents 4 0 R >>" % resources,
                               content, *extra])


def deflate_zeros(size):
    z = zlib.compressobj(9)
    chunk = bytes(1 << 20)
    parts = [z.compress(chunk) for _ in range(size >> 20)]
    parts.append(z.flush())
    return b"".join(parts)


def image_page(entries, data):
    return one_page(stream(b"", b"q 200 0 0 200 0 0 cm /Im Do Q BT /F1 12 Tf 10 10 Td (x) Tj ET"),
                    b"<< /XObject << /Im 5 0 R >> /Font << /F1 6 0 R >> >>",
                    [stream(b"/Type /XObject /Subtype /Image " + entries, data),
                     b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"])


def flate_content():
    return one_page(stream(b"/Filter /FlateDecode", deflate_zeros(1 << 30)))


def flate_image():
    # 2^28 pixels, the most an image may have, of 4 bytes each; zeros are white in CMYK.
    return image_page(b"/Width 16384 /Height 16384 /ColorSpace /DeviceCMYK "
                      b"/BitsPerComponent 8 /Decode [1 0 1 0 1 0 1 0] /Filter /FlateDecode",
                      deflate_zeros(1 << 30))


def one_bit_image(stencil):
    # 2^28 one-bit pixels: 32 MiB of data, under every decode cap.
    kind = b"/ImageMask true" if stencil else b"/ColorSpace /DeviceGray /BitsPerComponent 1"
    return image_page(b"/Width 16384 /Height 16384 " + kind + b" /Filter /FlateDecode",
                      deflate_zeros(1 << 25))


def jbig2_segment(number, kind, data, page=1):
    return struct.pack(">IBBBI", number, kind, 0, page, len(data)) + data


def jbig2_page():
    side = 1 << 31
    info = struct.pack(">IIIIBH", side, side, 0, 0, 0, 0)
    # A 1 x 1 generic region, template 0 with the nominal AT pixels.
    region = struct.pack(">IIIIB", 1, 1, 0, 0, 0) + bytes([0, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE,
                                                            0xFE, 0xFE]) + b"\x00\x00\xff\xac"
    data = (jbig2_segment(0, 48, info) + jbig2_segment(1, 38, region)
            + jbig2_segment(2, 49, b""))
    return image_page(b"/Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                      b"/Filter /JBIG2Decode", data)


def jpx_tiles():
    # 255 x 257 = 65535 tiles of 16384 x 16384 (2^28) pixels, one grey component.
    tile, across, down = 1 << 14, 255, 257
    siz = struct.pack(">HHIIIIIIIIH", 41, 0, across * tile, down * tile, 0, 0, tile, tile,
                      0, 0, 1) + bytes([7, 1, 1])
    cod = struct.pack(">HBBHBBBBBB", 12, 0, 0, 1, 0, 5, 4, 4, 0, 1)
    qcd = struct.pack(">HB", 19, 0x40) + bytes([0x40] * 16)
    sot = struct.pack(">HHIBB", 10, 0, 14, 0, 1)
    code = (b"\xff\x4f\xff\x51" + siz + b"\xff\x52" + cod + b"\xff\x5c" + qcd
            + b"\xff\x90" + sot + b"\xff\x93" + b"\xff\xd9")
    return image_page(b"/Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 "
                      b"/Filter /JPXDecode" % (across * tile, down * tile), code)


def many_operators():
    body = b"0 0 1 1 re f\n" * 5_000_000  # 10^7 operators
    return one_page(stream(b"/Filter /FlateDecode", zlib.compress(body, 9)))


def form_tree(depth, calls):
    """A chain of `depth` forms, each drawing a square and its child `calls` times."""
    first = 5
    forms = []
    for i in range(depth):
        child = first + i + 1
        if i + 1 < depth:
            res = b"<< /XObject << /X %d 0 R >> >>" % child
            body = b"0 0 1 1 re f " + b"/X Do " * calls
        else:
            res, body = b"<< >>", b"0 0 1 1 re f"
        forms.append(stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                            b"/Resources " + res, body))
    return one_page(stream(b"", b"/X Do"), b"<< /XObject << /X 5 0 R >> >>", forms)


CASES = [
    ("flate-content", "1 GiB Flate bomb as page content", flate_content),
    ("flate-image", "1 GiB Flate bomb as a 16384 x 16384 CMYK image", flate_image),
    ("one-bit-image", "16384 x 16384 one-bit grey image (32 MiB inflated)",
     lambda: one_bit_image(False)),
    ("stencil", "16384 x 16384 stencil mask (32 MiB inflated)", lambda: one_bit_image(True)),
    ("jbig2-page", "JBIG2 page of 2^31 x 2^31 pixels", jbig2_page),
    ("jpx-tiles", "JPX image of 65535 tiles of 2^28 pixels", jpx_tiles),
    ("operators", "content stream of 10^7 operators", many_operators),
    ("form-chain", "form chain 10^4 deep", lambda: form_tree(10_000, 1)),
    ("form-tree", "forms 10^4 deep, each drawing its child twice", lambda: form_tree(10_000, 2)),
]


def child(path):
    import tarnwick
    results = []
    try:
        doc = tarnwick.Document(path)
        page = doc[0]
    except Exception as e:
        print(f"open: {type(e).__name__}: {e}"[:160])
        return
    try:
        image = page.render(dpi=150.0)
        px = image.pixels
        ink = sum(1 for i in range(0, len(px), 4 * 97) if px[i] < 128)
        results.append(f"render {image.width}x{image.height} ink~{ink}")
    except Exception as e:
        results.append(f"render: {type(e).__name__}: {e}")
    try:
        text = page.extract_text()
        results.append(f"text {len(text)} chars")
    except Exception as e:
        results.append(f"text: {type(e).__name__}: {e}")
    print("; ".join(results)[:200])


def run(path):
    return common.measured_child([sys.executable, __file__, "--child", str(path)], TIMEOUT)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--child")
    ap.add_argument("--keep")
    ap.add_argument("--only")
    args = ap.parse_args()
    if args.child:
        child(args.child)
        return 0
    folder = pathlib.Path(args.keep or tempfile.mkdtemp(prefix="tarnwick-bombs-"))
    folder.mkdir(parents=True, exist_ok=True)
    print(f"| case | input | CPU s | wall s | peak RSS MiB | result |")
    print(f"|---|---|---|---|---|---|")
    for name, what, make in CASES:
        if args.only and args.only != name:
            continue
        path = folder / f"{name}.pdf"
        if not path.exists():
            path.write_bytes(make())
        wall, cpu, rss, out = run(path)
        print(f"| {what} | {path.stat().st_size // 1024} KiB | {cpu:.2f} | {wall:.2f} | "
              f"{rss / 1024:.0f} | {out} |", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
