"""Redacting one word over JPEG images: sizes, untouched blocks, the area in three renderers.

Fixtures (made here with Pillow): a scanned page (a full-page gray JPEG with an invisible
OCR text layer), a CMYK JPEG (stored inverted, /Decode [1 0 1 0 1 0 1 0]), a progressive
JPEG, a 4:2:0 and a 4:4:4 JPEG, and a JPEG with /Alternates (/DefaultForPrinting true).
Each page shows the word "Secret" once, printed in the picture and in an invisible text
layer over it; Document.redact_text("Secret") is run and the result saved, and PyMuPDF's
redaction (pymupdf_redact.py, images as pixels) beside it. Reported per fixture:
  size:    input, ours and PyMuPDF's output (ratio to the input);
  blocks:  the image's DCT blocks that changed (jpeg_blocks.c), and whether all of them lie
           within the blocks the term's box (one sample wider) touches;
  black:   the brightest channel inside the painted box (less a point each side) in
           pdftoppm, MuPDF and ours (72 dpi);
  outside: the share of the page's pixels that change by more than 16 outside the term's
           box widened by 2 pt (pdftoppm, 72 dpi), ours and PyMuPDF's.

    PYTHONPATH= /usr/bin/python3 bench/redact/redact_jpeg.py [package]

Needs gcc with the JPEG library's headers, pdftoppm, mutool, pikepdf and python3-fitz.
"""
import io
import pathlib
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build" / "python")
sys.path.insert(0, PACKAGE)
import tarnwick  # noqa: E402

fitz = common.import_or_skip("fitz", "python3-fitz")
pikepdf = common.import_or_skip("pikepdf", "pikepdf")

FONT = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
WORDS = ["Invoice", "number", "4711", "for", "Secret", "services", "rendered", "in", "May"]
SIZE = 12  # points


def picture(w_pt, h_pt, dpi, mode, words_at):
    """A page-like picture: noise, a gradient and the words printed where the text layer has them."""
    s = dpi / 72
    w, h = round(w_pt * s), round(h_pt * s)
    rng = np.random.default_rng(7)
    base = 235 + rng.normal(0, 6, (h, w)) - np.linspace(0, 25, w)[None, :]
    img = Image.fromarray(np.clip(base, 0, 255).astype(np.uint8)).convert("RGB")
    if mode != "L":
        tint = np.array(img).astype(np.float64)
        tint[..., 0] *= np.linspace(0.8, 1.0, w)[None, :]
        tint[..., 2] *= np.linspace(1.0, 0.8, h)[:, None]
        img = Image.fromarray(tint.astype(np.uint8))
    draw = ImageDraw.Draw(img)
    font = ImageFont.truetype(FONT, round(SIZE * s))
    for word, x, y in words_at:  # baseline origin in points, y up
        draw.text((x * s, (h_pt - y) * s), word, font=font, fill=(20, 20, 60), anchor="ls")
    return img.convert(mode) if mode in ("L", "CMYK") else img


def words_at(x0, y0, width):
    """The words set in lines from (x0, y0) down, with Helvetica's widths at SIZE."""
    out, x, y = [], x0, y0
    font = fitz.Font("helv")
    for word in WORDS * 3:
        w = font.text_length(word + " ", SIZE)
        if x + w > x0 + width:
            x, y = x0, y - 16
        out.append((word, x, y))
        x += w
    # The term once only.
    seen = False
    kept = []
    for word, x, y in out:
        if word == "Secret":
            if seen:
                word = "Public"
            seen = True
        kept.append((word, x, y))
    return kept


def jpeg_of(img, **kw):
    buf = io.BytesIO()
    img.save(buf, "JPEG", **kw)
    return buf.getvalue()


def page_pdf(jpeg, img, place, entries, words, alternate=None):
    """One page: the image placed at `place` (x, y, w, h) and the invisible words over it."""
    cs = {"L": b"/DeviceGray", "RGB": b"/DeviceRGB", "CMYK": b"/DeviceCMYK"}[img.mode]
    x, y, w, h = place
    text = b"BT 3 Tr /F1 %d Tf " % SIZE
    for word, wx, wy in words:
        text += b"1 0 0 1 %.2f %.2f Tm (%s) Tj " % (wx, wy, word.encode())
    text += b"ET"
    content = b"q %.2f 0 0 %.2f %.2f %.2f cm /Im Do Q %s" % (w, h, x, y, text)
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /XObject << /Im 5 0 R >> /Font << /F1 6 0 R >> >> >>",
        common.stream_object(b"", content),
        None,
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    extra = entries
    if alternate is not None:
        extra += b" /Alternates [<< /Image 7 0 R /DefaultForPrinting true >>]"
        objs.append(common.stream_object(
            b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s "
            b"/BitsPerComponent 8 /Filter /DCTDecode" % (img.width, img.height, cs), alternate))
    objs[4] = common.stream_object(
        b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s /BitsPerComponent 8 "
        b"/Filter /DCTDecode%s" % (img.width, img.height, cs, extra), jpeg)
    return common.classic_pdf(objs)


def fixtures():
    full = (0, 0, 612, 792)
    scan_words = words_at(72, 700, 460)
    photo = (100, 350, 400, 300)
    photo_words = words_at(120, 560, 360)
    out = {}
    img = picture(612, 792, 200, "L", scan_words)
    out["scanned page, 200 dpi gray"] = page_pdf(jpeg_of(img, quality=75), img, full, b"",
                                                 scan_words)
    img = picture(400, 300, 150, "CMYK", [(w, x - 100, y - 350) for w, x, y in photo_words])
    out["CMYK, /Decode [1 0 ...]"] = page_pdf(jpeg_of(img, quality=85), img, photo,
                                              b" /Decode [1 0 1 0 1 0 1 0]", photo_words)
    img = picture(400, 300, 150, "RGB", [(w, x - 100, y - 350) for w, x, y in photo_words])
    out["progressive"] = page_pdf(jpeg_of(img, quality=85, progressive=True), img, photo, b"",
                                  photo_words)
    out["4:2:0"] = page_pdf(jpeg_of(img, quality=85, subsampling=2), img, photo, b"",
                            photo_words)
    out["4:4:4"] = page_pdf(jpeg_of(img, quality=85, subsampling=0), img, photo, b"",
                            photo_words)
    out["/Alternates"] = page_pdf(jpeg_of(img, quality=85), img, photo, b"", photo_words,
                                  alternate=jpeg_of(img, quality=95))
    return out


def render_pdftoppm(path, stem):
    subprocess.run(["pdftoppm", "-r", "72", "-singlefile", str(path), str(stem)], check=True,
                   capture_output=True)
    return common.read_ppm(str(stem) + ".ppm")


def render_mupdf(path, stem):
    subprocess.run(["mutool", "draw", "-q", "-r", "72", "-o", str(stem) + ".ppm", str(path), "1"],
                   check=True, capture_output=True)
    return common.read_ppm(str(stem) + ".ppm")


def render_ours(path):
    image = tarnwick.open_pdf(str(path))[0].render(dpi=72)
    return np.frombuffer(image.pixels, np.uint8).reshape(image.height, image.width, 4)[..., :3]


def box_pixels(box, shape, grow=0.0):
    """Pixel rows and columns (72 dpi) of a box in PDF points, y up."""
    h = shape[0]
    x0, y0, x1, y1 = box[0] - grow, box[1] - grow, box[2] + grow, box[3] + grow
    return (slice(max(0, int(np.floor(h - y1))), int(np.ceil(h - y0))),
            slice(max(0, int(np.floor(x0))), int(np.ceil(x1))))


def changed_outside(before, after, box):
    d = np.abs(before.astype(np.int16) - after.astype(np.int16)).max(axis=2) > 16
    rows, cols = box_pixels(box, before.shape, 2)
    d[rows, cols] = False
    return d.mean()


def image_bytes(path, key="/Im"):
    with pikepdf.open(path) as pdf:
        images = sum(1 for o in pdf.objects if isinstance(o, pikepdf.Stream)
                     and o.get("/Subtype") == "/Image")
        return bytes(pdf.pages[0].Resources.XObject[key].read_raw_bytes()), images


def main():
    with tempfile.TemporaryDirectory() as d:
        tmp = pathlib.Path(d)
        tool = tmp / "jpeg_blocks"
        subprocess.run(["gcc", "-O2", "-o", str(tool), str(pathlib.Path(__file__).with_name(
            "jpeg_blocks.c")), "-ljpeg"], check=True)
        peer = pathlib.Path(__file__).with_name("pymupdf_redact.py")
        print("| fixture | input | ours | PyMuPDF | blocks changed (inside the area's blocks) "
              "| brightest in the box: pdftoppm / MuPDF / ours | changed outside the box + 2 pt: "
              "ours / PyMuPDF |")
        print("|---|---|---|---|---|---|---|")
        for n, (name, data) in enumerate(fixtures().items()):
            src, ours, theirs = tmp / f"{n}.pdf", tmp / f"{n}-tw.pdf", tmp / f"{n}-mu.pdf"
            src.write_bytes(data)
            doc = tarnwick.open_pdf(str(src))
            report = doc.redact_text("Secret")
            doc.save(str(ours))
            subprocess.run([sys.executable, str(peer), str(src), str(theirs), "Secret"],
                           check=True, capture_output=True)
            peer_doc = fitz.open(str(src))
            rects = peer_doc[0].search_for("Secret")
            assert len(rects) == 1 and report.matches_found == 1, name
            r = rects[0]
            box = (r.x0, 792 - r.y1, r.x1, 792 - r.y0)
            # Blocks: the image's pixel grid against the box, one sample wider.
            before_jpeg, before_images = image_bytes(src)
            after_jpeg, after_images = image_bytes(ours)
            (tmp / "a.jpg").write_bytes(before_jpeg)
            (tmp / "b.jpg").write_bytes(after_jpeg)
            lines = subprocess.run([str(tool), str(tmp / "a.jpg"), str(tmp / "b.jpg")],
                                   capture_output=True, text=True).stdout.split("\n")
            with pikepdf.open(src) as pdf:
                im = pdf.pages[0].Resources.XObject["/Im"]
                iw, ih = int(im.Width), int(im.Height)
            with pikepdf.open(src) as pdf:
                content = pdf.pages[0].Contents.read_bytes().split()
                pdf_place = [float(v) for v in content[1:7]]
            sx, sy = iw / pdf_place[0], ih / pdf_place[3]
            px0 = (box[0] - pdf_place[4]) * sx - 1
            px1 = (box[2] - pdf_place[4]) * sx + 1
            py0 = (pdf_place[5] + pdf_place[3] - box[3]) * sy - 1
            py1 = (pdf_place[5] + pdf_place[3] - box[1]) * sy + 1
            blocks, inside = 0, True
            for line in lines:
                f = line.split()
                if len(f) != 6:
                    inside = inside and not line.startswith("differ")
                    continue
                c, k, x0, y0, x1, y1 = map(int, f)
                blocks += k
                if k:
                    # A block of this component's size around the box, one sample wider.
                    bw, bh = x1 - x0, y1 - y0
                    step = 16 if bw % 16 == 0 and bh % 16 == 0 else 8
                    inside = inside and x0 >= np.floor(px0 / step) * step - step and \
                        x1 <= np.ceil(px1 / step) * step + step and \
                        y0 >= np.floor(py0 / step) * step - step and \
                        y1 <= np.ceil(py1 / step) * step + step
            # The box our overlay paints (the term's glyph boxes, widened by a point).
            out_doc = fitz.open(str(ours))
            paths = [p for p in out_doc[0].get_drawings()
                     if p.get("fill") == (0.0, 0.0, 0.0) and p.get("type") == "f"]
            fill = fitz.Rect(paths[-1]["rect"])
            ours_box = (fill.x0, 792 - fill.y1, fill.x1, 792 - fill.y0)
            blacks = []
            for render in (lambda p: render_pdftoppm(p, tmp / "p"), lambda p: render_mupdf(
                    p, tmp / "m"), render_ours):
                img = render(ours)
                rows, cols = box_pixels(ours_box, img.shape, -1)
                blacks.append(int(img[rows, cols].max()))
            before = render_pdftoppm(src, tmp / "b0")
            share_ours = changed_outside(before, render_pdftoppm(ours, tmp / "b1"), box)
            share_mu = changed_outside(before, render_pdftoppm(theirs, tmp / "b2"), box)
            size_in, size_tw, size_mu = (p.stat().st_size for p in (src, ours, theirs))
            alt = f"; images {before_images} → {after_images}" if before_images != 1 else ""
            print(f"| {name} | {size_in:,} | {size_tw:,} (×{size_tw / size_in:.3f}) | "
                  f"{size_mu:,} (×{size_mu / size_in:.3f}) | {blocks} ({'yes' if inside else 'NO'})"
                  f"{alt} | {blacks[0]} / {blacks[1]} / {blacks[2]} | "
                  f"{share_ours * 100:.3f} % / {share_mu * 100:.3f} % |")


if __name__ == "__main__":
    main()
