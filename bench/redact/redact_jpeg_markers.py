"""The JPEG rows of the redaction tests, measured: for each marker set, the mean change
outside the blocks the term's box takes, and the pixels around the box that change to a
colour other than black (past two image samples from black ones, where readers blend),
in pdftoppm, mutool and ours at 144 dpi; and whether the saved file holds any byte
sequence of the text an Adobe marker runs on with.

    PYTHONPATH= /usr/bin/python3 bench/redact/redact_jpeg_markers.py [package]

The fixtures and measures are those of tests/python/test_redaction.py. Needs Pillow,
NumPy, pikepdf, pdftoppm and mutool.
"""
import pathlib
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build" / "python")
sys.path.insert(0, PACKAGE)
sys.path.insert(0, str(ROOT / "tests" / "python"))
import test_redaction as t  # noqa: E402
from tarnwick import Document  # noqa: E402

ROWS = [
    ("jfif, adobe 0 (markers disagree)", [t._JFIF, t._adobe(0)]),
    ("adobe 0", [t._adobe(0)]),
    ("adobe 1", [t._adobe(1)]),
    ("adobe 1 running on", [t._ADOBE_TAIL]),
]
READERS = ("pdftoppm", "mutool", "ours")


def main():
    for name, kept in ROWS:
        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            source = tmp / "in.pdf"
            source.write_bytes(t._jpeg_page(t._scan("RGB", kept[:1] + t._LEAKS + kept[1:]),
                                             "DeviceRGB"))
            doc = Document(str(source))
            doc.redact_text("Secret")
            out = tmp / "out.pdf"
            doc.save(str(out))
            mean = [t._mean_change_outside(t._drawn(source, r, tmp), t._drawn(out, r, tmp),
                                           t._TERM_BOX) for r in READERS]
            tinted = [t._tinted_pixels(t._drawn(source, r, tmp, "RGB"),
                                       t._drawn(out, r, tmp, "RGB")) for r in READERS]
            data = out.read_bytes()
            tail = [w for w in (b"Secret", b"trailing") if w in data]
            print(f"{name}: mean change outside {' / '.join(f'{m:.2f}' for m in mean)}; "
                  f"tinted pixels {' / '.join(map(str, tinted))}; "
                  f"tail text in the file: {b', '.join(tail).decode() or 'none'}")


if __name__ == "__main__":
    main()
