#!/usr/bin/env python3
"""redact_text over every corpus file, two builds side by side: a frequent word and a
hyphenated word of each file, successes, failures grouped by message, and whether a reader
still finds the term afterwards.

Terms, chosen once per file with the AFTER build's read side:
  word:    the most frequent word of five letters or more in pdftotext's text of page 1, else
           of the document;
  hyphen:  a word the read side's extraction (Document.extract_text) joins across a line-end
           hyphen: a line of `pdftotext -raw` ending in three letters or more and "-", the next
           line starting with a lower-case letter (ligatures expanded), the joined word
           found as a word in the page's extraction; the first of five letters or
           more on the earliest page (first PAGES pages), else the first shorter one.
  capital: a word pdftotext joins across a line-end hyphen whose second half starts with a
           capital or a digit (a line of `pdftotext -raw` ending in two letters or digits or
           more and "-", the next starting with a capital or digit, the joined word found in
           pdftotext's own page text); chosen as `hyphen` is.
Each redact_text call runs on the whole file in a process of its own under a time limit, with
the build's package copied to a stable place by the caller (PATH is its python dir). After a
success, the saved file's pages are read with the AFTER build's Document.extract_text and with
pdftotext for the term.

Usage: /usr/bin/python3 bench/redact/redact_sweep.py before=PYDIR after=PYDIR [--jobs 3]
           [--pages 20] [--limit K] [--out sweep.jsonl] [--reuse earlier.jsonl]
       (the last build chooses the terms; --reuse takes the choices and the runs of the builds
       an earlier run made, so the builds can run at different times; leave its choice lines
       out to choose afresh, keeping the runs whose term is chosen again)
       /usr/bin/python3 bench/redact/redact_sweep.py --summarize sweep.jsonl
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
sys.path.insert(0, str(here.parent))
from common import run  # noqa: E402

corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", here.parents[1].parent / "shared" / "corpus"))
KINDS = ("word", "hyphen", "capital")
STILL_EXTRACTED = "(text extraction)"

CHOOSE = r"""
import collections, json, re, subprocess, sys, unicodedata
import tarnwick
path, pages = sys.argv[1], int(sys.argv[2])

# Ligatures expanded; other compatibility forms (full-width letters) are kept, as search keeps them.
def unlig(text):
    return "".join(unicodedata.normalize("NFKC", c) if "\ufb00" <= c <= "\ufb06" else c
                   for c in text)

def pdftotext(*args):
    try:
        r = subprocess.run(["pdftotext", "-enc", "UTF-8", *args, path, "-"], capture_output=True,
                           timeout=120)
    except subprocess.TimeoutExpired:
        return ""
    return unlig(r.stdout.decode("utf-8", "replace"))

def frequent(text):
    c = collections.Counter(re.findall(r"[A-Za-z]{5,}", text))
    return c.most_common(1)[0][0] if c else None

out = {}
word = frequent(pdftotext("-f", "1", "-l", "1"))
out["word_from"] = "page 1" if word else "document"
out["word"] = word or frequent(pdftotext())
try:
    doc = tarnwick.Document(path)
    out["pages"] = doc.page_count
except Exception as e:
    out["open_error"] = f"{type(e).__name__}: {e}"[:200]
    print(json.dumps(out)); sys.exit(0)
def extracted(p):
    try:
        return unlig(doc.extract_text(p))
    except Exception:
        return ""

# The first word of five letters or more (else the first shorter one) that a line of
# `pdftotext -raw` ending in `line_end` and "-" and the next starting with `line_start` make,
# found as a word in `page_text(p)`.
def joined_word(line_end, line_start, page_text):
    short = None
    for p in range(min(doc.page_count, pages)):
        raw = pdftotext("-raw", "-f", str(p + 1), "-l", str(p + 1)).splitlines()
        joined = page_text(p)
        for a, b in zip(raw, raw[1:]):
            m, n = line_end.search(a), line_start.match(b)
            if not m or not n:
                continue
            term = m.group(1) + n.group(1)
            if re.search(r"\b" + term + r"\b", joined):
                hit = {"term": term, "page": p + 1, "lines": [a.strip()[-40:], b.strip()[:40]]}
                if len(term) >= 5:
                    return hit
                short = short or hit
    return short

hit = joined_word(re.compile(r"([A-Za-z]{3,})-\s*$"), re.compile(r"^\s*([a-z][a-z]+)"), extracted)
if hit:
    out["hyphen"] = hit
hit = joined_word(re.compile(r"([A-Za-z0-9]{2,})-\s*$"), re.compile(r"^\s*([A-Z0-9][A-Za-z0-9]+)"),
                  lambda p: pdftotext("-f", str(p + 1), "-l", str(p + 1)))
if hit:
    out["capital"] = hit
print(json.dumps(out))
"""

REDACT = r"""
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

# The pages whose extraction still holds the term, case and all (Document.search ignores case),
# ligatures expanded.
SEARCH = r"""
import json, sys, unicodedata, tarnwick
d = tarnwick.Document(sys.argv[1])
hits = []
for p in range(d.page_count):
    try:
        text = "".join(unicodedata.normalize("NFKC", c) if "\ufb00" <= c <= "\ufb06" else c
                       for c in d.extract_text(p))
        if sys.argv[2] in text:
            hits.append(p)
    except Exception:
        pass
print(json.dumps(hits))
"""


def last_json(r):
    for line in reversed(r.stdout.decode(errors="replace").splitlines()):
        try:
            return json.loads(line)
        except ValueError:
            continue
    if r.returncode == -9 or r.returncode is None:
        return None
    tail = r.stderr.decode(errors="replace").strip().splitlines()[-1:] or [""]
    return {"crash": f"exit {r.returncode}: {tail[0][:120]}"}


def py(package, code, *args, timeout):
    env = dict(os.environ, PYTHONPATH=str(package))
    return run(["/usr/bin/python3", "-c", code, *map(str, args)], timeout=timeout, env=env,
               cwd="/tmp")


def words_of(path):
    r = run(["pdftotext", "-enc", "UTF-8", str(path), "-"], timeout=120)
    return r.stdout.decode("utf-8", "replace").split() if r.returncode == 0 else None


def kept_share(before, after, choice, kind="hyphen"):
    """Of pdftotext's words other than the hyphenated term and its halves, the share still there."""
    if before is None or after is None:
        return None
    h = choice[kind]
    head = h["lines"][0].split()[-1] if h["lines"][0].split() else h["term"]
    tail = h["term"][len(head.rstrip("-").split("-")[-1]):] if head.endswith("-") else ""

    def other(w):
        return h["term"] not in w and not w.endswith(head) and not (tail and w.startswith(tail))

    others = collections.Counter(w for w in before if other(w))
    left = collections.Counter(w for w in after if other(w))
    total = sum(others.values())
    return [sum(min(n, left[w]) for w, n in others.items()) / total, total] if total else None


def job(name, path, builds, pages, reuse):
    work = pathlib.Path(tempfile.mkdtemp())
    after = builds[-1][1]
    rows = []
    try:
        choice = reuse.get((name, "choice"))
        if choice is None:
            choice = last_json(py(after, CHOOSE, path, pages, timeout=600)) or {"crash": "timeout"}
        rows.append({"file": name, "choice": choice})
        terms = []
        if choice.get("word"):
            terms.append(("word", choice["word"]))
        for kind in ("hyphen", "capital"):
            if choice.get(kind):
                terms.append((kind, choice[kind]["term"]))
        for kind, term in terms:
            for label, package in builds:
                if (name, kind, label, term) in reuse:
                    rows.append(reuse[(name, kind, label, term)])
                    continue
                out = work / f"{label}.pdf"
                res = last_json(py(package, REDACT, path, out, term, timeout=300))
                res = res or {"crash": "timeout (300 s)"}
                row = {"file": name, "kind": kind, "term": term, "build": label, **res}
                if "report" in res and out.exists():
                    s = last_json(py(after, SEARCH, out, term, timeout=300))
                    row["search"] = s if isinstance(s, list) else "unreadable"
                    t = run(["pdftotext", "-enc", "UTF-8", str(out), "-"], timeout=120)
                    row["pdftotext"] = term in t.stdout.decode("utf-8", "replace")
                    if kind in ("hyphen", "capital"):
                        row["kept"] = kept_share(words_of(path), words_of(out), choice, kind)
                rows.append(row)
                if out.exists():
                    out.unlink()
        return rows
    finally:
        shutil.rmtree(work, ignore_errors=True)


def group(message):
    m = re.sub(r"\(font [^)]*\)", "(font F)", message)
    m = re.sub(r"'[^']*'|\"[^\"]*\"", "'…'", m)
    m = re.sub(r"\d+", "N", m)
    return m[:140]


def outcome(row):
    if "report" in row:
        return "success"
    if "crash" in row:
        return "crash/timeout"
    return "failure"


def reason(row):
    return group(row.get("error") or row.get("crash") or "")


def summarize(rows, examples=3):
    choices = {r["file"]: r["choice"] for r in rows if "choice" in r}
    runs = [r for r in rows if "build" in r]
    builds = list(dict.fromkeys(r["build"] for r in runs))
    print(f"files: {len(choices)}; with a word: {sum(1 for c in choices.values() if c.get('word'))}"
          f" (of page 1: {sum(1 for c in choices.values() if c.get('word') and c.get('word_from') == 'page 1')});"
          f" with a hyphenated word: {sum(1 for c in choices.values() if c.get('hyphen'))}"
          f" (a capital or digit after it: {sum(1 for c in choices.values() if c.get('capital'))});"
          f" not opened by the read side: {sum(1 for c in choices.values() if 'open_error' in c)}")
    for kind in KINDS:
        sel = [r for r in runs if r["kind"] == kind]
        print(f"\n### {kind}\n")
        print("| build | runs | success | of which no match | failure | crash/timeout | success, "
              "read side still finds it | success, pdftotext still finds it |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        notes = []
        for b in builds:
            s = [r for r in sel if r["build"] == b]
            c = collections.Counter(outcome(r) for r in s)
            ok = [r for r in s if "report" in r]
            found = sum(1 for r in ok if r.get("search"))
            pt = sum(1 for r in ok if r.get("pdftotext"))
            none = sum(1 for r in ok if r["report"][0] == 0)
            print(f"| {b} | {len(s)} | {c['success']} | {none} | {c['failure']} | "
                  f"{c['crash/timeout']} | {found} | {pt} |")
            kept = [r["kept"] for r in ok if r.get("kept")]
            if kept:
                words = sum(n for _, n in kept)
                lost = [f"{r['file']} {100 * r['kept'][0]:.1f} %" for r in ok
                        if r.get("kept") and r["kept"][0] < 1]
                notes.append(f"\n{b}: other words pdftotext still extracts "
                             f"{100 * sum(k * n for k, n in kept) / words:.2f} % of {words} over "
                             f"{len(kept)} files" + (f"; below 100 %: {', '.join(lost)}" if lost else ""))
        print("\n".join(notes))
        for b in builds:
            s = [r for r in sel if r["build"] == b and outcome(r) != "success"]
            g = collections.defaultdict(list)
            for r in s:
                g[reason(r)].append(r)
            if g:
                print(f"\n{b}, not succeeding, by message:")
                for msg, rs in sorted(g.items(), key=lambda kv: -len(kv[1])):
                    ex = ", ".join(f"{r['file']} [{r['term']}]" for r in rs[:examples])
                    print(f"- {len(rs)} × {msg} (e.g. {ex})")
            left = [r for r in sel if r["build"] == b and "report" in r
                    and (r.get("search") or r.get("pdftotext"))]
            if left:
                print(f"\n{b}, successes whose term is still found:")
                for r in left:
                    print(f"- {r['file']} [{r['term']}] report {r['report']}, search pages "
                          f"{r.get('search')}, pdftotext {r.get('pdftotext')}")
        if len(builds) == 2:
            b0, b1 = builds
            by = {(r["file"], r["build"]): r for r in sel}
            worse = [(by[(f, b0)], by[(f, b1)]) for f, b in by if b == b1 and (f, b0) in by
                     and outcome(by[(f, b0)]) == "success" and outcome(by[(f, b1)]) != "success"]
            better = [f for f, b in by if b == b1 and (f, b0) in by
                      and outcome(by[(f, b0)]) != "success" and outcome(by[(f, b1)]) == "success"]
            print(f"\n{b0} succeeds, {b1} does not: {len(worse)}; the other way round: {len(better)}")
            for r0, r1 in worse:
                print(f"- {r1['file']} [{r1['term']}]: {reason(r1)}")
    hy = [r for r in runs if r["kind"] == "hyphen" and STILL_EXTRACTED in (r.get("error") or "")]
    for b in builds:
        n = sum(1 for r in hy if r["build"] == b)
        print(f"\nhyphenated words failing with 'term still present … {STILL_EXTRACTED}', {b}: {n}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("builds", nargs="*", help="LABEL=PYDIR, the chooser last")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--pages", type=int, default=20)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--out", default="redact_sweep.jsonl")
    ap.add_argument("--summarize")
    ap.add_argument("--reuse")
    a = ap.parse_args()
    if a.summarize:
        summarize([json.loads(line) for line in open(a.summarize) if line.strip()])
        return
    builds = [(b.split("=", 1)[0], pathlib.Path(b.split("=", 1)[1]).resolve()) for b in a.builds]
    reuse = {}
    for line in open(a.reuse) if a.reuse else []:
        r = json.loads(line)
        key = ((r["file"], "choice") if "choice" in r else
               (r["file"], r["kind"], r["build"], r["term"]))
        reuse[key] = r.get("choice", r)
    files = [corpus / line.split("\t")[0]
             for line in (corpus / "index.tsv").read_text().splitlines()[1:] if line.strip()]
    if a.limit:
        files = files[:a.limit]
    rows = []
    with open(a.out, "w") as sink, concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        futures = [pool.submit(job, str(p.relative_to(corpus)), p, builds, a.pages, reuse)
                   for p in files]
        for f in concurrent.futures.as_completed(futures):
            for row in f.result():
                rows.append(row)
                sink.write(json.dumps(row) + "\n")
                sink.flush()
    summarize(rows)


if __name__ == "__main__":
    main()
