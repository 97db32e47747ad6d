"""Image XObjects as the interpreter decodes them against PyMuPDF's decoding, sample for sample.

Compares the image planes the interpreter decodes with an independent
decoder (PyMuPDF's Pixmap) for every image XObject of a sample of PDFs.

    /usr/bin/python3 bench/codecs/image_compare.py [--build build] [pdf ...]

Without PDFs, the corpus files tagged with an image filter or a soft mask
(TARNWICK_CORPUS, default ../shared/corpus) are taken, at most --per-tag of
each tag. Prints one line per image that differs and a table per filter
road: images compared, exactly equal, and the largest sample difference.
Lossless roads (no filter, Flate, LZW, RunLength, the ASCII filters, CCITT,
JBIG2) are expected to match exactly where both sides convert the same
colour space (Gray, RGB, Indexed over them); DCT and JPX within a few levels.
"""

import argparse
import collections
import os
import pathlib
import subprocess
import sys
import tempfile

import fitz  # PyMuPDF, the oracle

ROOT = pathlib.Path(__file__).resolve().parents[2]
TAGS = ["dct", "jpx", "jbig2", "ccitt", "smask"]


def corpus_sample(corpus, per_tag):
    picked = []
    rows = (corpus / "index.tsv").read_text().splitlines()[1:]
    for tag in TAGS:
        n = 0
        for row in sorted(rows, key=lambda r: int(r.split("\t")[1])):
            path, _size, _sha, tags = (row.split("\t") + [""])[:4]
            tags = tags.split(",")
            if tag in tags and "encrypt" not in tags and path not in picked:
                picked.append(path)
                n += 1
                if n == per_tag:
                    break
    return [corpus / p for p in picked]


def road(doc, xref):
    filt = doc.xref_get_key(xref, "Filter")[1]
    for name, label in (("DCT", "DCT"), ("JPX", "JPX"), ("JBIG2", "JBIG2"), ("CCITT", "CCITT")):
        if name in filt:
            return label
    return "lossless"


def space_kind(doc, xref):
    cs = doc.xref_get_key(xref, "ColorSpace")[1]
    if "ICC" in cs or "CMYK" in cs or "Lab" in cs or "Cal" in cs or "Separation" in cs or "DeviceN" in cs:
        return "converted"
    if cs.endswith(" R"):  # an indirect space: look inside
        num = int(cs.split()[0])
        obj = doc.xref_object(num)
        if any(k in obj for k in ("ICC", "CMYK", "Lab", "Cal", "Separation", "DeviceN")):
            return "converted"
    return "plain"


def oracle_rgb(doc, xref):
    pix = fitz.Pixmap(doc, xref)
    if pix.alpha:
        pix = fitz.Pixmap(pix, 0)
    if pix.colorspace is None or pix.colorspace.n != 3:
        pix = fitz.Pixmap(fitz.csRGB, pix)
    return pix.width, pix.height, pix.samples


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(ROOT / "build"))
    ap.add_argument("--per-tag", type=int, default=25)
    ap.add_argument("--verbose", action="store_true", help="list every differing image")
    ap.add_argument("pdfs", nargs="*")
    args = ap.parse_args()
    tool = pathlib.Path(args.build) / "bench" / "image_dump"
    if not tool.exists():
        sys.exit(f"{tool} is not built (cmake --build {args.build} --target image_dump)")
    corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", ROOT.parent / "shared" / "corpus"))
    pdfs = [pathlib.Path(p) for p in args.pdfs] or corpus_sample(corpus, args.per_tag)

    stats = collections.defaultdict(lambda: [0, 0, 0])  # compared, equal, max diff
    skipped = collections.Counter()
    for pdf in pdfs:
        with tempfile.TemporaryDirectory() as out:
            try:
                res = subprocess.run([str(tool), str(pdf), out], capture_output=True, text=True,
                                     timeout=60)
            except subprocess.TimeoutExpired:
                print(f"{pdf}: image_dump timed out")
                continue
            try:
                doc = fitz.open(pdf)
            except Exception:
                skipped["oracle cannot open"] += 1
                continue
            for line in res.stdout.splitlines():
                num, kind, w, h, path = line.split(" ", 4)
                num, w, h = int(num), int(w), int(h)
                if kind == "none":
                    skipped["ours none"] += 1
                    continue
                try:
                    if kind == "rgb":
                        ow, oh, samples = oracle_rgb(doc, num)
                    else:  # a stencil: the oracle's pixmap is its coverage alone
                        pix = fitz.Pixmap(doc, num)
                        ow, oh, samples = pix.width, pix.height, pix.samples
                except Exception:
                    skipped["oracle fails"] += 1
                    continue
                key = (road(doc, num), space_kind(doc, num) if kind == "rgb" else "stencil")
                ours = pathlib.Path(path).read_bytes()
                if (ow, oh) != (w, h) or len(samples) != len(ours):
                    print(f"{pdf} {num}: size ours {w}x{h}, oracle {ow}x{oh}")
                    stats[key][0] += 1
                    stats[key][2] = max(stats[key][2], 255)
                    continue
                diff = max((abs(a - b) for a, b in zip(ours, samples)), default=0)
                stats[key][0] += 1
                stats[key][1] += diff == 0
                stats[key][2] = max(stats[key][2], diff)
                if diff and (args.verbose or (key[0] in ("lossless", "CCITT", "JBIG2")
                                              and key[1] != "converted")):
                    share = sum(a != b for a, b in zip(ours, samples)) / len(ours)
                    print(f"{pdf} {num} {key[0]}: differs by up to {diff} "
                          f"in {share:.1%} of the samples")
    print(f"\n{len(pdfs)} PDFs")
    print(f"{'road':10} {'space':10} {'images':>7} {'equal':>7} {'max diff':>9}")
    for (r, s), (n, eq, mx) in sorted(stats.items()):
        print(f"{r:10} {s:10} {n:7} {eq:7} {mx:9}")
    for reason, n in sorted(skipped.items()):
        print(f"skipped ({reason}): {n}")


if __name__ == "__main__":
    main()
