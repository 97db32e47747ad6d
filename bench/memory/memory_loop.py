#!/usr/bin/env python3
"""Memory over repeated rounds of work on the BENCH.txt files: it must not keep growing.

Memory over repeated work on the benchmark set (BENCH.txt): each round opens
every file, renders every page, extracts its text and blocks, searches, and
drops everything. Resident set size and tracemalloc's traced Python memory are
printed after each round; after the warm-up rounds neither may keep growing.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/memory/memory_loop.py [rounds] [dpi] [corpus]
"""

import gc
import os
import pathlib
import sys
import tracemalloc

import tarnwick

root = pathlib.Path(__file__).resolve().parents[2]
rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 6
dpi = float(sys.argv[2]) if len(sys.argv) > 2 else 72.0
corpus = pathlib.Path(sys.argv[3] if len(sys.argv) > 3 else
                      os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))


def rss_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def main():
    if not (corpus / "BENCH.txt").exists():
        print("corpus not found: skipped")
        return 0
    passwords = {}
    for line in (corpus / "pdfjs" / "passwords.tsv").read_text().splitlines()[1:]:
        cols = line.split("\t")
        if len(cols) == 2:
            passwords["pdfjs/" + cols[0]] = cols[1]
    names = [n for n in (corpus / "BENCH.txt").read_text().splitlines()
             if n and not n.startswith("#")]
    tracemalloc.start()
    figures = []
    for r in range(rounds):
        pages = failures = 0
        for name in names:
            try:
                doc = tarnwick.Document(str(corpus / name), passwords.get(name))
            except Exception as e:
                failures += 1
                if r == 0:
                    print(f"{name}: {type(e).__name__}: {e}")
                continue
            for page in doc:
                try:
                    image = page.render(dpi=dpi)
                    assert len(image.pixels) == image.width * image.height * 4
                    page.extract_text()
                    page.extract_text_blocks()
                except Exception:
                    failures += 1
                pages += 1
            doc.search("the")
            del doc, page
        gc.collect()
        traced, _ = tracemalloc.get_traced_memory()
        figures.append((rss_kib(), traced))
        print(f"round {r + 1}: {pages} pages, {failures} failures, RSS {figures[-1][0] / 1024:.1f} MiB, "
              f"traced {traced / 1024:.1f} KiB", flush=True)
    if len(figures) >= 3:
        # Rounds after the second: allocator caches and once-built tables are warm.
        steady = figures[1:]
        growth = steady[-1][0] - steady[0][0]
        print(f"RSS growth from round 2 to {rounds}: {growth / 1024:.1f} MiB; "
              f"traced growth {(steady[-1][1] - steady[0][1]) / 1024:.1f} KiB")
        return 1 if growth > 16 * 1024 else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
