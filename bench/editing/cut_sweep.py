"""Files cut short: every corpus file cut at 50 %, 80 % and 97 % of its bytes,
our page count beside the largest of qpdf's, pdfinfo's and PyMuPDF's. Lists
every cut where ours is below the peers' largest.

    PYTHONPATH=build/python /usr/bin/python3 bench/editing/cut_sweep.py [corpus] [-j N]

Each count runs in a process of its own with a time limit."""

import argparse
import concurrent.futures
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

CUTS = (0.5, 0.8, 0.97)
TIMEOUT = 60


def run(argv):
    try:
        return subprocess.run(argv, capture_output=True, text=True, errors="replace", timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None


def ours(path):
    r = run([sys.executable, "-c",
             "import sys, tarnwick\ntry: print(tarnwick.Document(sys.argv[1]).page_count)\n"
             "except Exception: print(0)", path])
    return int(r.stdout.strip()) if r and r.returncode == 0 and r.stdout.strip() else -1


def qpdf(path):
    r = run(["qpdf", "--show-npages", path])
    m = re.match(r"\s*(\d+)", r.stdout) if r else None
    return int(m.group(1)) if m else 0


def pdfinfo(path):
    r = run(["pdfinfo", path])
    m = re.search(r"^Pages:\s+(\d+)", r.stdout, re.M) if r else None
    return int(m.group(1)) if m else 0


def mupdf(path):
    r = run([sys.executable, "-c",
             "import sys, fitz\ntry: print(fitz.open(sys.argv[1]).page_count)\n"
             "except Exception: print(0)", path])
    return int(r.stdout.strip()) if r and r.returncode == 0 and r.stdout.strip() else 0


def one(args):
    path, cut = args
    data = path.read_bytes()
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(data[: int(len(data) * cut)])
        f.flush()
        peers = (qpdf(f.name), pdfinfo(f.name), mupdf(f.name))
        return path, cut, ours(f.name), peers


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", nargs="?")
    ap.add_argument("-j", type=int, default=3)
    a = ap.parse_args()
    corpus = common.corpus_dir(a.corpus)
    files = sorted(corpus.rglob("*.pdf"))
    below = []
    counts = {cut: [0, 0, 0] for cut in CUTS}  # cuts, ours >= peers' largest, peers found pages
    with concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        for path, cut, n, peers in pool.map(one, [(p, c) for p in files for c in CUTS]):
            best = max(peers)
            counts[cut][0] += 1
            counts[cut][2] += best > 0
            if n >= best:
                counts[cut][1] += 1
            else:
                below.append(f"{path.relative_to(corpus)} at {cut:.0%}: ours {n}, "
                             f"qpdf/pdfinfo/PyMuPDF {peers}")
    for cut, (total, fine, found) in counts.items():
        print(f"cut at {cut:.0%}: {total} files, peers find pages in {found}, "
              f"ours at or above the peers' largest in {fine}")
    print(f"below the peers' largest: {len(below)}")
    for line in below:
        print("  " + line)


if __name__ == "__main__":
    main()
