#!/usr/bin/env python3
"""A 350-page book (tracemonkey.pdf 25 times) with one word redacted on every page: redact_text against PyMuPDF.

The book is made with `qpdf --empty --pages` (the 14 pages 25 times). Each
engine runs in a process of its own: Document(path).redact_text(word) and
save; PyMuPDF through pymupdf_redact.py (search_for + add_redact_annot +
apply_redactions(images=PDF_REDACT_IMAGE_PIXELS) on every page and save;
Debian's 1.21.1 carries the same calls as _add_redact_annot and
_apply_redactions). Reported: wall time,
peak RSS of the process, output size, and whether pdftotext still finds the
word anywhere (case-sensitive; PyMuPDF's search ignores case). Times are the
best of the runs: wall, and CPU of the whole process (every thread).

Usage: PYTHONPATH= /usr/bin/python3 bench/redact/bench_redact_book.py [word[,word...]] [package] [runs]
(BOOK=path: redact that file instead, e.g. 25 copies that share no object:
`for i in $(seq 25); do cp tracemonkey.pdf c$i.pdf; done; qpdf --empty --pages c*.pdf -- book2.pdf`
makes them one: qpdf keeps the objects of each input file apart.)
"""
import os
import pathlib
import subprocess
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parent.parent.parent
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
WORDS = (sys.argv[1] if len(sys.argv) > 1 else "trace").split(",")
PACKAGE = sys.argv[2] if len(sys.argv) > 2 else str(root / "build" / "python")
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 3

# Runs the script SCRIPT as if started as `python SCRIPT IN OUT WORD`, then prints its time.
TIMED = """
import resource, sys, time
sys.argv = sys.argv[1:]
t = time.perf_counter()
exec(compile(open(sys.argv[0]).read(), sys.argv[0], "exec"), {"__name__": "__main__"})
wall = time.perf_counter() - t
use = resource.getrusage(resource.RUSAGE_SELF)
print("result", wall, use.ru_utime + use.ru_stime, use.ru_maxrss)
"""

OURS = """
import sys, tarnwick
d = tarnwick.Document(sys.argv[1])
r = d.redact_text(sys.argv[3])
d.save(sys.argv[2])
print(r)
"""

PEER = pathlib.Path(__file__).resolve().parent / "pymupdf_redact.py"


def timed(script, book, out, env, word):
    r = subprocess.run([sys.executable, "-c", TIMED, str(script), str(book), str(out), word],
                       capture_output=True, text=True, env=env, timeout=1800)
    lines = r.stdout.strip().splitlines()
    if r.returncode != 0 or not lines or not lines[-1].startswith("result"):
        return None, (r.stdout + r.stderr).strip()[-300:]
    _, wall, cpu, rss = lines[-1].split()
    return (float(wall), float(cpu), int(rss) / 1024), lines[0] if len(lines) > 1 else ""


def main():
    work = pathlib.Path(tempfile.mkdtemp())
    book = pathlib.Path(os.environ.get("BOOK", work / "book.pdf"))
    if "BOOK" not in os.environ:
        src = corpus / "pdfjs" / "tracemonkey.pdf"
        subprocess.run(["qpdf", "--empty", "--pages"] + [str(src)] * 25 + ["--", str(book)],
                       check=True)
    pages = subprocess.run(["qpdf", "--show-npages", str(book)], capture_output=True,
                           text=True).stdout.strip()
    print(f"book: {pages} pages, {book.stat().st_size} bytes")
    ours = work / "ours.py"
    ours.write_text(OURS)
    engines = [("redact_text", ours, dict(os.environ, PYTHONPATH=PACKAGE)),
               ("PyMuPDF", PEER, dict(os.environ))]
    for word in WORDS:
        print(f"word {word!r}")
        for name, script, env in engines:
            best = cpu = None
            note = ""
            for _ in range(RUNS):
                out = work / f"{name}.pdf"
                got, note = timed(script, book, out, env, word)
                if got is None:
                    print(f"  {name}: failed: {note}")
                    break
                best = got if best is None or got[0] < best[0] else best
                cpu = got[1] if cpu is None else min(cpu, got[1])
            if best is None:
                continue
            text = subprocess.run(["pdftotext", str(out), "-"], capture_output=True,
                                  text=True).stdout
            left = sum(word in w for w in text.split())
            print(f"  {name:12} wall {best[0]:6.2f} s  CPU {cpu:6.2f} s  peak RSS {best[2]:6.0f} MiB"
                  f"  output {out.stat().st_size:>9} bytes  pdftotext still finds {left}"
                  f"  ({note})")


if __name__ == "__main__":
    main()
