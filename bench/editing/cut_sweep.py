"""Files cut short: every corpus file cut at 50 %, 80 % and 97 % of its bytes,
our page count beside the largest of qpdf's, pdfinfo's and PyMuPDF's. Lists
every cut where ours is below the peers' largest. A file with a user password
(the corpus's passwords.tsv) is opened with it by every tool, as its reader
would; without it qpdf and pdfinfo count nothing while PyMuPDF reports the
page tree that it cannot show.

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


def user_passwords(corpus):
    """{path: the user password} from the passwords.tsv files beside the corpus files."""
    found = {}
    for tsv in corpus.rglob("passwords.tsv"):
        for line in tsv.read_text(encoding="utf-8").splitlines()[1:]:
            name, password, role = (line.split("\t") + ["", ""])[:3]
            if "user" in role:
                found.setdefault(tsv.parent / name, password)
    return found


def ours(path, password):
    r = run([sys.executable, "-c",
             "import sys, tarnwick\ntry: print(tarnwick.Document(sys.argv[1], sys.argv[2] or None)"
             ".page_count)\nexcept Exception: print(0)", path, password])
    return int(r.stdout.strip()) if r and r.returncode == 0 and r.stdout.strip() else -1


def qpdf(path, password):
    r = run(["qpdf", f"--password={password}", "--show-npages", path])
    m = re.match(r"\s*(\d+)", r.stdout) if r else None
    return int(m.group(1)) if m else 0


def pdfinfo(path, password):
    r = run(["pdfinfo", "-upw", password, path] if password else ["pdfinfo", path])
    m = re.search(r"^Pages:\s+(\d+)", r.stdout, re.M) if r else None
    return int(m.group(1)) if m else 0


def mupdf(path, password):
    r = run([sys.executable, "-c",
             "import sys, fitz\ntry:\n d = fitz.open(sys.argv[1])\n"
             " if sys.argv[2]: d.authenticate(sys.argv[2])\n print(d.page_count)\n"
             "except Exception: print(0)", path, password])
    return int(r.stdout.strip()) if r and r.returncode == 0 and r.stdout.strip() else 0


def one(args):
    path, cut, password = args
    data = path.read_bytes()
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(data[: int(len(data) * cut)])
        f.flush()
        peers = (qpdf(f.name, password), pdfinfo(f.name, password), mupdf(f.name, password))
        return path, cut, ours(f.name, password), peers


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", nargs="?")
    ap.add_argument("-j", type=int, default=3)
    a = ap.parse_args()
    corpus = common.corpus_dir(a.corpus)
    files = sorted(corpus.rglob("*.pdf"))
    passwords = user_passwords(corpus)
    below = []
    counts = {cut: [0, 0, 0] for cut in CUTS}  # cuts, ours >= peers' largest, peers found pages
    with concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        for path, cut, n, peers in pool.map(one, [(p, c, passwords.get(p, "")) for p in files
                                                        for c in CUTS]):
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
