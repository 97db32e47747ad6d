"""Positioned characters of redaction against PyMuPDF's rawdict on a 350-page book (time).

The positioned-text decoder of redaction against PyMuPDF's
page.get_text("rawdict") (characters with their boxes) on a 350-page book:
tracemonkey.pdf joined 25 times with `qpdf --empty --pages`. Both sides
open the book afresh and extract every page once a round (first work of a
freshly opened document: no per-document cache carries over); five rounds, the
two sides alternating; the best of each, wall time from opening to the last page.

    /usr/bin/python3 bench/redact/bench_redact_extract.py [corpus]
"""

import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

fitz = common.import_or_skip("fitz", "PyMuPDF")
corpus = common.corpus_dir(sys.argv[1] if len(sys.argv) > 1 else None)
tool = pathlib.Path(os.environ.get("BUILD", common.ROOT / "build")) / "bench" / "redact_extract_tool"
source = corpus / "pdfjs" / "tracemonkey.pdf"
if not source.exists() or not tool.exists():
    print("corpus or redact_extract_tool missing: skipped")
    sys.exit(0)

with tempfile.TemporaryDirectory() as tmp:
    book = pathlib.Path(tmp) / "book.pdf"
    subprocess.run(["qpdf", "--empty", "--pages"] + [str(source)] * 25 + ["--", str(book)],
                   check=True)
    ours, peer = [], []
    for _ in range(5):  # alternating, so that drift of the machine hits both
        out = subprocess.run([str(tool), "time", str(book), "1"], capture_output=True, text=True,
                             check=True).stdout
        m = re.search(r"(\d+) characters, (\d+) pages, load ([\d.]+) ms, extraction ([\d.]+) ms", out)
        load, extraction = float(m.group(3)), float(m.group(4))
        ours.append((load + extraction, load, int(m.group(1)), int(m.group(2))))
        chars = 0
        t0 = time.perf_counter()
        doc = fitz.open(book)
        for page in doc:
            for block in page.get_text("rawdict")["blocks"]:
                for line in block.get("lines", []):
                    for span in line["spans"]:
                        chars += len(span["chars"])
        peer.append(((time.perf_counter() - t0) * 1000, chars))
        doc.close()
    o = min(ours)
    p = min(peer)
    print(f"pages: {o[3]}")
    print(f"tarnwick open + positioned chars: {o[0]:.0f} ms ({o[2]} characters; of which loading "
          f"the editable model {o[1]:.0f} ms)")
    print(f"PyMuPDF open + get_text('rawdict'): {p[0]:.0f} ms ({p[1]} characters)")
    print(f"ratio tarnwick / PyMuPDF: {o[0] / p[0]:.2f}")
