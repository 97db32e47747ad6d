"""Four-component JPEGs against pdftoppm and MuPDF: the mean difference per fixture.

Fixtures, one image a page, 72 dpi: a CMYK picture stored inverted with an Adobe marker, with
and without /Decode [1 0 1 0 1 0 1 0]; the same as YCCK with the /Decode; the picture stored
plainly without an Adobe marker; and the corpus file pdfjs/cmykjpeg.pdf. For each, the mean
absolute difference of the RGB samples (0..255) between tarnwick and pdftoppm, tarnwick and
MuPDF (mutool draw), and the two peers.

    /usr/bin/python3 bench/render/cmyk_polarity.py [--corpus DIR]

Needs gcc with the JPEG library's headers, pdftoppm, mutool and the built module.
"""

import argparse
import pathlib
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "build" / "python"))
import tarnwick  # noqa: E402

W, H = 240, 160


def picture():
    """A CMYK picture with gradients, flat patches and some black, as a H x W x 4 array."""
    y, x = np.mgrid[0:H, 0:W].astype(np.float64)
    r = 255 * x / (W - 1)
    g = 255 * y / (H - 1)
    b = 127 + 127 * np.sin(x / 13) * np.cos(y / 17)
    rgb = np.stack([r, g, b], axis=-1)
    rgb[20:60, 20:80] = (200, 30, 30)
    rgb[100:140, 150:220] = (20, 20, 20)
    cmy = 255 - rgb
    k = cmy.min(axis=-1, keepdims=True) * 0.8
    cmyk = np.concatenate([cmy - k, k], axis=-1)
    return np.clip(np.rint(cmyk), 0, 255).astype(np.uint8)


def jpeg(tool, samples, mode):
    return subprocess.run([str(tool), str(W), str(H), mode], input=samples.tobytes(),
                          capture_output=True, check=True).stdout


def pdf_of(data, decode):
    extra = b" /Decode [1 0 1 0 1 0 1 0]" if decode else b""
    image = common.stream_object(
        b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceCMYK "
        b"/BitsPerComponent 8 /Filter /DCTDecode%s" % (W, H, extra), data)
    content = b"q %d 0 0 %d 0 0 cm /Im Do Q" % (W, H)
    return common.classic_pdf([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R "
        b"/Resources << /XObject << /Im 5 0 R >> >> >>" % (W, H),
        common.stream_object(b"", content),
        image,
    ])


def ours(path):
    image = tarnwick.open_pdf(str(path))[0].render(dpi=72)
    return np.frombuffer(image.pixels, np.uint8).reshape(image.height, image.width, 4)[..., :3]


def pdftoppm(path, tmp):
    subprocess.run(["pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-singlefile", str(path),
                    str(tmp / "poppler")], check=True, capture_output=True)
    return common.read_ppm(tmp / "poppler.ppm")


def mupdf(path, tmp):
    out = tmp / "mupdf.ppm"
    subprocess.run(["mutool", "draw", "-q", "-r", "72", "-o", str(out), str(path), "1"],
                   check=True, capture_output=True)
    return common.read_ppm(out)


def mean_diff(a, b):
    h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
    return float(np.abs(a[:h, :w].astype(np.int16) - b[:h, :w].astype(np.int16)).mean())


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corpus")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as d:
        tmp = pathlib.Path(d)
        tool = tmp / "write_cmyk_jpeg"
        subprocess.run(["gcc", "-O2", "-o", str(tool),
                        str(pathlib.Path(__file__).with_name("write_cmyk_jpeg.c")), "-ljpeg"],
                       check=True)
        cmyk = picture()
        inverted = 255 - cmyk
        fixtures = {
            "Adobe CMYK, inverted, /Decode [1 0 ...]": pdf_of(jpeg(tool, inverted, "adobe"), True),
            "Adobe CMYK, inverted, no /Decode": pdf_of(jpeg(tool, inverted, "adobe"), False),
            "YCCK, inverted, /Decode [1 0 ...]": pdf_of(jpeg(tool, inverted, "ycck"), True),
            "CMYK without Adobe marker": pdf_of(jpeg(tool, cmyk, "plain"), False),
        }
        paths = {}
        for name, data in fixtures.items():
            p = tmp / (str(len(paths)) + ".pdf")
            p.write_bytes(data)
            paths[name] = p
        corpus_file = common.corpus_dir(args.corpus) / "pdfjs" / "cmykjpeg.pdf"
        if corpus_file.exists():
            paths["pdfjs/cmykjpeg.pdf"] = corpus_file
        print("| fixture | tarnwick-pdftoppm | tarnwick-MuPDF | pdftoppm-MuPDF |")
        print("|---|---|---|---|")
        for name, p in paths.items():
            a, b, c = ours(p), pdftoppm(p, tmp), mupdf(p, tmp)
            print(f"| {name} | {mean_diff(a, b):.2f} | {mean_diff(a, c):.2f} | "
                  f"{mean_diff(b, c):.2f} |")


if __name__ == "__main__":
    main()
