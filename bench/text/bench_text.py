"""Peer figure for bench_text: PyMuPDF's get_text() over the BENCH.txt pages, single-threaded.

Peer figure for bench_text: PyMuPDF's page.get_text() over the pages of the
corpus benchmark set (BENCH.txt), single-threaded, best of three rounds (wall and CPU time).

    /usr/bin/python3 bench/text/bench_text.py [corpus]

TARNWICK_BENCH_PER_FILE=1 also lists each file's best CPU time.
"""

import os
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

fitz = common.import_or_skip("fitz", "PyMuPDF")
corpus = common.corpus_dir(sys.argv[1] if len(sys.argv) > 1 else None)
if not (corpus / "BENCH.txt").exists():
    print("corpus not found: skipped")
    sys.exit(0)

passwords = {}
with open(corpus / "pdfjs" / "passwords.tsv") as f:
    for line in f:
        cols = line.rstrip("\n").split("\t")
        if len(cols) == 2:
            passwords["pdfjs/" + cols[0]] = cols[1]
docs = []
names = []
for name in (corpus / "BENCH.txt").read_text().splitlines():
    if not name or name.startswith("#"):
        continue
    try:
        doc = fitz.open(corpus / name)
        if doc.needs_pass:
            doc.authenticate(passwords.get(name, ""))
        docs.append(doc)
        names.append(name)
    except Exception as e:
        print(f"{name} does not open: {e}")

best = best_cpu = float("inf")
file_cpu = [float("inf")] * len(docs)
pages = chars = 0
for _ in range(3):
    pages = chars = 0
    t0 = time.perf_counter()
    c0 = time.process_time()
    for d, doc in enumerate(docs):
        f0 = time.process_time()
        for page in doc:
            chars += len(page.get_text().encode("utf-8"))
            pages += 1
        file_cpu[d] = min(file_cpu[d], time.process_time() - f0)
    best_cpu = min(best_cpu, time.process_time() - c0)
    best = min(best, time.perf_counter() - t0)
print(f"PyMuPDF get_text: {pages} pages, {chars} bytes of text, {best * 1000:.1f} ms, "
      f"{pages / best:.1f} pages/s; CPU {best_cpu * 1000:.1f} ms, {pages / best_cpu:.1f} pages/s")
if os.environ.get("TARNWICK_BENCH_PER_FILE"):
    for name, t in zip(names, file_cpu):
        print(f"  {t * 1000:7.2f} ms  {name}")
