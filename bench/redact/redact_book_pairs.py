#!/usr/bin/env python3
"""The 350-page book (tracemonkey.pdf 25 times, one word on every page) through builds of ours
and PyMuPDF, whole processes (open, redact, save) run in turn, ROUNDS rounds; medians of CPU
(user + system of the process), wall, peak RSS, and the output size. Load averages are printed
before and after, since the machine may be shared.

Usage: /usr/bin/python3 bench/redact/redact_book_pairs.py [word] [rounds] BUILD_PYTHON_DIR...
"""
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", here.parents[2] / "shared" / "corpus"))
WORD = sys.argv[1] if len(sys.argv) > 1 else "trace"
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
BUILDS = sys.argv[3:] or [str(here.parents[1] / "build" / "python")]

OURS = """
import sys, tarnwick
d = tarnwick.Document(sys.argv[1])
d.redact_text(sys.argv[3])
d.save(sys.argv[2])
"""


def run(cmd, env, out):
    """CPU (user + system), wall and peak RSS of one process, and its output size."""
    r = subprocess.run(["/usr/bin/time", "-f", "%U %S %e %M", *cmd], env=env, capture_output=True,
                       text=True, timeout=1800)
    if r.returncode != 0:
        raise SystemExit(f"{cmd[:2]} failed: {r.stderr[-300:]}")
    user, system, wall, rss = r.stderr.strip().splitlines()[-1].split()
    return float(user) + float(system), float(wall), int(rss) / 1024, out.stat().st_size


def main():
    work = pathlib.Path(tempfile.mkdtemp())
    book = work / "book.pdf"
    subprocess.run(["qpdf", "--empty", "--pages"] + [str(corpus / "pdfjs" / "tracemonkey.pdf")] * 25
                   + ["--", str(book)], check=True)
    ours = work / "ours.py"
    ours.write_text(OURS)
    engines = [(b, dict(os.environ, PYTHONPATH=b), [sys.executable, str(ours)]) for b in BUILDS]
    engines.append(("PyMuPDF", dict(os.environ, PYTHONPATH=""), [sys.executable, str(here / "pymupdf_redact.py")]))
    print("load before:", os.getloadavg())
    rows = {name: [] for name, _, _ in engines}
    for _ in range(ROUNDS):
        for k, (name, env, cmd) in enumerate(engines):
            out = work / f"out{k}.pdf"
            full = [*cmd, str(book), str(out), WORD]
            rows[name].append(run(full, env, out))
    print("load after:", os.getloadavg())
    print(f"| engine | CPU s | wall s | peak RSS MiB | output bytes |  ({ROUNDS} rounds, medians)")
    for name, rs in rows.items():
        med = [statistics.median(r[i] for r in rs) for i in range(3)]
        print(f"| {name} | {med[0]:.2f} | {med[1]:.2f} | {med[2]:.1f} | {rs[-1][3]:,} |")
    ref = rows["PyMuPDF"]
    for name, rs in rows.items():
        if name != "PyMuPDF":
            ratios = [a[0] / b[0] for a, b in zip(rs, ref)]
            wr = [a[1] / b[1] for a, b in zip(rs, ref)]
            print(f"{name}: CPU x{statistics.median(ratios):.2f}, wall x{statistics.median(wr):.2f} of PyMuPDF (pair by pair)")


if __name__ == "__main__":
    main()
