#!/usr/bin/env python3
"""Area redaction checked by independent tools (not a timing benchmark).

Areas come from PyMuPDF: `search_for` rectangles of every occurrence of a few
chosen words (five letters or more) on every page, mapped to PDF space. They
are applied by build/bench/redact_tool (area redaction, pruning, save) to
ghostscript, cairo and img2pdf pages made here (text over an image, pages
opening with a flip, forms drawing text and images), the repository's text
fixtures and the first pages of the BENCH.txt files. Each result is checked:
  qpdf --check passes;
  no character centred in an area, by pdftotext -x -y -W -H and by PyMuPDF's
  rawdict with a clip;
  images drawn over an area hold zeros (and so does their soft mask) under its centre;
  pdftoppm shows the box (dark at the area's centre);
  a qpdf --qdf --decode-level=all --object-streams=disable dump holds no chosen word (literal,
  hexadecimal or UTF-16) and has no /Info in the trailer and no /Thumb.
Words kept: of the original words (pdftotext -bbox) meeting no area, the
share whose boxes render the same (pdftoppm, 72 dpi), for this redaction and
for PyMuPDF's add_redact_annot + apply_redactions on the same areas.

Usage: PYTHONPATH= /usr/bin/python3 bench/redact/redact_areas.py [max pages per file]
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

import fitz
import pikepdf
from PIL import Image

root = pathlib.Path(__file__).resolve().parents[2]
tool = root / "build" / "bench" / "redact_tool"
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
MAX_PAGES = int(sys.argv[1]) if len(sys.argv) > 1 else 4
WORDS_PER_FILE = 6



def image_clear_under(obj, info, rects):
    """Whether the samples of the image (and of its /SMask) under the centre
    of every area it meets are zero: only those samples are cleared."""
    try:
        inverse = ~fitz.Matrix(info["transform"])
    except Exception:
        return False
    bbox = fitz.Rect(info["bbox"])
    components = {"/DeviceGray": 1, "/DeviceRGB": 3, "/DeviceCMYK": 4}
    for r_ in rects:
        if not bbox.intersects(r_):
            continue
        meet = bbox & r_
        at = fitz.Point((meet.x0 + meet.x1) / 2, (meet.y0 + meet.y1) / 2) * inverse
        for im in [obj] + ([obj.SMask] if "/SMask" in obj else []):
            cs = im.get("/ColorSpace")
            comps = 1 if im is not obj or cs is None else components.get(
                str(cs) if isinstance(cs, pikepdf.Name) else "")
            if comps is None:  # an indexed or ICC space: not checked here
                continue
            try:
                data = im.read_bytes()
            except Exception:
                return False
            w, h = int(im.Width), int(im.Height)
            bpc = int(im.get("/BitsPerComponent", 8))
            stride = (w * bpc * comps + 7) // 8
            col = min(w - 1, max(0, int(at.x * w)))
            row = min(h - 1, max(0, int(at.y * h)))
            line = data[row * stride:(row + 1) * stride]
            if any(line[col * bpc * comps // 8:((col + 1) * bpc * comps + 7) // 8]):
                return False
    return True

def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def make_fixtures(tmp):
    """ghostscript text over an image and through forms, img2pdf under an overlay."""
    ps = tmp / "over.ps"
    ps.write_text("""%!PS
<< /PageSize [612 792] >> setpagedevice
/Helvetica findfont 14 scalefont setfont
gsave 72 500 translate 300 200 scale
8 8 8 [8 0 0 -8 0 8] {<00ff10ef20df30cf40bf50af609f708f807f906fa05fb04fc03fd02fe01ff0000ff10ef20df30cf40bf50af609f708f807f906fa05fb04fc03fd02fe01ff00>} image
grestore
1 1 0.6 setrgbcolor 72 600 moveto (Confidential projection over picture) show
0 setgray 72 460 moveto (Quarterly numbers stayed remarkably stable) show
/F << /FormType 1 /BBox [0 0 300 40] /Matrix [1 0 0 1 0 0]
      /PaintProc { pop 0 10 moveto (Formdrawn sentence repeated twice) show
                   gsave 200 0 translate 30 30 scale 8 8 8 [8 0 0 -8 0 8]
                   {<0102030405060708>} image grestore } >> def
gsave 72 300 translate F execform grestore
gsave 72 200 translate 0.8 0.8 scale F execform grestore
showpage
""")
    gs_pdf = tmp / "gs-over.pdf"
    run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", str(gs_pdf), str(ps)], check=True)
    img = tmp / "photo.png"
    Image.radial_gradient("L").resize((612, 792)).convert("RGB").save(img)
    img_pdf = tmp / "img2pdf.pdf"
    run(["img2pdf", "--pagesize", "612ptx792pt", "-o", str(img_pdf), str(img)], check=True)
    text_ps = tmp / "text.ps"
    text_ps.write_text("""%!PS
<< /PageSize [612 792] >> setpagedevice
/Times-Roman findfont 16 scalefont setfont
72 700 moveto (Scanned invoice overlay with reference numbers) show
72 650 moveto (Customer signature appears beneath) show
showpage
""")
    text_pdf = tmp / "text.pdf"
    run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", str(text_pdf), str(text_ps)], check=True)
    overlaid = tmp / "img2pdf-overlay.pdf"
    run(["qpdf", str(img_pdf), "--overlay", str(text_pdf), "--", str(overlaid)], check=True)
    return [gs_pdf, overlaid]


def inputs(tmp):
    files = [(p.name, p) for p in make_fixtures(tmp)]
    for rel in ["libs/pdf-redact/tests/positioned_text/fixtures/positions-gs.pdf",
                "libs/pdf-redact/tests/positioned_text/fixtures/positions-cairo.pdf",
                "libs/pdf-manip/tests/fixtures/cairo-page.pdf",
                "libs/pdf-manip/tests/fixtures/text-ps2pdf.pdf",
                "libs/pdf-manip/tests/fixtures/truetype-gids.pdf"]:
        files.append((rel.split("/")[-1], root / rel))
    bench = corpus / "BENCH.txt"
    if bench.exists():
        for line in bench.read_text().splitlines():
            if line.strip() and not line.startswith("#"):
                files.append((line.strip(), corpus / line.strip()))
    return files


def to_pdf_rect(page, r):
    m = page.derotation_matrix * ~page.transformation_matrix
    q = fitz.Rect(r) * m
    return (q.x0, q.y0, q.x1, q.y1)


def choose_words(doc):
    words = []
    for page in doc.pages(0, min(MAX_PAGES, doc.page_count)):
        for w in page.get_text("words"):
            t = w[4]
            if re.fullmatch(r"[A-Za-z]{5,}", t) and t not in words:
                words.append(t)
    if not words:
        return []
    step = max(1, len(words) // WORDS_PER_FILE)
    return words[::step][:WORDS_PER_FILE]


def areas_for(doc, words):
    """Per page: (PyMuPDF rect, PDF rect) of every occurrence of each word."""
    out = {}
    for pno in range(min(MAX_PAGES, doc.page_count)):
        page = doc.load_page(pno)
        for w in words:
            for r in page.search_for(w):
                out.setdefault(pno, []).append((fitz.Rect(r), to_pdf_rect(page, r)))
    return out


def render(path, pno, out_prefix):
    run(["pdftoppm", "-r", "72", "-gray", "-f", str(pno + 1), "-l", str(pno + 1), "-singlefile",
         str(path), str(out_prefix)])
    f = pathlib.Path(str(out_prefix) + ".pgm")
    return Image.open(f).copy() if f.exists() else None


def box_unchanged(a, b, box):
    x0, y0, x1, y1 = (int(round(v)) for v in box)
    x0, y0 = max(x0, 0), max(y0, 0)
    x1, y1 = min(x1, a.width, b.width), min(y1, a.height, b.height)
    if x1 <= x0 or y1 <= y0:
        return True
    pa = a.crop((x0, y0, x1, y1)).tobytes()
    pb = b.crop((x0, y0, x1, y1)).tobytes()
    diff = sum(abs(p - q) for p, q in zip(pa, pb)) / len(pa)
    return diff < 4


def pdftotext_words(path, pno):
    r = run(["pdftotext", "-bbox", "-f", str(pno + 1), "-l", str(pno + 1), str(path), "-"], text=True)
    return [tuple(float(v) for v in m.groups()) for m in re.finditer(
        r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)"', r.stdout)]


def meets(box, r):
    return not (box[2] < r.x0 or r.x1 < box[0] or box[3] < r.y0 or r.y1 < box[1])


def check(name, source, tmp, totals):
    # Only the first pages take part: the file is cut to them first, so that
    # the dump check sees no page the areas did not cover.
    path = tmp / "in.pdf"
    cut = run(["qpdf", str(source), "--pages", ".", f"1-{MAX_PAGES}", "--", str(path)])
    if cut.returncode not in (0, 3):
        cut = run(["qpdf", str(source), "--pages", ".", "1-z", "--", str(path)])
    if cut.returncode not in (0, 3):
        print(f"{name}: qpdf cannot cut it, skipped")
        return
    try:
        doc = fitz.open(path)
    except Exception as e:  # noqa: BLE001
        print(f"{name}: PyMuPDF cannot open ({e})")
        return
    if doc.needs_pass:
        print(f"{name}: encrypted, skipped")
        return
    words = choose_words(doc)
    areas = areas_for(doc, words)
    if not areas:
        print(f"{name}: no words chosen")
        return
    area_file = tmp / "areas.txt"
    area_file.write_text("".join(f"{p + 1} {a[0]} {a[1]} {a[2]} {a[3]}\n"
                                 for p, rs in areas.items() for _, a in rs))
    out = tmp / "out.pdf"
    r = run([str(tool), str(path), str(out), str(area_file)], text=True)
    line = r.stdout.strip()
    if not line.startswith("ok"):
        print(f"{name}: {line}")
        totals["failed"] += 1
        return
    totals["files"] += 1
    problems = []
    qc = run(["qpdf", "--check", str(out)], text=True)
    if qc.returncode != 0:
        problems.append(f"qpdf --check exit {qc.returncode}: {qc.stdout.strip().splitlines()[-1:]}")
    red = fitz.open(out)
    theirs_path = tmp / "theirs.pdf"
    # PyMuPDF's redaction runs in a process of its own, through its
    # underlying calls: Debian's 1.21 bindings fail on the annotation
    # objects they return ("'SwigPyObject' object has no attribute
    # 'thisown'"/"'parent'") and on every page loaded after that. Images are
    # redacted by pixels; the fills are not painted, which the comparison of
    # words outside the areas does not look at.
    spec = repr({p: [tuple(r_) for r_, _ in rs] for p, rs in areas.items()})
    theirs_run = run([sys.executable, "-c", f"""
import fitz
doc = fitz.open({str(path)!r})
for pno, rects in {spec}.items():
    page = doc.load_page(pno)
    for r in rects:
        page._add_redact_annot(fitz.Rect(r).quad, text=None, da_str="0 0 0 rg /Helv 11 Tf",
                               align=0, fill=(0, 0, 0))
    page._apply_redactions(2)
    del page
doc.save({str(theirs_path)!r})
"""], text=True)
    if theirs_run.returncode != 0:
        problems.append("PyMuPDF's redaction failed: " + theirs_run.stderr.strip().splitlines()[-1])
    pk = pikepdf.open(out)
    for pno, rs in areas.items():
        page = red.load_page(pno)
        raw = page.get_text("rawdict")
        chars = [(c["bbox"], c["c"]) for b in raw["blocks"] for l in b.get("lines", [])
                 for s in l["spans"] for c in s["chars"]]
        for r_, _ in rs:
            inside = [c for bb, c in chars if r_.contains(fitz.Point((bb[0] + bb[2]) / 2, (bb[1] + bb[3]) / 2))]
            if inside:
                problems.append(f"p{pno + 1} PyMuPDF finds {''.join(inside)!r} in {r_}")
            t = run(["pdftotext", "-f", str(pno + 1), "-l", str(pno + 1), "-r", "72",
                     "-x", str(int(r_.x0 + 1)), "-y", str(int(r_.y0 + 1)),
                     "-W", str(max(1, int(r_.width - 2))), "-H", str(max(1, int(r_.height - 2))),
                     str(out), "-"], text=True).stdout.strip()
            if t:
                problems.append(f"p{pno + 1} pdftotext finds {t!r} in {r_}")
            totals["areas"] += 1
        # Placements with their own xref: get_image_rects matches images by
        # content, and so places identical images at each other's spots.
        for info in page.get_image_info(xrefs=True):
            xref = info.get("xref", 0)
            if xref and any(fitz.Rect(info["bbox"]).intersects(r_) for r_, _ in rs):
                obj = pk.get_object(xref, 0)
                totals["images"] += 1
                if not image_clear_under(obj, info, [r_ for r_, _ in rs]):
                    problems.append(f"p{pno + 1} image {xref} not clear under an area")
        ours_img = render(out, pno, tmp / "ours")
        orig_img = render(path, pno, tmp / "orig")
        theirs_img = render(theirs_path, pno, tmp / "theirs")
        if ours_img is None or orig_img is None or theirs_img is None:
            problems.append(f"p{pno + 1} does not render")
            continue
        for r_, _ in rs:
            cx, cy = int(r_.x0 + r_.width / 2), int(r_.y0 + r_.height / 2)
            if 0 <= cx < ours_img.width and 0 <= cy < ours_img.height and ours_img.getpixel((cx, cy)) > 60:
                problems.append(f"p{pno + 1} no box at {r_}")
        for box in pdftotext_words(path, pno):
            if any(meets(box, r_) for r_, _ in rs):
                continue
            totals["words"] += 1
            totals["kept_ours"] += box_unchanged(orig_img, ours_img, box)
            totals["kept_theirs"] += box_unchanged(orig_img, theirs_img, box)
    dump = run(["qpdf", "--qdf", "--decode-level=all", "--object-streams=disable", str(out), "-"]).stdout
    for w in words:
        b = w.encode()
        u = w.encode("utf-16-be")
        forms = {"literal": b, "hex": b.hex().encode(), "HEX": b.hex().upper().encode(),
                 "utf16": u, "utf16 hex": u.hex().upper().encode()}
        for kind, f in forms.items():
            if f in dump:
                problems.append(f"dump holds {w!r} ({kind})")
    trailer = dump[dump.rfind(b"trailer"):]
    if b"/Info" in trailer:
        problems.append("trailer keeps /Info")
    if b"/Thumb" in dump:
        problems.append("dump holds /Thumb")
    status = "clean" if not problems else "; ".join(problems[:6])
    if problems:
        totals["files_with_problems"] += 1
    print(f"{name}: words {words}, {sum(len(v) for v in areas.values())} areas, {line}: {status}")


def main():
    if not tool.exists():
        sys.exit("build/bench/redact_tool is missing: make build first")
    totals = dict(files=0, failed=0, areas=0, images=0, words=0, kept_ours=0, kept_theirs=0,
                  files_with_problems=0)
    with tempfile.TemporaryDirectory() as t:
        tmp = pathlib.Path(t)
        for name, path in inputs(tmp):
            check(name, path, tmp, totals)
    w = max(totals["words"], 1)
    print(f"\nfiles redacted {totals['files']}, refused {totals['failed']}, with problems "
          f"{totals['files_with_problems']}; areas {totals['areas']}, images cleared under their areas "
          f"{totals['images']}")
    print(f"words meeting no area {totals['words']}: rendered unchanged, tarnwick "
          f"{100 * totals['kept_ours'] / w:.1f}%, PyMuPDF apply_redactions "
          f"{100 * totals['kept_theirs'] / w:.1f}%")


if __name__ == "__main__":
    main()
