"""Enlarged images and non-isolated groups against pdftoppm and mutool.

Writes one small page per case: a 4 x 4 RGB image, a 1-bit image and an 8 x 8
inline stencil enlarged, each without and with /Interpolate true (inline /I),
and an image enlarged 1.5 times without it;
a group drawn with /BM /Screen over a light square, plain, at opacity 0.9,
under a luminosity mask, and painted with /BM /Multiply (plain and at 0.9),
each with the group's /I absent and true. Renders
every page with tarnwick (build/bench/render_page_ppm, or TARNWICK_RENDER_TOOL),
pdftoppm and mutool at 72 dpi and prints the fraction of pixels differing by
more than 32 in a channel: tarnwick against each peer, and the peers against
each other.

    /usr/bin/python3 bench/render/interpolate_groups_compare.py [--keep DIR]
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
TOOL = pathlib.Path(os.environ.get("TARNWICK_RENDER_TOOL", ROOT / "build" / "bench" / "render_page_ppm"))
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "bench" / "render"))
import common  # noqa: E402
from image_transparency_compare import pack, pdf, stream  # noqa: E402
from render_fidelity import differ  # noqa: E402

SIDE = 144  # points a page side


def fixtures():
    """The file and one label a page."""
    objs, pages, labels = [], [], []

    def add(body):
        objs.append(body)
        return len(objs) + 2

    def page(body, resources, label):
        contents = add(stream("", body.encode()))
        pages.append(add(f"<</Type/Page/Parent 2 0 R/MediaBox[0 0 {SIDE} {SIDE}]/Contents {contents} 0 R"
                         f"/Resources<<{resources}>>>>".encode()))
        labels.append(label)

    rgb = bytes(v for y in range(4) for x in range(4)
                for v in ((x * 85, y * 85, 255 - x * 40) if (x + y) % 2 else (250, 240, 30)))
    bits = pack([[(x * 3 + y * 5) % 7 < 3 for x in range(24)] for y in range(24)], 1, 24)
    code = [0xFE, 0x82, 0xBA, 0xBA, 0xBA, 0x82, 0xFE, 0x00]  # a finder pattern
    hexcode = "".join(f"{b:02X}" for b in code)
    for smooth in (False, True):
        flag = "/Interpolate true" if smooth else ""
        tag = "Interpolate true" if smooth else "no Interpolate"
        x = add(stream(f"/Type/XObject/Subtype/Image/Width 4/Height 4/ColorSpace/DeviceRGB"
                       f"/BitsPerComponent 8{flag}", rgb))
        page("q 128 0 0 128 8 8 cm /Im Do Q", f"/XObject<</Im {x} 0 R>>", f"4 x 4 RGB, {tag}")
        x = add(stream(f"/Type/XObject/Subtype/Image/Width 24/Height 24/ColorSpace/DeviceGray"
                       f"/BitsPerComponent 1{flag}", bits))
        page("q 120 0 0 120 12 12 cm /Im Do Q", f"/XObject<</Im {x} 0 R>>", f"1-bit 24 x 24 at 5x, {tag}")
        inline = "/I true" if smooth else ""
        page(f"q 0 0.3 0.6 rg 128 0 0 128 8 8 cm BI /W 8 /H 8 /IM true{inline} /F /AHx ID {hexcode}> EI Q",
             "", f"8 x 8 inline stencil, {tag}")

    # Slightly enlarged: smoothed without /Interpolate too, as the peers draw it.
    ramp = bytes(v for y in range(64) for x in range(64) for v in ((x * 37) % 256, (y * 53) % 256, 128))
    x = add(stream("/Type/XObject/Subtype/Image/Width 64/Height 64/ColorSpace/DeviceRGB/BitsPerComponent 8",
                   ramp))
    page("q 96 0 0 96 24 24 cm /Im Do Q", f"/XObject<</Im {x} 0 R>>", "64 x 64 RGB at 1.5x, no Interpolate")

    # The group paints a dark disc in Screen over a light square: blended with
    # the square it only lightens it.
    disc = ("/S gs 0.1 0.1 0.5 rg 72 24 m 98.5 24 120 45.5 120 72 c 120 98.5 98.5 120 72 120 c "
            "45.5 120 24 98.5 24 72 c 24 45.5 45.5 24 72 24 c f")
    mask_group = add(stream(f"/Type/XObject/Subtype/Form/BBox[0 0 {SIDE} {SIDE}]"
                            "/Group<</S/Transparency/CS/DeviceRGB>>", b"1 g 0 0 72 144 re f 0.5 g 72 0 72 144 re f"))
    states = (f"/ExtGState<</S<</BM/Screen>>/A<</ca 0.9>>/X<</BM/Multiply>>"
              f"/M<</SMask<</S/Luminosity/G {mask_group} 0 R>>>>>>")
    for isolated in (False, True):
        flag = "/I true" if isolated else ""
        form = add(stream(f"/Type/XObject/Subtype/Form/BBox[0 0 {SIDE} {SIDE}]"
                          f"/Group<</S/Transparency{flag}>>/Resources<<{states}>>", disc.encode()))
        resources = f"/XObject<</G {form} 0 R>>{states}"
        square = "0.95 0.9 0.6 rg 16 16 112 112 re f "
        tag = "I true" if isolated else "I absent"
        for how, gs in (("plain", ""), ("opacity 0.9", "/A gs "), ("luminosity mask", "/M gs "),
                        ("painted in Multiply", "/X gs "), ("painted in Multiply at 0.9", "/X gs /A gs ")):
            page(f"{square}q {gs}/G Do Q", resources, f"Screen group {how}, {tag}")
    return pdf(objs, pages), labels


def render(path, pages, tmp):
    stem = os.path.join(tmp, path.stem)
    subprocess.run([str(TOOL), str(path), "72", stem + "-tw"], capture_output=True, timeout=120)
    rows = []
    for p in range(1, pages + 1):
        subprocess.run(["pdftoppm", "-r", "72", "-f", str(p), "-l", str(p), "-singlefile", str(path),
                        stem + "-pp"], capture_output=True, timeout=60)
        subprocess.run(["mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-o", stem + "-mu.ppm", str(path),
                        str(p)], capture_output=True, timeout=60)
        tw = common.read_ppm(f"{stem}-tw-{p}.ppm") if os.path.exists(f"{stem}-tw-{p}.ppm") else None
        pp, mu = common.read_ppm(stem + "-pp.ppm"), common.read_ppm(stem + "-mu.ppm")
        rows.append((differ(tw, pp), differ(tw, mu), differ(pp, mu)))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--keep")
    args = ap.parse_args()
    if not shutil.which("pdftoppm") or not shutil.which("mutool"):
        print("pdftoppm or mutool missing: skipped")
        return
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(args.keep or tmp)
        out.mkdir(parents=True, exist_ok=True)
        data, labels = fixtures()
        path = out / "interpolate_groups.pdf"
        path.write_bytes(data)
        fmt = lambda v: "-" if v is None else f"{100 * v:.2f}%"  # noqa: E731
        print("| page | case | vs pdftoppm | vs mutool | pdftoppm vs mutool | within spread + 1 |")
        print("|---|---|---|---|---|---|")
        for p, (label, (a, b, c)) in enumerate(zip(labels, render(path, len(labels), str(out))), 1):
            ok = "" if None in (a, b, c) else ("yes" if min(a, b) <= c + 0.01 else "no")
            print(f"| {p} | {label} | {fmt(a)} | {fmt(b)} | {fmt(c)} | {ok} |")


if __name__ == "__main__":
    main()
