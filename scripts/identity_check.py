#!/usr/bin/env python3
"""Fingerprints what a build writes for the shared corpus, so two builds can be
compared: a tidy-up must change no output beyond the faults it means to mend.

  identity_check.py run BUILD OUT.tsv [--jobs N]   fingerprint one build
  identity_check.py diff A.tsv B.tsv               list the rows that differ

Per corpus file: pages 1-3 rendered at 36 dpi, the text of every page (first 50),
the validate_pdfa report. Per BENCH.txt file besides: the saved bytes of one
redaction (its most frequent word of five letters or more) and of a merge of the
file with itself. Each row is a hash, or the error's type and message.
"""
import collections
import concurrent.futures
import json
import os
import subprocess
import sys

CORPUS = os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus")
TIMEOUT = 120

WORKER = r"""
import collections, hashlib, json, os, re, sys, tempfile
import tarnwick
path, bench = sys.argv[1], sys.argv[2] == "1"
rows = {}
def h(b):
    return hashlib.sha256(b).hexdigest()[:16]
def attempt(key, fn):
    try:
        rows[key] = fn()
    except Exception as e:  # the failure is the fingerprint
        rows[key] = "error " + type(e).__name__ + ": " + str(e)[:200]
def render():
    doc = tarnwick.Document(path)
    out = []
    for i in range(min(doc.page_count, 3)):
        out.append(h(bytes(doc[i].render(dpi=36).pixels)))
    return ",".join(out)
def text():
    doc = tarnwick.Document(path)
    return h("\f".join(doc.extract_text(i) for i in range(min(doc.page_count, 50))).encode())
def pdfa():
    r = tarnwick.validate_pdfa(path)
    return h(json.dumps([r.is_compliant] + sorted(f"{i.severity}|{i.rule}|{i.message}" for i in r.issues)).encode())
attempt("render", render)
attempt("text", text)
attempt("pdfa", pdfa)
if bench:
    def redact():
        doc = tarnwick.Document(path)
        words = collections.Counter(w for w in re.findall(r"[A-Za-z]{5,}", doc.extract_text(0)))
        if not words:
            return "no word"
        word = words.most_common(1)[0][0]
        r = doc.redact_text(word)
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "r.pdf")
            doc.save(out)
            return word + " " + str(r) + " " + h(open(out, "rb").read())
    def merge():
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "m.pdf")
            tarnwick.merge_pdfs([path, path], out)
            return h(open(out, "rb").read())
    attempt("redact", redact)
    attempt("merge", merge)
print(json.dumps(rows))
"""


def corpus_files():
    files = []
    for root, _, names in os.walk(CORPUS):
        files += [os.path.join(root, n) for n in names if n.lower().endswith(".pdf")]
    return sorted(files)


def bench_files():
    with open(os.path.join(CORPUS, "BENCH.txt")) as f:
        return {os.path.normpath(os.path.join(CORPUS, l.strip())) for l in f if l.strip() and not l.startswith("#")}


def one(build, path, bench):
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    try:
        p = subprocess.run([sys.executable, "-c", WORKER, path, "1" if bench else "0"], env=env,
                           capture_output=True, text=True, timeout=TIMEOUT)
        if p.returncode != 0:
            return {"process": f"exit {p.returncode}"}
        return json.loads(p.stdout.strip().splitlines()[-1])
    except subprocess.TimeoutExpired:
        return {"process": "timeout"}


def run(build, out, jobs):
    files = corpus_files()
    bench = bench_files()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool, open(out, "w") as f:
        futures = {pool.submit(one, build, p, os.path.normpath(p) in bench): p for p in files}
        results = {}
        for fut in concurrent.futures.as_completed(futures):
            results[futures[fut]] = fut.result()
        for p in files:
            for key, value in sorted(results[p].items()):
                f.write(f"{os.path.relpath(p, CORPUS)}\t{key}\t{value}\n")


def load(path):
    with open(path) as f:
        return {tuple(l.rstrip("\n").split("\t")[:2]): l.rstrip("\n").split("\t", 2)[2] for l in f}


def diff(a, b):
    ra, rb = load(a), load(b)
    changed = sorted(k for k in ra.keys() | rb.keys() if ra.get(k) != rb.get(k))
    kinds = collections.Counter(k[1] for k in changed)
    print(f"{len(ra)} rows before, {len(rb)} after; {len(changed)} differ: {dict(kinds)}")
    for k in changed:
        print(f"{k[0]}\t{k[1]}\n  before: {ra.get(k)}\n  after:  {rb.get(k)}")


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "run":
        jobs = int(sys.argv[sys.argv.index("--jobs") + 1]) if "--jobs" in sys.argv else 2
        run(sys.argv[2], sys.argv[3], jobs)
    elif len(sys.argv) == 4 and sys.argv[1] == "diff":
        diff(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
