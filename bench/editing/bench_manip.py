"""Content editor decode + encode time against pikepdf's content parser, on the BENCH.txt files.

Content editor: decode + encode of every page of the BENCH.txt corpus files
(editor_for_page, which joins and inflates the page's streams, then encode),
against pikepdf's parse_content_stream + unparse_content_stream of every page.

Both are timed inside their own process over pages of a document loaded
beforehand: ours by build/bench/manip_tool ("time" mode), pikepdf here. Each
file is measured in ROUNDS alternating turns (ours, pikepdf, ours, ...); a
turn is the best of REPEATS passes over all pages, and each side's figure is
the median of its turns. Prints one row per file, the totals and the ratio.
"""

import os
import pathlib
import statistics
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

root = pathlib.Path(__file__).resolve().parents[2]
build = pathlib.Path(os.environ.get("BUILD", root / "build"))
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
REPEATS = int(os.environ.get("REPEATS", "5"))
ROUNDS = int(os.environ.get("ROUNDS", "3"))


def ours(tool, path):
    out = subprocess.run([str(tool), "time", str(REPEATS), str(path)], capture_output=True, text=True)
    line = out.stdout.strip()
    if out.returncode != 0 or not line or line.startswith("error"):
        return None
    _, best, _median, pages, ops = line.split("\t")
    return float(best), int(pages), int(ops)


def pikepdf_pass(pdf):
    import pikepdf

    for page in pdf.pages:
        pikepdf.unparse_content_stream(pikepdf.parse_content_stream(page))


def theirs(pdf):
    return common.best_ms(pikepdf_pass, REPEATS, pdf)


def main():
    try:
        import pikepdf
    except ImportError:
        print("bench_manip: pikepdf not installed; skipped")
        return 0
    tool = build / "bench" / "manip_tool"
    if not tool.exists() or not (corpus / "BENCH.txt").exists():
        print("bench_manip: build/bench/manip_tool or the corpus is missing; skipped")
        return 0
    files = common.bench_files(corpus)
    total_ours = total_theirs = 0.0
    ratios = []
    print(f"{'file':34} {'pages':>5} {'ops':>8} {'ours ms':>9} {'pikepdf ms':>11} {'ratio':>6}")
    for f in files:
        try:
            pdf = pikepdf.open(f)
        except Exception:  # an encrypted file without its password among them
            print(f"{f.name:34} skipped (pikepdf cannot open it without a password)")
            continue
        a, b = [], []
        info = None
        for _ in range(ROUNDS):
            info = ours(tool, f)
            if info is None:
                break
            a.append(info[0])
            b.append(theirs(pdf))
        pdf.close()
        if info is None:
            print(f"{f.name:34} skipped (not loaded by the editable model)")
            continue
        m, p = statistics.median(a), statistics.median(b)
        total_ours += m
        total_theirs += p
        ratios.append(m / p)
        print(f"{f.name:34} {info[1]:5} {info[2]:8} {m:9.2f} {p:11.2f} {m / p:6.2f}")
    print(f"{'total':34} {'':5} {'':8} {total_ours:9.2f} {total_theirs:11.2f} "
          f"{total_ours / total_theirs:6.2f}")
    print(f"median per-file ratio ours/pikepdf: {statistics.median(ratios):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
