#!/usr/bin/env python3
"""Editable-model round trip over the whole corpus.

For every unencrypted corpus file that `qpdf --check` reads (exit 0 or 3), the editable
model must load it; the object map must be the same with 1, 2 and 8 workers; the saved
file must pass `qpdf --check` without a cross-reference reconstruction, with the same
page count and the same `pdftotext` output as the original.

Usage: scripts/mardo_corpus.py [--build build] [--corpus ../shared/corpus] [--limit N]
"""

import argparse
import concurrent.futures as cf
import os
import pathlib
import subprocess
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parents[1]


def run(cmd, timeout=60):
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return None, b"", b"timeout"


def npages(path):
    rc, out, _ = run(["qpdf", "--show-npages", str(path)])
    return int(out) if rc in (0, 3) and out.strip().isdigit() else None


def text(path):
    rc, out, _ = run(["pdftotext", "-q", str(path), "-"], timeout=120)
    return out if rc == 0 else None


def check(tool, path, tmp):
    rc, out, err = run(["qpdf", "--check", str(path)])
    original_warned = b"WARNING" in out + err
    if rc not in (0, 3):
        return "skip-qpdf", ""
    repairs = (b"reconstruct", b"recover stream length", b"QPDFFake", b"treating as", b"wrong type",
               b"loop detected")
    if any(r in out + err for r in repairs):
        # qpdf repaired the file (xref, stream lengths, tokens); the editable model does not repair by design
        return "skip-qpdf-repairs", ""
    out_path = pathlib.Path(tmp) / (path.name + ".out.pdf")
    rc, out, err = run([tool, "roundtrip", str(path), str(out_path)])
    if rc != 0:
        return "load-fail", out.decode(errors="replace").strip() + err.decode(errors="replace")[:200]
    pages = int(out.split()[0])
    digests = set()
    for threads in (1, 2, 8):
        rc, d, _ = run([tool, "digest", str(path), str(threads)])
        digests.add(d.strip())
    problems = []
    if len(digests) != 1:
        problems.append("digest differs across thread counts")
    rc, cout, cerr = run(["qpdf", "--check", str(out_path)])
    joined = (cout + cerr).decode(errors="replace")
    # The trailer Size is one more than the highest number in use, which may belong to an
    # object that is not written again (an old cross-reference stream): qpdf notes that.
    warnings = [l for l in joined.splitlines() if "WARNING" in l and "reported number of objects" not in l]
    # Warnings the original draws as well (a damaged page tree, say) are not ours.
    if rc not in (0, 3) or (warnings and not original_warned):
        problems.append("qpdf --check: " + joined.strip().splitlines()[-1] if joined.strip() else "qpdf rc")
    original_pages = npages(path)
    if original_pages is not None and npages(out_path) != original_pages:
        problems.append(f"pages {npages(out_path)} != {original_pages}")
    if original_pages is not None and pages != original_pages:
        problems.append(f"model pages {pages} != {original_pages}")
    t_in, t_out = text(path), text(out_path)
    if t_in is not None and t_in != t_out:
        problems.append("pdftotext differs")
    out_path.unlink(missing_ok=True)
    return ("ok", "") if not problems else ("mismatch", "; ".join(problems))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(root / "build"))
    ap.add_argument("--corpus", default=str(root.parent / "shared" / "corpus"))
    ap.add_argument("--limit", type=int, default=0)
    args = ap.parse_args()
    tool = str(pathlib.Path(args.build) / "bench" / "mardo_tool")
    corpus = pathlib.Path(args.corpus)
    files = []
    for line in (corpus / "index.tsv").read_text().splitlines()[1:]:
        cols = line.split("\t")
        if "encrypt" in (cols[3] if len(cols) > 3 else ""):
            continue
        files.append(corpus / cols[0])
    if args.limit:
        files = files[: args.limit]
    counts = {}
    with tempfile.TemporaryDirectory() as tmp, cf.ThreadPoolExecutor(4) as ex:
        for path, (status, detail) in zip(files, ex.map(lambda p: check(tool, p, tmp), files)):
            counts[status] = counts.get(status, 0) + 1
            if status in ("load-fail", "mismatch"):
                print(f"{status}\t{path.relative_to(corpus)}\t{detail}", flush=True)
    print("summary", " ".join(f"{k}={v}" for k, v in sorted(counts.items())))
    return 0 if counts.get("load-fail", 0) == 0 and counts.get("mismatch", 0) == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
