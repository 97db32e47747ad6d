#!/usr/bin/env python3
"""Figures from areas_check.py's JSON lines: pages mode, or a before/after table of files mode.

Usage: /usr/bin/python3 bench/redact/areas_summary.py pages out.jsonl
           (lines of several builds, areas_check.py's LABEL=PATH form: figures per build)
       /usr/bin/python3 bench/redact/areas_summary.py compare before.jsonl after.jsonl
           (pages mode, the pages both measured: where the second loses words, changes more
           pixels outside the term, or no longer succeeds)
       /usr/bin/python3 bench/redact/areas_summary.py files before.jsonl after.jsonl
"""
import collections
import json
import re
import sys


def load(path):
    return [json.loads(x) for x in open(path) if x.strip()]


def outcome(line):
    if line.startswith("ok"):
        return "succeeds"
    if line.startswith("refused:"):
        text = line[len("refused:"):].strip()
        # Numbers and names that differ by file are folded.
        text = re.sub(r"page \d+", "page N", text)
        text = re.sub(r"\d+x\d+", "WxH", text)
        text = re.sub(r"\(font [^)]*\)", "(font F)", text)
        text = re.sub(r"object \d+", "object N", text)
        text = re.sub(r"stream \d+ \d+", "stream N", text)
        text = re.sub(r"\(\d+ \d+\)", "(N)", text)
        text = re.sub(r"more than \d+", "more than N", text)
        text = re.sub(r"content streams [^:]*:", "content streams ...:", text)
        return "refused: " + text[:110]
    return line


def pages(rows):
    tried = len(rows)
    ok = [r for r in rows if r["ours"].startswith("ok")]
    print(f"pages tried: {tried}; redact_text succeeds on {len(ok)}")
    for engine in ("ours", "theirs"):
        px = [r[f"pixels_{engine}"] for r in ok if r.get(f"pixels_{engine}") is not None]
        if not px:
            continue
        px.sort()
        within = sum(p <= 0.001 for p in px)
        print(f"{engine:6} pixels changed outside the term's boxes: pages measured {len(px)}, "
              f"within 0.1 %: {within} ({100 * within / len(px):.1f} %), median "
              f"{100 * px[len(px) // 2]:.4f} %, mean {100 * sum(px) / len(px):.4f} %, "
              f"worst {100 * px[-1]:.2f} %")
        kept = [r[f"kept_{engine}"] for r in ok if r.get(f"kept_{engine}")]
        words = sum(n for _, n in kept)
        share = sum(s * n for s, n in kept) / words if words else 0
        pages_95 = sum(s >= 0.95 for s, _ in kept)
        print(f"{engine:6} other words pdftotext still extracts: {100 * share:.1f} % of {words} "
              f"(pages at 95 % or more: {pages_95} of {len(kept)})")
    leaks = collections.Counter(h for r in ok for h in r.get("leaks", []))
    print("term still found after redact_text:", dict(leaks) or "nowhere")
    bad = [r for r in ok if r.get("qpdf_check") not in (0, 3)]
    print(f"qpdf --check fails: {len(bad)} of {len(ok)}")
    worst = sorted((r for r in ok if r.get("pixels_ours") is not None),
                   key=lambda r: -r["pixels_ours"])[:8]
    print("worst pages (ours):")
    for r in worst:
        print(f"  {r['file']} p{r['page']} {r['term']!r}: {100 * r['pixels_ours']:.3f} % "
              f"(PyMuPDF {100 * (r.get('pixels_theirs') or 0):.3f} %)")
    refused = collections.Counter(outcome(r["ours"]) for r in rows if not r["ours"].startswith("ok"))
    print("pages refused:")
    for k, n in refused.most_common():
        print(f"  {n:5}  {k}")


def files(before, after):
    b = collections.Counter(outcome(r["ours"]) for r in before)
    a = collections.Counter(outcome(r["ours"]) for r in after)
    print("| outcome | before | after |")
    print("|---|---:|---:|")
    for k in sorted(set(a) | set(b), key=lambda k: (-(a[k] + b[k]), k)):
        print(f"| {k} | {b[k]} | {a[k]} |")
    print(f"| total | {sum(b.values())} | {sum(a.values())} |")


def compare(before, after):
    key = lambda r: (r["file"], r["page"], r["term"])  # noqa: E731
    b = {key(r): r for r in before}
    both = [(b[key(r)], r) for r in after if key(r) in b]
    print(f"pages in both runs: {len(both)}")
    worse = []
    for r0, r1 in both:
        ok0, ok1 = r0["ours"].startswith("ok"), r1["ours"].startswith("ok")
        why = []
        if ok0 and not ok1:
            why.append(f"no longer succeeds: {r1['ours'][:100]}")
        if ok0 and ok1:
            p0, p1 = r0.get("pixels_ours"), r1.get("pixels_ours")
            if p0 is not None and p1 is not None and p1 > p0 + 1e-4:
                why.append(f"pixels outside {100 * p0:.3f} → {100 * p1:.3f} %")
            k0, k1 = r0.get("kept_ours"), r1.get("kept_ours")
            if k0 and k1 and k1[0] < k0[0]:
                why.append(f"other words kept {100 * k0[0]:.1f} → {100 * k1[0]:.1f} % of {k1[1]}")
        if why:
            worse.append(f"  {r1['file']} p{r1['page']} {r1['term']!r}: " + "; ".join(why))
    better = sum(1 for r0, r1 in both if not r0["ours"].startswith("ok") and r1["ours"].startswith("ok"))
    print(f"pages where the second run is worse: {len(worse)}; newly succeeding: {better}")
    print("\n".join(worse))


def pages_by_build(rows):
    labels = list(dict.fromkeys(r.get("build") for r in rows))
    for label in labels:
        if label is not None:
            print(f"\n## build {label}\n")
        pages([r for r in rows if r.get("build") == label])


if __name__ == "__main__":
    if sys.argv[1] == "pages":
        pages_by_build(load(sys.argv[2]))
    elif sys.argv[1] == "compare":
        compare(load(sys.argv[2]), load(sys.argv[3]))
    else:
        files(load(sys.argv[2]), load(sys.argv[3]))
