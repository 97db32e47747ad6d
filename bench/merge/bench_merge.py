"""Merge time, peak memory and output size of 100 files against qpdf and pikepdf.

Merging 100 files: tarnwick.merge_pdfs against `qpdf --empty --pages ... --`
and pikepdf (`pages.extend`, then save), in one run.

The inputs are the BENCH.txt files that open without a password, repeated up
to 100 paths. Each engine runs as its own process, in turn (ours, qpdf,
pikepdf, ours, ...) for ROUNDS rounds; the table gives the median wall time,
the median peak RSS of the process and the output size, and each peer's time
and memory as a ratio to ours.

With --check, the output of merge_pdfs is then checked page for page: the page
count is the sum, `qpdf --check` passes, and every page's pdftotext text and
pdftoppm render (24 dpi) equal those of the input page it came from; the same
is done for PAIRS pairs of corpus files (seeded choice among the unencrypted
files under 2 MiB that the editable model loads).
"""

import os
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import time

root = pathlib.Path(__file__).resolve().parents[2]
build = pathlib.Path(os.environ.get("BUILD", root / "build"))
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
ROUNDS = int(os.environ.get("ROUNDS", "5"))
PAIRS = int(os.environ.get("PAIRS", "40"))
FILES = 100

OURS = "import sys, tarnwick; tarnwick.merge_pdfs(sys.argv[2:], sys.argv[1])"
PIKEPDF = """
import sys, pikepdf
out = pikepdf.new()
for p in sys.argv[2:]:
    with pikepdf.open(p) as src:
        out.pages.extend(src.pages)
out.save(sys.argv[1])
"""


def timed(cmd, env=None):
    """Wall seconds and peak RSS (MiB) of one process."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - t0
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode not in (0, 3):  # qpdf: 3 = warnings
        raise RuntimeError(f"{cmd[0]} failed ({proc.returncode}): {err[-500:]}")
    return wall, usage.ru_maxrss / 1024


def run(*args):
    return subprocess.run(args, capture_output=True, timeout=600)


def pages_of(path):
    r = run("qpdf", "--show-npages", str(path))
    return int(r.stdout) if r.returncode in (0, 3) else 0


def texts(path):
    """pdftotext's text of each page (the pages end in form feeds)."""
    out = run("pdftotext", "-q", "-layout", str(path), "-").stdout
    return out.split(b"\f")[:-1]


def renders(path, tmp):
    stem = pathlib.Path(tmp) / "page"
    for old in pathlib.Path(tmp).glob("page-*"):
        old.unlink()
    run("pdftoppm", "-q", "-r", "24", str(path), str(stem))
    return [p.read_bytes() for p in sorted(pathlib.Path(tmp).glob("page-*"),
                                           key=lambda p: int(p.stem.split("-")[-1]))]


def needs_appearances(path):
    """The form asks viewers to draw its fields anew (from its own /DR and
    /DA, which a merge does not carry into the base's form)."""
    r = run("qpdf", "--json=2", "--json-key=acroform", str(path))
    return b'"needappearances": true' in r.stdout


def one_render(path, n):
    return run("pdftoppm", "-q", "-r", "24", "-f", str(n), "-l", str(n), str(path)).stdout


def check(merged, inputs, cache):
    """Problems found in `merged` against its `inputs` (empty when none)."""
    problems = []
    r = run("qpdf", "--check", str(merged))
    if r.returncode not in (0, 3):
        problems.append(f"qpdf --check: {r.stdout.decode(errors='replace')[-300:]}")
    with tempfile.TemporaryDirectory() as tmp:
        want_text, want_render, origin = [], [], []
        for p in inputs:
            if p not in cache:
                cache[p] = (texts(p), renders(p, tmp))
            want_text += cache[p][0]
            want_render += cache[p][1]
            origin += [(p, n + 1) for n in range(len(cache[p][1]))]
        got_text, got_render = texts(merged), renders(merged, tmp)
    if len(got_render) != len(want_render) or pages_of(merged) != len(want_render):
        problems.append(f"{pages_of(merged)} pages, inputs have {len(want_render)}")
        return problems
    for i, (a, b) in enumerate(zip(got_text, want_text)):
        if a != b:
            problems.append(f"page {i + 1}: text differs")
    for i, (a, b) in enumerate(zip(got_render, want_render)):
        # A page rendered inside a whole document now and then comes out
        # differently; a page that differs is rendered again on its own.
        if a != b and one_render(merged, i + 1) != one_render(*origin[i]):
            note = " (its form needs appearances)" if needs_appearances(origin[i][0]) else ""
            problems.append(f"page {i + 1}: render differs{note}")
    return problems


def bench_inputs():
    names = [l.strip() for l in (corpus / "BENCH.txt").read_text().splitlines()
             if l.strip() and not l.startswith("#")]
    usable = [corpus / n for n in names if b"/Encrypt" not in (corpus / n).read_bytes()]
    return (usable * (FILES // len(usable) + 1))[:FILES]


def main():
    if not (corpus / "BENCH.txt").exists() or not (build / "python" / "tarnwick").exists():
        sys.exit("bench_merge: the corpus or build/python is missing")
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    inputs = bench_inputs()
    paths = [str(p) for p in inputs]
    engines = {
        "tarnwick": lambda out: [sys.executable, "-c", OURS, out, *paths],
        "qpdf": lambda out: ["qpdf", "--empty", "--pages", *paths, "--", out],
        "pikepdf": lambda out: [sys.executable, "-c", PIKEPDF, out, *paths],
    }
    figures = {name: ([], []) for name in engines}
    print(f"merging {len(paths)} files ...", flush=True)
    sizes = {}
    with tempfile.TemporaryDirectory() as tmp:
        for _ in range(ROUNDS):
            for name, cmd in engines.items():
                out = os.path.join(tmp, f"{name}.pdf")
                wall, rss = timed(cmd(out), env)
                figures[name][0].append(wall)
                figures[name][1].append(rss)
                sizes[name] = os.path.getsize(out)
        pages = {name: pages_of(os.path.join(tmp, f"{name}.pdf")) for name in engines}
        print(f"{len(paths)} files, {sum(pages_of(p) for p in inputs)} pages in all;"
              f" {ROUNDS} rounds, medians")
        base_t = statistics.median(figures["tarnwick"][0])
        base_m = statistics.median(figures["tarnwick"][1])
        print(f"{'engine':10} {'wall s':>8} {'peak MiB':>9} {'output MB':>10} {'pages':>6}"
              f" {'time/ours':>10} {'mem/ours':>9}")
        for name in engines:
            t = statistics.median(figures[name][0])
            m = statistics.median(figures[name][1])
            print(f"{name:10} {t:8.2f} {m:9.0f} {sizes[name] / 1e6:10.1f} {pages[name]:6d}"
                  f" {t / base_t:10.2f} {m / base_m:9.2f}")
        if "--check" not in sys.argv:
            return
        cache = {}
        problems = check(os.path.join(tmp, "tarnwick.pdf"), inputs, cache)
        print(f"check, {len(paths)} files at once: {'ok' if not problems else problems[:10]}")
        failures = 0
        candidates = []
        for line in (corpus / "index.tsv").read_text().splitlines()[1:]:
            cols = line.split("\t") + ["", "", ""]
            if "encrypt" not in cols[3] and int(cols[1]) < 2 << 20:
                candidates.append(corpus / cols[0])
        rng = random.Random(46)
        tried = refused = 0
        out = os.path.join(tmp, "pair.pdf")
        while tried < PAIRS:
            pair = rng.sample(candidates, 2)
            r = subprocess.run([sys.executable, "-c", OURS, out, *map(str, pair)],
                               capture_output=True, env=env, timeout=300)
            if r.returncode != 0:
                refused += 1  # a file the editable model does not load
                continue
            if any(run("qpdf", "--check", str(p)).returncode not in (0, 3) or
                   run("pdfinfo", str(p)).returncode != 0 for p in pair):
                continue  # the oracles cannot read an input
            tried += 1
            problems = check(out, list(pair), cache)
            if problems:
                failures += 1
                print(f"  {pair[0].name} + {pair[1].name}: {problems[:3]}")
        print(f"check, {PAIRS} pairs: {failures} with differences ({refused} pairs refused)")


if __name__ == "__main__":
    main()
