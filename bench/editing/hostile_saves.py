#!/usr/bin/env python3
"""Time, peak memory and output size of add_annotation + save on hostile
shapes, against the file's size: N streams with a wrong /Length and no
"endstream" (each listed in a clean table), the same with one late
"endstream" after them, and a 300-level page tree whose nodes below the walk's
bound claim a million pages, with N pages under its deepest node. Each run is
a child process under a 1.5 GiB address-space limit and a time limit; time
and memory should grow linearly with the size, the output stay within a
small multiple of the input.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/editing/hostile_saves.py [--sizes 1000,2000]
"""

import argparse
import os
import pathlib
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

TIMEOUT = 120.0
LIMIT = 1536 << 20
FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
CONTENT = common.stream_object(b"", b"BT /F1 24 Tf 20 100 Td (Page one) Tj ET")


def page(parent, content):
    return (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 300 200] /Contents %d 0 R "
            b"/Resources << /Font << /F1 1 0 R >> >> >>" % (parent, content))


def unclosed(n, late):
    """Font 1, content 2, page 3, pages 4, catalog 5, then n streams whose data
    no "endstream" closes; with `late`, one more that has its keyword."""
    objs = [FONT, CONTENT, page(4, 2), b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Catalog /Pages 4 0 R >>"]
    objs += [b"<< /Length 999999 >>\nstream\n" + b"0123456789 " * 6] * n
    if late:
        objs.append(common.stream_object(b"", b"0123456789 " * 6))
    return common.classic_pdf(objs, b"/Root 5 0 R")


def deep_tree(n, levels=300):
    """Page 3 under root 2, n pages under a chain of `levels` nodes whose
    nodes below depth 256 say /Count 1000000; the root's /Count is right."""
    first_page = 100 + levels
    objs = {1: FONT, 2: b"<< /Type /Pages /Kids [3 0 R 100 0 R] /Count %d >>" % (n + 1),
            3: page(2, 4), 4: CONTENT, 5: b"<< /Type /Catalog /Pages 2 0 R >>"}
    for i in range(levels):
        last = i + 1 == levels
        kids = (b" ".join(b"%d 0 R" % (first_page + k) for k in range(n)) if last
                else b"%d 0 R" % (101 + i))
        count = 1000000 if i >= 256 else n
        objs[100 + i] = b"<< /Type /Pages /Kids [%s] /Count %d /Parent %d 0 R >>" % (
            kids, count, 2 if i == 0 else 99 + i)
    for k in range(n):
        objs[first_page + k] = page(99 + levels, 4)
    return common.classic_pdf(objs, b"/Root 5 0 R")


SHAPES = {"no endstream": lambda n: unclosed(n, False),
          "late endstream": lambda n: unclosed(n, True),
          "deep /Count lies": deep_tree}


def child(src, out):
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))
    import tarnwick
    try:
        doc = tarnwick.Document(src)
        doc.add_annotation(0, "highlight", (0, 0, 10, 10))
        doc.save(out)
        print(f"{os.path.getsize(out)}")
    except Exception as e:
        print(f"{type(e).__name__}: {e}"[:120])


def run(src, out):
    return common.measured_child([sys.executable, __file__, "--child", str(src), str(out)],
                                 TIMEOUT)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--child", nargs=2)
    ap.add_argument("--sizes", default="1000,2000,4000,8000,16000")
    args = ap.parse_args()
    if args.child:
        child(*args.child)
        return 0
    folder = pathlib.Path(tempfile.mkdtemp(prefix="tarnwick-hostile-saves-"))
    print("| shape | N | input KB | CPU s | wall s | peak RSS MiB | output KB (× input) |")
    print("|---|---|---|---|---|---|---|")
    for shape, make in SHAPES.items():
        for n in (int(s) for s in args.sizes.split(",")):
            src = folder / "in.pdf"
            src.write_bytes(make(n))
            out = folder / "out.pdf"
            out.unlink(missing_ok=True)
            wall, cpu, rss, result = run(src, out)
            size = src.stat().st_size
            shown = (f"{int(result) / 1000:.0f} ({int(result) / size:.2f})" if result.isdigit()
                     else result)
            print(f"| {shape} | {n} | {size / 1000:.0f} | {cpu:.2f} | {wall:.2f} | "
                  f"{rss / 1024:.0f} | {shown} |", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
