#!/usr/bin/env python3
"""PDF/A verdicts on the PDF/A test files and the corpus against the kept results, and their speed.

Runs the PDF/A validator (build/bench/pdfa_validate) over the PDF/A test
files and over the real-world corpus, and compares the outcome with the
results kept beside this script.

PDF/A test files (../shared/pdfa, index.tsv): each file is validated at its
part and conformance. A pass file should get no Error; a fail file should get
an Error under its clause, when the clause table (pdfa_clauses/*.tsv) says
some check reports that clause, else it is "not checked"; an Error under one
of the ids the table's "rules" column gives for the clause counts as
"flagged-other-id". Per-file results go
to pdfa_results.tsv (keyed by the first 12 hex digits of the file's SHA-256), a summary by clause to stdout.

Corpus (../shared/corpus): each file at the level it declares, else 2b, as the
Python module does. Per-file results go to pdfa_corpus.tsv.

Without --update the run fails on a crash, a timeout or a verdict (compliant,
not compliant, does not open) that differs from the kept results; with
--update it rewrites them. The speed figure comes from one process
validating the PDF/A files one after another (--files-from), not from the
parallel sweep.

Usage: bench/pdfa/bench_pdfa.py [--update] [--only pdfa|corpus] [--jobs N] [--no-speed]
"""

import argparse
import collections
import concurrent.futures
import csv
import json
import os
import re
import pathlib
import subprocess
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parents[2]
here = root / "bench" / "pdfa"
build = pathlib.Path(os.environ.get("BUILD", root / "build"))
exe = build / "bench" / "pdfa_validate"
pdfa_dir = pathlib.Path(os.environ.get("TARNWICK_PDFA", root.parent / "shared" / "pdfa"))
corpus_dir = pathlib.Path(os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))
FAMILY = {"1": "1", "2": "2-3", "3": "2-3", "4": "4"}


def load_clause_table():
    rows = collections.defaultdict(list)
    for path in sorted((here / "pdfa_clauses").glob("*.tsv")):
        with open(path, newline="") as f:
            for r in csv.DictReader(f, delimiter="\t"):
                levels = {x.strip() for x in (r.get("levels") or "").split(",") if x.strip()}
                rows[(r["family"], r["clause"])].append((levels, r))
    return rows


def checked(table, family, clause, level):
    return any(not levels or level in levels for levels, _ in table.get((family, clause), []))


def reported_as(table, family, clause, level):
    """The rule ids the clause table says the checks report the clause under."""
    ids = set()
    for levels, row in table.get((family, clause), []):
        if not levels or level in levels:
            ids |= {x.strip() for x in (row.get("rules") or "").split(",") if x.strip()}
    return ids


def run_one(path, level=None, timeout=120):
    cmd = [str(exe)] + (["--level", level] if level else []) + [str(path)]
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"crash": "timeout"}
    if p.returncode != 0:
        return {"crash": f"exit {p.returncode}: {p.stderr.decode(errors='replace')[-300:]}"}
    try:
        return json.loads(p.stdout.decode())
    except ValueError as e:
        return {"crash": f"unreadable output: {e}"}


def verdict(r):
    if "crash" in r:
        return "crash"
    if "error" in r:
        return "open-error"
    return "compliant" if r["compliant"] else "not-compliant"


def error_rules(r):
    return sorted({i["rule"] for i in r.get("issues", []) if i["severity"] == "error"})


def read_kept(path, key="path"):
    if not path.exists():
        return {}
    with open(path, newline="") as f:
        return {r[key]: r for r in csv.DictReader(f, delimiter="\t")}


def write_tsv(path, fields, rows):
    with open(path, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=fields, delimiter="\t", lineterminator="\n")
        w.writeheader()
        for r in rows:
            w.writerow(r)


def sweep_pdfa(jobs, table):
    with open(pdfa_dir / "index.tsv", newline="") as f:
        entries = list(csv.DictReader(f, delimiter="\t"))
    def level_of(e):
        return e["part"] + e["conformance"]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(lambda e: run_one(pdfa_dir / e["path"], level_of(e)), entries))
    rows = []
    for e, r in zip(entries, results):
        fam, level = FAMILY[e["part"]], level_of(e)
        variant = re.search(r"-([a-z]+)\.pdf$", e["path"])
        rules = error_rules(r)
        is_checked = checked(table, fam, e["clause"], level)
        v = verdict(r)
        if v in ("crash", "open-error"):
            status = v
        elif e["verdict"] == "pass":
            status = "pass-ok" if not rules else "pass-error"
        elif not is_checked:
            status = "not-checked" + ("-flagged" if rules else "")
        elif e["clause"] in rules:
            status = "flagged"
        elif set(rules) & reported_as(table, fam, e["clause"], level):
            status = "flagged-other-id"
        else:
            status = "missed" + ("-other" if rules else "")
        rows.append({"id": e["sha256"][:12], "path": e["path"], "level": level,
                     "expected": e["verdict"], "clause": e["clause"], "test": e["test"],
                     "variant": variant.group(1) if variant else "", "checked": "yes" if is_checked else "no",
                     "verdict": v, "status": status, "errors": " ".join(rules),
                     "crash": r.get("crash", "")})
    return rows


def summarise_pdfa(rows):
    by_status = collections.Counter(r["status"] for r in rows)
    print("PDF/A test files:", len(rows))
    for s, n in sorted(by_status.items()):
        print(f"  {s:22} {n}")
    per_clause = collections.defaultdict(collections.Counter)
    for r in rows:
        if r["checked"] == "yes" or r["status"] == "pass-error":
            per_clause[(FAMILY[r["level"][0]], r["clause"])][r["status"]] += 1
    print("checked clauses and pass files with errors (family, clause: counts):")
    for (fam, clause), c in sorted(per_clause.items(), key=lambda kv: (kv[0][0], [int(x) for x in kv[0][1].split(".") if x.isdigit()])):
        print(f"  {fam:4} {clause:12} " + ", ".join(f"{k} {v}" for k, v in sorted(c.items())))
    wrong_errors = collections.Counter()
    for r in rows:
        if r["status"] == "pass-error":
            for rule in r["errors"].split():
                wrong_errors[(r["level"], rule)] += 1
    if wrong_errors:
        print("errors on pass files (level, rule: files):")
        for (lvl, rule), n in sorted(wrong_errors.items()):
            print(f"  {lvl:3} {rule:14} {n}")


def sweep_corpus(jobs):
    with open(corpus_dir / "index.tsv", newline="") as f:
        entries = [e["path"] for e in csv.DictReader(f, delimiter="\t")]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(lambda p: run_one(corpus_dir / p), entries))
    rows = []
    for p, r in zip(entries, results):
        rows.append({"path": p, "level": r.get("level", ""), "verdict": verdict(r),
                     "errors": " ".join(error_rules(r)),
                     "detail": r.get("crash") or r.get("error") or ""})
    print("corpus files:", len(rows), dict(collections.Counter(r["verdict"] for r in rows)))
    return rows


def compare(name, rows, kept, key):
    problems = []
    for r in rows:
        if r["verdict"] == "crash":
            problems.append(f"{name}: {r['path']}: crash ({r.get('crash') or r.get('detail')})")
        elif r[key] in kept and kept[r[key]]["verdict"] != r["verdict"]:
            problems.append(f"{name}: {r['path']}: verdict {kept[r[key]]['verdict']} -> {r['verdict']}")
    return problems


def speed(paths, level=None):
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as f:
        f.write("\n".join(str(p) for p in paths) + "\n")
        f.flush()
        cmd = [str(exe), "--summary", "--files-from", f.name] + (["--level", level] if level else [])
        p = subprocess.run(cmd, capture_output=True, text=True)
    return p.stderr.strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--update", action="store_true")
    ap.add_argument("--only", choices=["pdfa", "corpus"])
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--no-speed", action="store_true")
    a = ap.parse_args()
    if not exe.exists():
        sys.exit(f"bench_pdfa: {exe} not built")
    problems = []
    if a.only != "corpus":
        if not (pdfa_dir / "index.tsv").exists():
            sys.exit(f"bench_pdfa: PDF/A files not found at {pdfa_dir}")
        rows = sweep_pdfa(a.jobs, load_clause_table())
        summarise_pdfa(rows)
        out = here / "pdfa_results.tsv"
        problems += compare("pdfa", rows, read_kept(out, "id"), "id")
        if a.update:
            # Kept by the file's hash with its index columns; the file names stay in the index.
            fields = ["id", "level", "clause", "test", "variant", "expected", "checked", "verdict",
                      "status", "errors"]
            write_tsv(out, fields, [{k: r[k] for k in fields} for r in rows])
        if not a.no_speed:
            with open(pdfa_dir / "index.tsv", newline="") as f:
                paths = [pdfa_dir / e["path"] for e in csv.DictReader(f, delimiter="\t")]
            print("speed, PDF/A files, one process, declared levels:", speed(paths))
    if a.only != "pdfa":
        if not (corpus_dir / "index.tsv").exists():
            sys.exit(f"bench_pdfa: corpus not found at {corpus_dir}")
        rows = sweep_corpus(a.jobs)
        out = here / "pdfa_corpus.tsv"
        problems += compare("corpus", rows, read_kept(out), "path")
        if a.update:
            write_tsv(out, ["path", "level", "verdict", "errors", "detail"], rows)
        if not a.no_speed:
            with open(corpus_dir / "index.tsv", newline="") as f:
                paths = [corpus_dir / e["path"] for e in csv.DictReader(f, delimiter="\t")]
            print("speed, corpus, one process, declared levels or 2b:", speed(paths))
    for p in problems:
        print("bench_pdfa:", p, file=sys.stderr)
    if problems and not a.update:
        sys.exit(1)


if __name__ == "__main__":
    main()
