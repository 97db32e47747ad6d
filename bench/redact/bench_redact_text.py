#!/usr/bin/env python3
"""redact_text of one word on a 352-page book against PyMuPDF's redaction (time, memory, size).

One word redacted on every page of a 352-page book: the eleven pages of
tracemonkey.pdf redact_text accepts (1-9, 12, 14; pages 10, 11 and 13 draw a
figure font whose empty ToUnicode map the conservative reader refuses) joined
32 times with qpdf: tarnwick's Document.redact_text against PyMuPDF's search_for +
add_redact_annot + apply_redactions on every page, each run a process of its
own (open, redact, save), alternating, best of N. Reports wall time, peak RSS
(the child's ru_maxrss) and output size.

Usage: PYTHONPATH= /usr/bin/python3 bench/redact/bench_redact_text.py [word] [rounds]
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import time

root = pathlib.Path(__file__).resolve().parents[2]
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
WORD = sys.argv[1] if len(sys.argv) > 1 else "the"
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
PACKAGE = os.environ.get("TARNWICK_PACKAGE", str(root / "build" / "python"))

OURS = """
import sys, tarnwick
d = tarnwick.Document(sys.argv[1])
r = d.redact_text(sys.argv[3])
d.save(sys.argv[2])
print(r.matches_found, r.areas_redacted, r.pages_affected)
"""

PEER = pathlib.Path(__file__).resolve().parent / "pymupdf_redact.py"


def child(head, tail, src, out, env):
    """Runs `python HEAD... SRC OUT WORD TAIL...` as a process of its own."""
    start = time.perf_counter()
    p = subprocess.Popen([sys.executable, *head, str(src), str(out), WORD, *tail],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    stdout = p.stdout.read().decode().strip()
    stderr = p.stderr.read().decode().strip()
    if status != 0:
        sys.exit(f"run failed: {stderr[-400:]}")
    return wall, usage.ru_maxrss / 1024, stdout


def main():
    with tempfile.TemporaryDirectory() as t:
        tmp = pathlib.Path(t)
        book = tmp / "book.pdf"
        src = corpus / "pdfjs" / "tracemonkey.pdf"
        pages = []
        for _ in range(32):
            pages += [str(src), "1-9,12,14"]
        subprocess.run(["qpdf", "--empty", "--pages", *pages, "--", str(book)], check=True)
        ours_env = dict(os.environ, PYTHONPATH=PACKAGE)
        results = {"tarnwick": [], "PyMuPDF": []}
        for _ in range(ROUNDS):
            for name, head, tail, env in (("tarnwick", ["-c", OURS], [], ours_env),
                                          ("PyMuPDF", [str(PEER)], ["--compress"], dict(os.environ))):
                out = tmp / f"{name}.pdf"
                wall, rss, line = child(head, tail, book, out, env)
                results[name].append((wall, rss, out.stat().st_size, line))
        print(f"book: {book.stat().st_size} bytes, word {WORD!r}, {ROUNDS} alternating rounds, best time")
        print("| | time | peak RSS | output | matches, areas, pages |\n|---|---|---|---|---|")
        for name, rows in results.items():
            wall = min(r[0] for r in rows)
            rss = max(r[1] for r in rows)
            print(f"| {name} | {wall:.2f} s | {rss:.0f} MiB | {rows[0][2]:,} bytes | {rows[0][3]} |")
        a, b = (min(r[0] for r in results[k]) for k in ("tarnwick", "PyMuPDF"))
        print(f"time ratio tarnwick / PyMuPDF: {a / b:.2f}")


if __name__ == "__main__":
    main()
