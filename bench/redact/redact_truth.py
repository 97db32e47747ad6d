#!/usr/bin/env python3
"""redact_text over the corpus, before and after: which calls succeed, fail (the term is still
found, or may be) and refuse (content, fonts or images it will not change), grouped by message;
and for every success, whether pdftotext, PyMuPDF and a qpdf dump find the term anywhere.

Terms: one frequent word of each unencrypted file (five letters or more, from pdftotext of the
pages kept) and each of "Page", "Form", "und", "the". Files are cut to their first PAGES pages
with qpdf. Each call runs in a process of its own under a time limit.

Usage: /usr/bin/python3 bench/redact/redact_truth.py BEFORE_BUILD AFTER_BUILD [--pages N]
           [--jobs J] [--out results.jsonl] [--limit K] [--reuse-before earlier.jsonl]
       /usr/bin/python3 bench/redact/redact_truth.py --summarize results.jsonl
"""
import argparse
import collections
import concurrent.futures
import json
import os
import pathlib
import re
import shutil
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent
root = here.parents[1]
sys.path.insert(0, str(here))
import truth_oracles  # noqa: E402
from truth_oracles import run  # noqa: E402

corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
FIXED_TERMS = ["Page", "Form", "und", "the"]
TRUTH = ("term still present", "term may still be present", "term cannot be redacted",
         "term found on page")

CHILD = """
import json, sys, tarnwick
try:
    d = tarnwick.Document(sys.argv[1])
    r = d.redact_text(sys.argv[3])
except RuntimeError as e:
    print(json.dumps({"error": str(e)})); sys.exit(0)
except Exception as e:
    print(json.dumps({"error": f"{type(e).__name__}: {e}"})); sys.exit(0)
d.save(sys.argv[2])
print(json.dumps({"report": [r.matches_found, r.areas_redacted, r.pages_affected]}))
"""


def frequent_word(path):
    r = run(["pdftotext", str(path), "-"], timeout=120)
    words = collections.Counter(re.findall(r"[A-Za-z]{5,}", r.stdout.decode("utf-8", "replace")))
    return words.most_common(1)[0][0] if words else None


def encrypted(path):
    return run(["qpdf", "--is-encrypted", str(path)], timeout=60).returncode == 0


def redact(build, src, out, term):
    env = dict(os.environ, PYTHONPATH=str(build / "python"))
    r = run(["/usr/bin/python3", "-c", CHILD, str(src), str(out), term], timeout=180, env=env,
            cwd="/tmp")
    try:
        return json.loads(r.stdout.decode().strip().splitlines()[-1])
    except Exception:  # noqa: BLE001
        tail = r.stderr.decode(errors="replace").strip().splitlines()[-1:] or [""]
        return {"crash": f"exit {r.returncode}: {tail[0][:120]}"}


def job(name, path, builds, pages, reuse=None):
    import time
    start = time.perf_counter()
    work = pathlib.Path(tempfile.mkdtemp())
    try:
        cut = work / "in.pdf"
        r = run(["qpdf", str(path), "--pages", ".", f"1-{pages}", "--", str(cut)])
        if r.returncode not in (0, 3):
            r = run(["qpdf", str(path), "--pages", ".", "1-z", "--", str(cut)])
        if r.returncode not in (0, 3) or not cut.exists():
            return [{"file": name, "skipped": "qpdf cannot cut it"}]
        rows = []
        word = frequent_word(cut)
        terms = ([("word", word)] if word else []) + [(t, t) for t in FIXED_TERMS]
        for kind, term in terms:
            for label, build in builds:
                if reuse and (name, term, label) in reuse:
                    rows.append(reuse[(name, term, label)])
                    continue
                out = work / f"{label}.pdf"
                res = redact(build, cut, out, term)
                row = {"file": name, "kind": kind, "term": term, "build": label, **res}
                if "report" in res:
                    row["found"] = truth_oracles.findings(out, term)
                rows.append(row)
                if out.exists():
                    out.unlink()
        rows.append({"file": name, "seconds": round(time.perf_counter() - start, 1)})
        return rows
    finally:
        shutil.rmtree(work, ignore_errors=True)


def group(message):
    message = re.sub(r"\d+", "N", message)
    message = re.sub(r"\(font [^)]*\)", "(font F)", message)
    return message[:150]


def unreadable(finding):
    """An oracle that could not read the file: not a place where it found the term."""
    return any(w in finding for w in ("cannot read", "unreadable", "cannot dump", "timeout",
                                      "does not decode"))


def leaking(row):
    return any(not unreadable(f) for f in row["found"])


def outcome(row):
    if "report" in row:
        return "success"
    if "crash" in row:
        return "crash"
    return "fail" if row["error"].startswith(TRUTH) else "refuse"


def summarize(rows):
    rows = [r for r in rows if "build" in r]
    builds = sorted({r["build"] for r in rows}, key=lambda b: b != "before")
    for kind in ["word"] + FIXED_TERMS:
        sel = [r for r in rows if r["kind"] == kind]
        if not sel:
            continue
        print(f"\n### {'a frequent word (five letters or more)' if kind == 'word' else repr(kind)}\n")
        print("| build | runs | success | clean | leaking | not read by an oracle | fail | refuse "
              "| crash/timeout |")
        print("|---|---|---|---|---|---|---|---|---|")
        for b in builds:
            s = [r for r in sel if r["build"] == b]
            c = collections.Counter(outcome(r) for r in s)
            ok = [r for r in s if outcome(r) == "success"]
            leak = sum(1 for r in ok if leaking(r))
            unread = sum(1 for r in ok if not leaking(r) and r["found"])
            print(f"| {b} | {len(s)} | {c['success']} | {len(ok) - leak - unread} | {leak} | "
                  f"{unread} | {c['fail']} | {c['refuse']} | {c['crash']} |")
        for b in builds:
            s = [r for r in sel if r["build"] == b]
            for what in ("fail", "refuse", "crash"):
                g = collections.Counter(group(r.get("error") or r.get("crash"))
                                        for r in s if outcome(r) == what)
                if g:
                    print(f"\n{b}, {what} by message:")
                    for msg, n in g.most_common():
                        print(f"- {n} × {msg}")
            where, unread = collections.Counter(), collections.Counter()
            for r in s:
                if outcome(r) != "success":
                    continue
                where.update({re.sub(r"object \d+|p\d+", "#", f.split(":")[0])
                              for f in r["found"] if not unreadable(f)})
                unread.update({re.sub(r"\d+", "N", f)[:80] for f in r["found"] if unreadable(f)})
            if where:
                print(f"\n{b}, successes whose term a reader still finds, by where:")
                for w, n in where.most_common(25):
                    print(f"- {n} × {w}")
            if unread:
                print(f"\n{b}, successes an oracle could not read:")
                for w, n in unread.most_common(10):
                    print(f"- {n} × {w}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before", nargs="?")
    ap.add_argument("after", nargs="?")
    ap.add_argument("--pages", type=int, default=4)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--out", default="redact_truth.jsonl")
    ap.add_argument("--summarize")
    ap.add_argument("--reuse-before", help="take the before build's rows from an earlier run")
    a = ap.parse_args()
    if a.summarize:
        summarize([json.loads(line) for line in open(a.summarize)])
        return
    builds = [("before", pathlib.Path(a.before).resolve()), ("after", pathlib.Path(a.after).resolve())]
    files = [p for p in sorted(corpus.rglob("*.pdf")) if "passwords" not in str(p)]
    if a.limit:
        files = files[:a.limit]
    reuse = {}
    if a.reuse_before:
        for line in open(a.reuse_before):
            r = json.loads(line)
            if r.get("build") == "before":
                reuse[(r["file"], r["term"], "before")] = r
    rows = []
    with open(a.out, "w") as sink, concurrent.futures.ProcessPoolExecutor(a.jobs) as pool:
        futures = [pool.submit(job, str(p.relative_to(corpus)), p, builds, a.pages, reuse)
                   for p in files if not encrypted(p)]
        for f in concurrent.futures.as_completed(futures):
            for row in f.result():
                rows.append(row)
                sink.write(json.dumps(row) + "\n")
                sink.flush()
                if "build" in row:
                    what = row.get("report") or row.get("error") or row.get("crash")
                    print(f"{row['file']} [{row['term']}] {row['build']}: {what}"
                          + (f" found: {row['found'][:3]}" if row.get("found") else ""), flush=True)
    summarize(rows)


if __name__ == "__main__":
    main()
