"""Editable model load + save time against pikepdf and PyMuPDF, on the BENCH.txt files.

Editable model: load + save of the BENCH.txt corpus files, against pikepdf
(open + save to memory) and PyMuPDF (`tobytes`, i.e. save to bytes), in one run.

Ours runs through build/bench/mardo_tool ("time" mode: best of N load+save to
memory per file, timed inside the process). The peers are timed the same way
(best of N, in-process). Prints one row per file and the totals.
"""

import io
import os
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

root = pathlib.Path(__file__).resolve().parents[2]
build = pathlib.Path(os.environ.get("BUILD", root / "build"))
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
REPEATS = int(os.environ.get("REPEATS", "5"))


def pikepdf_save(data):
    import pikepdf

    with pikepdf.open(io.BytesIO(data)) as pdf:
        out = io.BytesIO()
        pdf.save(out)


def fitz_save(data):
    import fitz

    doc = fitz.open(stream=data, filetype="pdf")
    doc.tobytes()
    doc.close()


def main():
    tool = build / "bench" / "mardo_tool"
    if not tool.exists() or not (corpus / "BENCH.txt").exists():
        print("bench_mardo: build/bench/mardo_tool or the corpus is missing; skipped")
        return 0
    files = common.bench_files(corpus)
    ours = {}
    out = subprocess.run([str(tool), "time", str(REPEATS)] + [str(f) for f in files],
                         capture_output=True, text=True)
    for line in out.stdout.splitlines():
        if line.startswith("error") or "\t" not in line:
            continue
        path, ms = line.rsplit("\t", 1)
        ours[path] = float(ms)
    totals = [0.0, 0.0, 0.0]
    print(f"{'file':34} {'mardo ms':>9} {'pikepdf ms':>11} {'PyMuPDF ms':>11}")
    for f in files:
        data = f.read_bytes()
        m = ours.get(str(f))
        if m is None:  # not loaded by ours (an encrypted file, for one): left out of the totals
            print(f"{f.name:34} {'fail':>9}")
            continue
        p = common.best_ms(pikepdf_save, REPEATS, data)
        z = common.best_ms(fitz_save, REPEATS, data)
        totals[0] += m
        totals[1] += p
        totals[2] += z
        print(f"{f.name:34} {m:9.2f} {p:11.2f} {z:11.2f}")
    print(f"{'total':34} {totals[0]:9.2f} {totals[1]:11.2f} {totals[2]:11.2f}")
    print(f"ratio to PyMuPDF: {totals[0] / totals[2]:.2f}  ratio to pikepdf: {totals[0] / totals[1]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
