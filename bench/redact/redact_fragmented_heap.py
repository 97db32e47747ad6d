#!/usr/bin/env python3
"""redact_text of one line in a process whose heap is large and fragmented, beside pikepdf.

One process: a one-page file with one line of text is redacted ROUNDS times (a fresh
Document each time; the call alone is timed) on the process's small heap; then the heap
is filled with GIB GiB of small objects (1000 bytes each, below the allocator's mmap
threshold) and nine in ten are freed, and the same is timed again. pikepdf does the same
edit in the same process each time (open the bytes, drop the line's text-showing
operation, save to memory). Medians; the resident size of the process before and after
the redactions shows whether the call handed the host's free memory back to the system.
Last, for scale, what trimming this heap once costs (malloc_trim(0) through ctypes).

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/redact/redact_fragmented_heap.py [GIB] [ROUNDS]
"""
import ctypes
import io
import os
import pathlib
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

import tarnwick  # noqa: E402

pikepdf = common.import_or_skip("pikepdf", "pikepdf")

GIB = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 21
WORD = b"Confidential"

PDF = common.classic_pdf([
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
    b" /Resources << /Font << /F1 5 0 R >> >> >>",
    common.stream_object(b"", b"BT /F1 12 Tf 72 700 Td (" + WORD + b" line of text) Tj ET"),
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
])


def rss_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def ours():
    doc = tarnwick.Document(PDF)
    t = time.perf_counter()
    report = doc.redact_text(WORD.decode())
    elapsed = time.perf_counter() - t
    assert report.matches_found == 1, report
    return elapsed


def peer():
    t = time.perf_counter()
    with pikepdf.open(io.BytesIO(PDF)) as pdf:
        page = pdf.pages[0]
        kept = [(operands, op) for operands, op in pikepdf.parse_content_stream(page)
                if not (str(op) == "Tj" and WORD in bytes(operands[0]))]
        page.Contents = pdf.make_stream(pikepdf.unparse_content_stream(kept))
        pdf.save(io.BytesIO())
    return time.perf_counter() - t


def timed(label):
    ours()
    peer()  # first calls load what later ones reuse
    before = rss_mib()
    a = [ours() for _ in range(ROUNDS)]
    after = rss_mib()
    b = [peer() for _ in range(ROUNDS)]
    ms = [statistics.median(a) * 1000, statistics.median(b) * 1000]
    print(f"| {label} | {ms[0]:.2f} | {ms[1]:.2f} | {before:.0f} -> {after:.0f} |")
    return ms


def main():
    print(f"one line redacted, {ROUNDS} rounds each, medians; load {os.getloadavg()[0]:.1f}")
    print("| heap | redact_text ms | pikepdf ms | RSS MiB around the redactions |")
    small = timed("small")
    n = int(GIB * 2**30 / 1000)
    blob = b"\x01" * 1000
    heap = [bytearray(blob) for _ in range(n)]  # each a block of its own, written
    heap = heap[::10]  # nine in ten freed, the rest holding the heap's holes open
    big = timed(f"{GIB:g} GiB filled, 90 % freed")
    print(f"redact_text: {big[0] - small[0]:+.2f} ms on the fragmented heap; "
          f"pikepdf {big[1] - small[1]:+.2f} ms")
    libc = ctypes.CDLL("libc.so.6")
    t = time.perf_counter()
    libc.malloc_trim(0)
    print(f"for scale: malloc_trim(0) on this heap takes {(time.perf_counter() - t) * 1000:.0f} ms"
          f" (RSS now {rss_mib():.0f} MiB)")
    del heap


if __name__ == "__main__":
    main()
