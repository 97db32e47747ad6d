#!/usr/bin/env python3
"""Each PDF/A test file whose verdict disagrees with its expected one, matched to a known cause.

Explains, file by file, every PDF/A test file whose verdict disagrees with
its expected one in bench/pdfa/pdfa_results.tsv: pass files that get an Error
(status pass-error) and fail files that pass (status missed). Each pass file
is validated again at its level and each of its Errors is matched against the
table of causes below (by rule id and message); a fail file that passes is
looked up by its clause, test and variant. A file or Error no row explains
makes the run fail, so a new disagreement is never left without a reason.

Writes bench/pdfa/pdfa_explained.tsv (one row a file: its id, level, clause, test,
variant, outcome, the Error rule ids, the causes, the rule of the checks that
gives each, and why the file meets it) and prints the files per cause.

Usage: bench/pdfa/pdfa_explain.py
"""

import collections
import csv
import json
import os
import pathlib
import re
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parents[2]
here = root / "bench" / "pdfa"
exe = pathlib.Path(os.environ.get("BUILD", root / "build")) / "bench" / "pdfa_validate"
pdfa_dir = pathlib.Path(os.environ.get("TARNWICK_PDFA", root.parent / "shared" / "pdfa"))

# Causes of an Error on a pass file: (cause, rule ids, message pattern, the
# checks' rule, why the file meets it). Rows are tried in order.
# None stands today: every pass file is compliant, and a new Error on one
# makes the run fail until a row explains it.
ERROR_CAUSES = [
]

# Fail files that pass: (part family, clause, test, variants) -> (cause, what
# the checks lack, why).
MISSED_CAUSES = [
    (("1", "6.6.1", "t01", "a"), "hide-action-part-1",
     "Hide, SetOCGState, Rendition, Trans and GoTo3DView pass at part 1",
     "the annotation's action is Hide"),
    (("2-3", "6.1.2", "t01", "ad"), "header-version",
     "the header reads %PDF-M.N, any digits; only PDF/A-4 requires 2.0",
     "the header says 2.0 or 1.9, valid digits"),
    (("2-3", "6.2.5", "t01", "b"), "htp-part-1-only",
     "an ExtGState's HTP key is reported at part 1 only", "the ExtGState has HTP at part 2"),
    (("2-3", "6.3.1", "t01", "a"), "annotation-types-before-4",
     "annotation types outside the list are reported at PDF/A-4 only",
     "a non-standard annotation type at part 2"),
    (("4", "6.7.2.1", "t01", "e"), "xmp-utf16",
     "a packet is read as UTF-8 (decided); a UTF-16 packet is not recognised as such",
     "the packet is UTF-16"),
    (("4", "6.9", "t03", "ab"), "embedded-file-conformance",
     "embedded files are not themselves validated", "the embedded file is text, or a PDF that is not PDF/A"),
    (("4", "6.2.4.3", "t02", "a"), "3d-content",
     "3D streams are not read", "DeviceRGB is used inside a 3D annotation's stream"),
    (("4", "6.3.1", "t01", "a"), "3d-content",
     "3D streams are not read", "a 3D stream's /Subtype is neither U3D nor PRC"),
]

FAMILY = {"1": "1", "2": "2-3", "3": "2-3", "4": "4"}


def errors_of(path, level):
    p = subprocess.run([str(exe), "--level", level, str(path)], capture_output=True, timeout=120)
    r = json.loads(p.stdout.decode())
    return [(i["rule"], i["message"]) for i in r.get("issues", []) if i["severity"] == "error"]


def cause_of(rule, message):
    for cause, rules, pattern, check_rule, why in ERROR_CAUSES:
        if rules and rule not in rules.split(","):
            continue
        if re.search(pattern, message):
            return cause, check_rule, why
    return None


def missed_cause(row):
    key = (FAMILY[row["level"][0]], row["clause"], row["test"])
    for (fam, clause, test, variants), cause, lacks, why in MISSED_CAUSES:
        if (fam, clause, test) == key and row["variant"] in variants:
            return cause, lacks, why
    return None


def main():
    if not exe.exists():
        sys.exit(f"pdfa_explain: {exe} not built")
    with open(pdfa_dir / "index.tsv", newline="") as f:
        paths = {e["sha256"][:12]: pdfa_dir / e["path"] for e in csv.DictReader(f, delimiter="\t")}
    with open(here / "pdfa_results.tsv", newline="") as f:
        results = [r for r in csv.DictReader(f, delimiter="\t") if r["status"] in ("pass-error", "missed")]
    out, unexplained = [], []
    per_cause = collections.Counter()
    for r in results:
        base = {k: r[k] for k in ("id", "level", "clause", "test", "variant")}
        if r["status"] == "missed":
            found = missed_cause(r)
            if not found:
                unexplained.append(f"{r['id']} {r['level']} {r['clause']} {r['test']}-{r['variant']}: missed")
                continue
            cause, rule, why = found
            per_cause[("fail file passes", cause)] += 1
            out.append({**base, "outcome": "fail file passes", "errors": "", "causes": cause,
                        "rule": rule, "reason": why})
            continue
        causes = {}
        for rule, message in errors_of(paths[r["id"]], r["level"]):
            found = cause_of(rule, message)
            if not found:
                unexplained.append(f"{r['id']} {r['level']} {r['clause']} {r['test']}-{r['variant']}: "
                                   f"{rule} {message}")
                continue
            causes.setdefault(found[0], found[1:])
        for c in causes:
            per_cause[("pass file with an Error", c)] += 1
        out.append({**base, "outcome": "pass file with an Error", "errors": r["errors"],
                    "causes": " + ".join(causes), "rule": " | ".join(v[0] for v in causes.values()),
                    "reason": " | ".join(v[1] for v in causes.values())})
    fields = ["id", "level", "clause", "test", "variant", "outcome", "errors", "causes", "rule", "reason"]
    with open(here / "pdfa_explained.tsv", "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=fields, delimiter="\t", lineterminator="\n")
        w.writeheader()
        w.writerows(out)
    print(f"files explained: {len(out)} "
          f"({sum(o['outcome'] == 'pass file with an Error' for o in out)} pass files with an Error, "
          f"{sum(o['outcome'] == 'fail file passes' for o in out)} fail files passing)")
    print("| outcome | cause | files |")
    print("|---|---|---|")
    for (outcome, cause), n in sorted(per_cause.items(), key=lambda kv: (kv[0][0], -kv[1], kv[0][1])):
        print(f"| {outcome} | {cause} | {n} |")
    for u in unexplained:
        print("pdfa_explain: no cause for", u, file=sys.stderr)
    sys.exit(1 if unexplained else 0)


if __name__ == "__main__":
    main()
