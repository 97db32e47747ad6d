"""Peer figure for bench_content: pikepdf's content parser on the corpus's decoded page content.

Peer figure for bench_content: pikepdf's content parser over the same kind of
input (decoded page content of the corpus, decoding excluded from the timing).

    /usr/bin/python3 bench/render/bench_content.py [corpus]
"""

import os
import pathlib
import sys
import time

try:
    import pikepdf
except ImportError:
    sys.exit("pikepdf not installed (scripts/install-deps --test)")

root = pathlib.Path(__file__).resolve().parents[2]
corpus = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                      os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
if not (corpus / "index.tsv").exists():
    sys.exit(f"corpus not found at {corpus}")

contents = []
with open(corpus / "index.tsv") as index:
    rows = [line.rstrip("\n").split("\t") for line in index][1:]
for cols in rows:
    if "encrypt" in (cols[3] if len(cols) > 3 else ""):
        continue
    try:
        pdf = pikepdf.open(corpus / cols[0])
    except Exception:
        continue
    with pdf:
        try:
            for page in pdf.pages:
                c = page.obj.get("/Contents")
                streams = list(c) if isinstance(c, pikepdf.Array) else [c] if c is not None else []
                data = b"\n".join(s.read_bytes() for s in streams if isinstance(s, pikepdf.Stream))
                if data:
                    contents.append(data)
        except Exception:
            continue

scratch = pikepdf.new()
streams = [pikepdf.Stream(scratch, c) for c in contents]
total = sum(len(c) for c in contents)
t0 = time.perf_counter()
ops = 0
for s in streams:
    try:
        ops += len(pikepdf.parse_content_stream(s))
    except Exception:
        pass
secs = time.perf_counter() - t0
print(f"pikepdf parse_content_stream: {len(contents)} pages, {total / 1e6:.1f} MB, "
      f"{total / secs / 2**20:.1f} MiB/s, {ops / secs / 1e6:.2f} M ops/s")
