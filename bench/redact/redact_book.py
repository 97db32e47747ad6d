#!/usr/bin/env python3
"""One word redacted on every page of a book, two builds side by side: tracemonkey.pdf joined
25 times (350 pages), and its pages redact_text accepts on both sides (1-9, 12, 14; the others
draw a font whose ToUnicode map the conservative reader refuses) joined 25 times (275 pages).
Each call is a process of its own (open, redact_text, save), the builds alternating; reports the
best CPU and wall time of the call itself, and its result.

Usage: /usr/bin/python3 bench/redact/redact_book.py BEFORE_BUILD AFTER_BUILD [word] [rounds]
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parents[2]
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
BUILDS = [("before", pathlib.Path(sys.argv[1]).resolve()), ("after", pathlib.Path(sys.argv[2]).resolve())]
WORD = sys.argv[3] if len(sys.argv) > 3 else "trace"
ROUNDS = int(sys.argv[4]) if len(sys.argv) > 4 else 5

CHILD = """
import json, sys, time, tarnwick
d = tarnwick.Document(sys.argv[1])
cpu, wall = time.process_time(), time.perf_counter()
try:
    r = d.redact_text(sys.argv[3])
    result = f"matches={r.matches_found} redacted={r.areas_redacted} pages={r.pages_affected}"
    d.save(sys.argv[2])
except RuntimeError as e:
    result = str(e)[:90]
print(json.dumps({"cpu": time.process_time() - cpu, "wall": time.perf_counter() - wall,
                  "result": result}))
"""


def main():
    src = corpus / "pdfjs" / "tracemonkey.pdf"
    with tempfile.TemporaryDirectory() as t:
        tmp = pathlib.Path(t)
        books = {"350 pages (x25)": tmp / "book.pdf", "275 accepted pages (x25)": tmp / "book11.pdf"}
        subprocess.run(["qpdf", "--empty", "--pages"] + [str(src)] * 25 + ["--", str(books["350 pages (x25)"])],
                       check=True)
        pages = []
        for _ in range(25):
            pages += [str(src), "1-9,12,14"]
        subprocess.run(["qpdf", "--empty", "--pages", *pages, "--", str(books["275 accepted pages (x25)"])],
                       check=True)
        print(f"word {WORD!r}, {ROUNDS} alternating rounds, best of each\n")
        print("| book | build | CPU s | wall s | result |\n|---|---|---|---|---|")
        for name, book in books.items():
            best = {}
            for _ in range(ROUNDS):
                for label, build in BUILDS:
                    env = dict(os.environ, PYTHONPATH=str(build / "python"))
                    r = subprocess.run(["/usr/bin/python3", "-c", CHILD, str(book), str(tmp / "out.pdf"), WORD],
                                       capture_output=True, text=True, env=env, cwd="/tmp")
                    res = json.loads(r.stdout.strip().splitlines()[-1])
                    b = best.setdefault(label, res)
                    b["cpu"] = min(b["cpu"], res["cpu"])
                    b["wall"] = min(b["wall"], res["wall"])
            for label, _ in BUILDS:
                b = best[label]
                print(f"| {name} | {label} | {b['cpu']:.2f} | {b['wall']:.2f} | {b['result']} |")
            print(f"| {name} | after / before | {best['after']['cpu'] / best['before']['cpu']:.3f} | "
                  f"{best['after']['wall'] / best['before']['wall']:.3f} | |", flush=True)


if __name__ == "__main__":
    main()
