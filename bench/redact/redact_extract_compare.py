#!/usr/bin/env python3
"""Positioned-text decoder of redaction against pdftotext -raw over the whole corpus.

The positioned-text decoder of redaction over the whole corpus.

Every page of every file the editable model loads either extracts or is
listed with its reason; each page's text, white space removed, is compared
with `pdftotext -raw` (also without white space), and the agreement is given
per font kind of the page's resources. With --tounicode, every ToUnicode CMap
is read by the ToUnicode reader (entry by entry), by a strict read of the same
CMap (which refuses a map whole at one unusable entry) and by the conservative
reader: the maps the strict read refuses, agreement on the codes it maps, and
the conservative reader's acceptance share with its refusal reasons.

Usage: bench/redact/redact_extract_compare.py [--tounicode] [--jobs N] [--show N]
(build/bench/redact_extract_tool must be built; TARNWICK_CORPUS or
../shared/corpus)."""

import argparse
import collections
import concurrent.futures
import os
import pathlib
import re
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parents[2]
tool = pathlib.Path(os.environ.get("BUILD", root / "build")) / "bench" / "redact_extract_tool"
corpus = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
WS = re.compile(r"\s+")


def passwords():
    out = {}
    for table in corpus.glob("*/passwords.tsv"):
        for line in table.read_text(encoding="utf-8").splitlines()[1:]:
            if "\t" in line:
                name, pw = line.split("\t", 1)
                out[str(table.parent.relative_to(corpus) / name)] = pw
    return out


def unescape(s):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r"}.get(m.group(1), m.group(1)), s)


def run(args, timeout=120):
    try:
        p = subprocess.run(args, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "timeout", ""


def pages_of(path, pw):
    rc, out = run([str(tool), "pages", str(corpus / path)] + ([pw] if pw is not None else []))
    if rc != 0:
        return {"file": path, "tool": f"tool exit {rc}"}
    if out.startswith("L\t"):
        return {"file": path, "load": out[2:].strip()}
    pages = []
    for line in out.split("\n"):  # not splitlines(): the text may hold U+2028 and the like
        parts = line.split("\t", 4)
        if len(parts) == 5 and parts[0] == "P":
            pages.append((int(parts[1]), parts[2], parts[3], unescape(parts[4])))
    args = ["pdftotext", "-raw", "-enc", "UTF-8"]
    if pw is not None:
        args += ["-upw", pw]
    rc, ref = run(args + [str(corpus / path), "-"])
    ref_pages = ref.split("\f") if rc == 0 else None
    return {"file": path, "pages": pages, "ref": ref_pages}


def similarity(a, b):
    # Shared characters as a share of the longer text (order ignored: a cheap guide).
    if not a and not b:
        return 1.0
    ca, cb = collections.Counter(a), collections.Counter(b)
    return sum((ca & cb).values()) / max(len(a), len(b))


def compare_pages(files, show):
    load_fail = collections.Counter()
    page_status = collections.Counter()
    errors = collections.Counter()
    per_kind = collections.defaultdict(lambda: [0, 0, 0])  # pages, equal, similar >= 0.9
    only_ours = collections.defaultdict(collections.Counter)  # kind -> characters
    only_ref = collections.defaultdict(collections.Counter)
    samples = collections.defaultdict(list)
    no_ref = 0
    n_pages = 0
    for r in files:
        if "load" in r:
            load_fail[r["load"]] += 1
            continue
        if "tool" in r:
            load_fail[r["tool"]] += 1
            continue
        for number, status, kinds, text in r["pages"]:
            n_pages += 1
            if status != "ok":
                page_status["error"] += 1
                errors[re.sub(r"page \d+: |\d+ \d+ R|\(.*\)", "", status).strip()] += 1
                samples["error"].append(f"{r['file']} p{number}: {status}")
                continue
            page_status["ok"] += 1
            if r["ref"] is None or number - 1 >= len(r["ref"]):
                no_ref += 1
                continue
            mine = WS.sub("", text)
            ref = WS.sub("", r["ref"][number - 1])
            kind = kinds if "," not in kinds else "mixed"
            row = per_kind[kind]
            row[0] += 1
            if mine == ref:
                row[1] += 1
            else:
                ca, cb = collections.Counter(mine), collections.Counter(ref)
                only_ours[kind].update(ca - cb)
                only_ref[kind].update(cb - ca)
                sim = similarity(mine, ref)
                if sim >= 0.9:
                    row[2] += 1
                samples[kind].append((sim, f"{r['file']} p{number} [{kinds}] sim {sim:.2f}\n"
                                           f"    ours: {mine[:100]!r}\n    ref:  {ref[:100]!r}"))
    print(f"files: {len(files)}, loaded by the editable model: {len(files) - sum(load_fail.values())}")
    for reason, n in load_fail.most_common():
        print(f"  not loaded ({n}): {reason}")
    print(f"pages: {n_pages}; extracted {page_status['ok']}, errors {page_status['error']}")
    for reason, n in errors.most_common():
        print(f"  error ({n}): {reason}")
    for s in samples["error"][:show]:
        print(f"    {s}")
    print(f"pages without a pdftotext page to compare: {no_ref}")
    print("\n| font kind of the page | pages | equal without white space | similar (>= 0.9) |")
    print("|---|---|---|---|")
    total = [0, 0, 0]
    for kind, (n, eq, sim) in sorted(per_kind.items(), key=lambda kv: -kv[1][0]):
        print(f"| {kind} | {n} | {eq} ({100 * eq / n:.1f} %) | {sim} |")
        total = [total[0] + n, total[1] + eq, total[2] + sim]
    if total[0]:
        print(f"| all | {total[0]} | {total[1]} ({100 * total[1] / total[0]:.1f} %) | {total[2]} |")
    def top(counter):
        return " ".join(f"{c!r}x{n}" for c, n in counter.most_common(8))
    print("\nCharacters only one side has, on the pages that differ (most frequent first):")
    for kind in sorted(only_ours, key=lambda k: -per_kind[k][0]):
        print(f"  {kind}: ours {top(only_ours[kind])}\n  {' ' * len(kind)}  ref  {top(only_ref[kind])}")
    if show:
        for kind, rows in samples.items():
            if kind == "error":
                continue
            print(f"\n-- disagreements, {kind} (lowest similarity first, {len(rows)} pages)")
            for _, s in sorted(rows)[:show]:
                print(s)


def compare_tounicode(paths, pw):
    verdicts = collections.Counter()
    examples = collections.defaultdict(list)
    totals = collections.Counter()
    diffs = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
        outs = list(ex.map(lambda p: (p, run([str(tool), "tounicode", str(corpus / p)] +
                                             ([pw[p]] if p in pw else []))), paths))
    for path, (rc, out) in outs:
        for line in out.splitlines():
            f = line.split("\t")
            if f[0] != "T":
                continue
            totals["cmaps"] += 1
            verdicts[f[2]] += 1
            examples[f[2]].append(f"{path} obj {f[1]}")
            if f[3] == "unparsed":
                totals["unparsed by pdf-font"] += 1
                totals["codes of unparsed maps read entry by entry"] += int(f[6])
                continue
            mapped, alike = int(f[4]), int(f[5])
            totals["codes mapped by pdf-font"] += mapped
            totals["codes alike"] += alike
            totals["cmaps alike on every code"] += mapped == alike
            if mapped != alike:
                diffs.append(f"{path} obj {f[1]}: {mapped - alike} of {mapped} differ:{f[6]}")
    print(f"ToUnicode CMaps: {totals['cmaps']}")
    print(f"  parsed by a strict read: {totals['cmaps'] - totals['unparsed by pdf-font']}, "
          f"the ToUnicode reader alike on every code it maps: "
          f"{totals['cmaps alike on every code']}; "
          f"codes {totals['codes alike']} of {totals['codes mapped by pdf-font']} alike")
    print(f"  refused by the strict read: {totals['unparsed by pdf-font']}, of which the "
          f"ToUnicode reader maps {totals['codes of unparsed maps read entry by entry']} codes")
    acc = verdicts["accepted"]
    print(f"  conservative reader: accepted {acc} of {totals['cmaps']} "
          f"({100 * acc / max(1, totals['cmaps']):.1f} %)")
    for v, n in verdicts.most_common():
        if v != "accepted":
            print(f"    {v}: {n} (e.g. {', '.join(examples[v][:3])})")
    print("  differences:")
    for d in diffs:
        print(f"    {d}")


ap = argparse.ArgumentParser()
ap.add_argument("--tounicode", action="store_true")
ap.add_argument("--jobs", type=int, default=3)
ap.add_argument("--show", type=int, default=5)
args = ap.parse_args()
if not tool.exists():
    sys.exit(f"{tool} not built")
paths = [l.split("\t")[0] for l in (corpus / "index.tsv").read_text().splitlines()[1:]]
pw = passwords()
if args.tounicode:
    compare_tounicode(paths, pw)
else:
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
        files = list(ex.map(lambda p: pages_of(p, pw.get(p)), paths))
    compare_pages(files, args.show)
