"""Images, soft masks, groups and blend modes against pdftoppm and PyMuPDF.

Writes small test files (hand-written image rows and soft-mask dictionaries;
blend modes, masks and groups drawn with python3-cairo), renders each page with
tarnwick (build/bench/render_page_ppm), pdftoppm and PyMuPDF at 72 dpi, and
prints per page the fraction of pixels differing by more than 32 in a channel:
tarnwick against each peer, and the peers against each other.

    /usr/bin/python3 bench/render/image_transparency_compare.py [--keep DIR]
"""

import argparse
import math
import os
import pathlib
import subprocess
import sys
import tempfile
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
TOOL = ROOT / "build" / "bench" / "render_page_ppm"
sys.path.insert(0, str(ROOT / "bench"))
import common  # noqa: E402
from render_fidelity import differ  # noqa: E402


def pdf(objects, pages):
    """A file from object bodies (bytes), 1-based; `pages` are
    the page object numbers (object 1 is the catalog, 2 the page tree)."""
    kids = " ".join(f"{p} 0 R" for p in pages)
    objects = [b"<</Type/Catalog/Pages 2 0 R>>",
               f"<</Type/Pages/Kids[{kids}]/Count {len(pages)}>>".encode()] + objects
    return common.classic_pdf(objects)


def stream(dict_text, data, compress=True):
    if compress:
        data = zlib.compress(data)
        dict_text = dict_text + "/Filter/FlateDecode"
    return f"<<{dict_text}/Length {len(data)}>>\nstream\n".encode() + data + b"\nendstream"


def pack(samples, bpc, width):
    """Rows of integer samples packed MSB first, rows on whole bytes."""
    out = bytearray()
    for row in samples:
        if bpc == 16:
            for v in row:
                out += int(v).to_bytes(2, "big")
            continue
        acc, n = 0, 0
        for v in row:
            acc = (acc << bpc) | int(v)
            n += bpc
            while n >= 8:
                out.append((acc >> (n - 8)) & 0xFF)
                n -= 8
        if n:
            out.append((acc << (8 - n)) & 0xFF)
    return bytes(out)


def image_rows_file():
    """One page: gray at 1/2/4/8/16 bits, RGB, stencils (solid and pattern),
    explicit and colour-key masks, an SMask of another size, a checkerboard
    reduced and one enlarged."""
    objs = []  # from object 3 on

    def add(body):
        objs.append(body)
        return len(objs) + 2

    xobjects, content = {}, []

    def place(name, x, y, w, h):
        content.append(f"q {w} 0 0 {h} {x} {y} cm /{name} Do Q")

    size = 32
    for i, bpc in enumerate([1, 2, 4, 8, 16]):
        top = (1 << bpc) - 1
        rows = [[round(top * ((x + y) % size) / (size - 1)) for x in range(size)] for y in range(size)]
        n = add(stream(f"/Type/XObject/Subtype/Image/Width {size}/Height {size}/ColorSpace/DeviceGray"
                       f"/BitsPerComponent {bpc}", pack(rows, bpc, size)))
        xobjects[f"G{bpc}"] = n
        place(f"G{bpc}", 20 + i * 110, 680, 90, 90)
    rgb = bytes(v for y in range(size) for x in range(size) for v in (x * 8, y * 8, 128))
    xobjects["RGB"] = add(stream(f"/Type/XObject/Subtype/Image/Width {size}/Height {size}"
                                 "/ColorSpace/DeviceRGB/BitsPerComponent 8", rgb))
    place("RGB", 20, 560, 90, 90)
    # Stencil: a ring, filled red, then filled with an axial shading pattern.
    ring = [[1 if 8 <= math.hypot(x - 15.5, y - 15.5) <= 14 else 0 for x in range(size)] for y in range(size)]
    stencil = add(stream(f"/Type/XObject/Subtype/Image/Width {size}/Height {size}/ImageMask true"
                         "/Decode[1 0]", pack(ring, 1, size)))
    xobjects["ST"] = stencil
    content.append("q 1 0 0 rg 90 0 0 90 130 560 cm /ST Do Q")
    shading = add(b"<</ShadingType 2/ColorSpace/DeviceRGB/Coords[240 0 330 0]"
                  b"/Function<</FunctionType 2/Domain[0 1]/C0[0 0 1]/C1[1 1 0]/N 1>>/Extend[true true]>>")
    pattern = add(f"<</Type/Pattern/PatternType 2/Shading {shading} 0 R>>".encode())
    content.append("q /Pattern cs /P0 scn 90 0 0 90 240 560 cm /ST Do Q")
    # Explicit mask (a stencil of another size) and a colour-key mask.
    small_ring = [[1 if 4 <= math.hypot(x - 7.5, y - 7.5) <= 7 else 0 for x in range(16)] for y in range(16)]
    mask = add(stream("/Type/XObject/Subtype/Image/Width 16/Height 16/ImageMask true",
                      pack(small_ring, 1, 16)))
    xobjects["EM"] = add(stream(f"/Type/XObject/Subtype/Image/Width {size}/Height {size}"
                                f"/ColorSpace/DeviceRGB/BitsPerComponent 8/Mask {mask} 0 R", rgb))
    place("EM", 350, 560, 90, 90)
    xobjects["CK"] = add(stream(f"/Type/XObject/Subtype/Image/Width {size}/Height {size}"
                                "/ColorSpace/DeviceRGB/BitsPerComponent 8/Mask[0 120 0 255 0 255]", rgb))
    place("CK", 460, 560, 90, 90)
    # SMask of a quarter the size: a radial fade.
    fade = bytes(max(0, 255 - int(math.hypot(x - 7.5, y - 7.5) * 32)) for y in range(16) for x in range(16))
    smask = add(stream("/Type/XObject/Subtype/Image/Width 16/Height 16/ColorSpace/DeviceGray"
                       "/BitsPerComponent 8", fade))
    xobjects["SM"] = add(stream(f"/Type/XObject/Subtype/Image/Width {size}/Height {size}"
                                f"/ColorSpace/DeviceRGB/BitsPerComponent 8/SMask {smask} 0 R", rgb))
    place("SM", 20, 440, 90, 90)
    # A 1-pixel checkerboard reduced 4 times, and a small one enlarged.
    checker = bytes(255 if (x + y) % 2 else 0 for y in range(256) for x in range(256))
    xobjects["CB"] = add(stream("/Type/XObject/Subtype/Image/Width 256/Height 256/ColorSpace/DeviceGray"
                                "/BitsPerComponent 8", checker))
    place("CB", 130, 440, 64, 64)
    small = bytes(255 if (x // 2 + y // 2) % 2 else 0 for y in range(8) for x in range(8))
    xobjects["CS"] = add(stream("/Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceGray"
                                "/BitsPerComponent 8", small))
    place("CS", 240, 300, 200, 200)
    xo = "".join(f"/{k} {v} 0 R" for k, v in xobjects.items())
    body = "\n".join(content).encode()
    contents = add(stream("", body))
    page = add(f"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents {contents} 0 R"
               f"/Resources<</XObject<<{xo}>>/Pattern<</P0 {pattern} 0 R>>>>>>".encode())
    return pdf(objs, [page])


def soft_mask_file():
    """Pages with ExtGState soft masks: luminosity on black, luminosity with a
    white backdrop, alpha, an inverting transfer function; and a knockout
    and an isolated group."""
    objs = []

    def add(body):
        objs.append(body)
        return len(objs) + 2

    group = "/Group<</S/Transparency/CS/DeviceRGB>>"
    # The mask's group: a white disc at 40 % gray, over the left half.
    mask_form = add(stream(f"/Type/XObject/Subtype/Form/BBox[0 0 612 792]{group}",
                           b"1 g 150 400 m 150 510 240 600 350 600 c 460 600 550 510 550 400 c "
                           b"550 290 460 200 350 200 c 240 200 150 290 150 400 c f "
                           b"0.4 g 50 50 200 150 re f"))
    alpha_form = add(stream(f"/Type/XObject/Subtype/Form/BBox[0 0 612 792]{group}"
                            "/Resources<</ExtGState<</H<</ca 0.5>>>>>>",
                            b"/H gs 0 g 100 100 400 600 re f"))
    invert = "<</FunctionType 2/Domain[0 1]/C0[1]/C1[0]/N 1>>"
    variants = [f"/S/Luminosity/G {mask_form} 0 R",
                f"/S/Luminosity/G {mask_form} 0 R/BC[1 1 1]",
                f"/S/Alpha/G {alpha_form} 0 R",
                f"/S/Luminosity/G {mask_form} 0 R/TR {invert}"]
    pages = []
    for v in variants:
        body = (b"0 0 1 rg 0 0 612 792 re f /M gs 1 0 0 rg 0 0 612 792 re f "
                b"0 g 300 0 m 312 792 l 324 0 l f")
        contents = add(stream("", body))
        pages.append(add(f"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents {contents} 0 R"
                         f"/Resources<</ExtGState<</M<</SMask<<{v}>>>>>>>>>>".encode()))
    # Knockout and isolated groups: two overlapping discs at half opacity in
    # a group form with K (and I) set, over a striped backdrop.
    for flags in ["/K true", "/I true", "/I true/K true"]:
        discs = (b"/H gs 1 0 0 rg 150 300 m 150 410 240 500 350 500 c 460 500 550 410 550 300 c "
                 b"550 190 460 100 350 100 c 240 100 150 190 150 300 c f "
                 b"0 0 1 rg 50 400 m 50 510 140 600 250 600 c 360 600 450 510 450 400 c "
                 b"450 290 360 200 250 200 c 140 200 50 290 50 400 c f")
        form = add(stream(f"/Type/XObject/Subtype/Form/BBox[0 0 612 792]"
                          f"/Group<</S/Transparency{flags}>>"
                          "/Resources<</ExtGState<</H<</ca 0.5/BM/Multiply>>>>>>", discs))
        body = b"0 1 0 rg 0 0 306 792 re f 1 1 0 rg 306 0 306 792 re f /F Do"
        contents = add(stream("", body))
        pages.append(add(f"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents {contents} 0 R"
                         f"/Resources<</XObject<</F {form} 0 R>>>>>>".encode()))
    return pdf(objs, pages)


def cairo_file(path):
    """Blend modes, masks and groups drawn with python3-cairo."""
    import cairo
    s = cairo.PDFSurface(str(path), 612, 792)
    cr = cairo.Context(s)
    ops = [cairo.OPERATOR_OVER, cairo.OPERATOR_MULTIPLY, cairo.OPERATOR_SCREEN, cairo.OPERATOR_OVERLAY,
           cairo.OPERATOR_DARKEN, cairo.OPERATOR_LIGHTEN, cairo.OPERATOR_COLOR_DODGE,
           cairo.OPERATOR_COLOR_BURN, cairo.OPERATOR_HARD_LIGHT, cairo.OPERATOR_SOFT_LIGHT,
           cairo.OPERATOR_DIFFERENCE, cairo.OPERATOR_EXCLUSION, cairo.OPERATOR_HSL_HUE,
           cairo.OPERATOR_HSL_SATURATION, cairo.OPERATOR_HSL_COLOR, cairo.OPERATOR_HSL_LUMINOSITY]
    # Page 1: the 16 blend modes, a disc over three stripes each.
    for i, op in enumerate(ops):
        x, y = 20 + (i % 4) * 148, 20 + (i // 4) * 190
        for j, c in enumerate([(0.9, 0.2, 0.1), (0.1, 0.7, 0.3), (0.2, 0.3, 0.9)]):
            cr.set_source_rgb(*c)
            cr.rectangle(x, y + j * 50, 130, 50)
            cr.fill()
        cr.set_operator(op)
        cr.set_source_rgba(0.8, 0.6, 0.2, 0.9)
        cr.arc(x + 65, y + 75, 60, 0, 2 * math.pi)
        cr.fill()
        cr.set_operator(cairo.OPERATOR_OVER)
    cr.show_page()
    # Page 2: a gradient mask, a group at 40 % and a masked group.
    cr.set_source_rgb(0.2, 0.5, 0.9)
    grad = cairo.LinearGradient(0, 0, 612, 0)
    grad.add_color_stop_rgba(0, 0, 0, 0, 1)
    grad.add_color_stop_rgba(1, 0, 0, 0, 0)
    cr.rectangle(0, 0, 612, 260)
    cr.clip()
    cr.mask(grad)
    cr.reset_clip()
    cr.push_group()
    cr.set_source_rgb(1, 0, 0)
    cr.rectangle(50, 300, 300, 150)
    cr.fill()
    cr.set_source_rgb(0, 0.6, 0)
    cr.rectangle(200, 350, 300, 150)
    cr.fill()
    cr.pop_group_to_source()
    cr.paint_with_alpha(0.4)
    cr.push_group()
    cr.set_source_rgb(0.5, 0, 0.5)
    cr.rectangle(50, 540, 500, 200)
    cr.fill()
    cr.pop_group_to_source()
    radial = cairo.RadialGradient(300, 640, 10, 300, 640, 200)
    radial.add_color_stop_rgba(0, 0, 0, 0, 1)
    radial.add_color_stop_rgba(1, 0, 0, 0, 0)
    cr.mask(radial)
    cr.show_page()
    # Page 3: an image with alpha, reduced and enlarged.
    img = cairo.ImageSurface(cairo.FORMAT_ARGB32, 64, 64)
    ic = cairo.Context(img)
    ic.set_source_rgba(0.9, 0.3, 0.1, 0.8)
    ic.arc(32, 32, 28, 0, 2 * math.pi)
    ic.fill()
    for scale, (x, y) in [(0.5, (40, 40)), (4.0, (200, 300))]:
        cr.save()
        cr.translate(x, y)
        cr.scale(scale, scale)
        cr.set_source_surface(img, 0, 0)
        cr.paint()
        cr.restore()
    cr.show_page()
    s.finish()


def render_all(path, pages, tmp):
    stem = os.path.join(tmp, path.stem)
    subprocess.run([str(TOOL), str(path), "72", stem + "-tw"], capture_output=True, timeout=120)
    import fitz
    doc = fitz.open(str(path))
    rows = []
    for p in range(1, pages + 1):
        subprocess.run(["pdftoppm", "-r", "72", "-f", str(p), "-l", str(p), "-singlefile", str(path),
                        stem + "-pp"], capture_output=True, timeout=60)
        doc[p - 1].get_pixmap(dpi=72, alpha=False).save(stem + "-mu.ppm")
        tw = common.read_ppm(f"{stem}-tw-{p}.ppm") if os.path.exists(f"{stem}-tw-{p}.ppm") else None
        pp, mu = common.read_ppm(stem + "-pp.ppm"), common.read_ppm(stem + "-mu.ppm")
        rows.append((path.name, p, differ(tw, pp), differ(tw, mu), differ(pp, mu)))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--keep")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(args.keep or tmp)
        out.mkdir(parents=True, exist_ok=True)
        files = [(out / "image_rows.pdf", 1), (out / "soft_masks_groups.pdf", 7)]
        files[0][0].write_bytes(image_rows_file())
        files[1][0].write_bytes(soft_mask_file())
        try:
            cairo_file(out / "cairo_transparency.pdf")
            files.append((out / "cairo_transparency.pdf", 3))
        except ImportError:
            print("python3-cairo not installed: its file is left out")
        fmt = lambda v: "-" if v is None else f"{100 * v:.2f}%"  # noqa: E731
        print("| file | page | vs pdftoppm | vs PyMuPDF | pdftoppm vs PyMuPDF | within spread + 1 |")
        print("|---|---|---|---|---|---|")
        for path, pages in files:
            for name, p, a, b, c in render_all(path, pages, str(out)):
                ok = "" if None in (a, b, c) else ("yes" if min(a, b) <= c + 0.01 else "no")
                print(f"| {name} | {p} | {fmt(a)} | {fmt(b)} | {fmt(c)} | {ok} |")


if __name__ == "__main__":
    main()
