#!/usr/bin/env python3
"""PDF/A validation time and memory of a 350-page book, shared and rewritten.

The 350-page book: three copies of samples/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf
joined by qpdf (fonts and forms shared), and the same rewritten by Ghostscript's
pdfwrite (every page's content and fonts written out again, nothing shared),
each validated by build/bench/pdfa_validate in its own process, the two books
alternating, --runs times. Prints the median (and range) of the in-process time
("ms": open, level detection and validation), of CPU time (user + system) and
wall time of the process, and its peak memory, with the machine's load average.

The books are made into build/pdfa-book/ once (not committed). With --compare
OTHER_EXE, the books are validated by both and the reports must agree.

Usage: bench/pdfa/pdfa_book.py [--runs N] [--exe PATH] [--compare PATH]
"""

import argparse
import json
import os
import pathlib
import re
import statistics
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parents[2]
build = pathlib.Path(os.environ.get("BUILD", root / "build"))
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
source = corpus / "samples" / "009-pdflatex-geotopo" / "GeoTopo-komprimiert.pdf"
books = root / "build" / "pdfa-book"


def make_books():
    books.mkdir(parents=True, exist_ok=True)
    joined = books / "book-qpdf.pdf"
    rewritten = books / "book-gs.pdf"
    if not joined.exists():
        subprocess.run(["qpdf", "--empty", "--pages", str(source), str(source), str(source), "--",
                        str(joined)], check=True)
    if not rewritten.exists():
        subprocess.run(["gs", "-q", "-dPDFA=2", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                        "-sColorConversionStrategy=RGB", f"-sOutputFile={rewritten}", str(joined)],
                       check=True, capture_output=True)
    return [joined, rewritten]


def run_once(exe, path):
    p = subprocess.run(["/usr/bin/time", "-f", "@@ %e %U %S %M", str(exe), str(path)],
                       capture_output=True, text=True, check=True)
    m = re.search(r"@@ ([\d.]+) ([\d.]+) ([\d.]+) (\d+)", p.stderr)
    report = json.loads(p.stdout)
    return {"ms": report["ms"], "wall": float(m.group(1)),
            "cpu": float(m.group(2)) + float(m.group(3)), "rss": int(m.group(4)) / 1024,
            "report": report}


def verdict(report):
    return (report["compliant"], [(i["rule"], i["message"], i["location"]) for i in report["issues"]])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--exe", default=str(build / "bench" / "pdfa_validate"))
    ap.add_argument("--compare")
    args = ap.parse_args()
    paths = make_books()
    runs = {p: [] for p in paths}
    for _ in range(args.runs):
        for p in paths:
            runs[p].append(run_once(args.exe, p))
    print(f"load average before and after: {os.getloadavg()[0]:.1f}")
    print("| file | pages | issues | in-process ms: median (min to max) | wall s | CPU s | peak MiB |")
    print("|---|---|---|---|---|---|---|")
    for p, rs in runs.items():
        ms = [r["ms"] for r in rs]
        issues = len(rs[0]["report"]["issues"])
        print(f"| {p.name} | 351 | {issues} | {statistics.median(ms):,.0f} ({min(ms):,.0f} to "
              f"{max(ms):,.0f}) | {statistics.median(r['wall'] for r in rs):.2f} | "
              f"{statistics.median(r['cpu'] for r in rs):.2f} | "
              f"{statistics.median(r['rss'] for r in rs):.0f} |")
    if args.compare:
        for p, rs in runs.items():
            other = run_once(args.compare, p)["report"]
            same = verdict(other) == verdict(rs[0]["report"])
            print(f"{p.name}: reports {'agree' if same else 'DIFFER'}")
            if not same:
                sys.exit(1)


if __name__ == "__main__":
    main()
