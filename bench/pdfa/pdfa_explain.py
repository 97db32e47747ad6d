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
ERROR_CAUSES = [
    ("tounicode-presence", "", r"missing /ToUnicode",
     "the ToUnicode presence decision: outside the four standard encodings a font needs /ToUnicode "
     "(a Type 0 font with an embedded CMap at part 1; every font at 2u/3u); no exemption for standard "
     "glyph names or for CJK collections other than through Identity-H/V",
     "the font uses standard glyph names or an Adobe CJK collection with a non-Identity CMap, which the "
     "decision does not exempt"),
    ("tounicode-pua", "", r"ToUnicode CMap maps to PUA|surrogate pair encoding",
     "at the a levels a ToUnicode value in the Private Use Area, or a surrogate, is an Error; "
     "ActualText is not consulted",
     "the text carries ActualText over the PUA character, which the rule does not look at"),
    ("tounicode-coverage", "", r"not covered by ToUnicode|has valid glyph but no ToUnicode CMap mapping",
     "at PDF/A-4 every code FirstChar..LastChar with a glyph of a simple TrueType font, and every CID a "
     "page shows with a composite font, has a ToUnicode source code; CMaps are read line by line, a "
     "line ending at LF (a CR alone ends none)",
     "the ToUnicode CMap lacks the code, or its lines end in CR alone so it reads as one line and maps "
     "nothing"),
    ("cid-supplement", "", r"CIDFont Supplement \(\d+\) > CMap Supplement",
     "a CIDFont's CIDSystemInfo Supplement may not exceed its CMap's",
     "the CIDFont says Supplement 3 against the CMap's 2"),
    ("cidset-w-entries", "", r"CIDSet missing CID .*individually declared",
     "every CID listed one by one in /W must be in the CIDSet", "the CIDSet lacks CID 1 that /W lists"),
    ("cidtogidmap", "", r"missing /CIDToGIDMap",
     "an embedded CIDFontType2 needs /CIDToGIDMap at part 1", "the font has none (it is drawn in mode 3)"),
    ("charset-complete", "", r"/CharSet missing",
     "a Type 1 subset's CharSet lists every glyph of its program", "the program holds a glyph the CharSet omits"),
    ("embedding-invisible", "", r"is not embedded",
     "every font is embedded, whatever its text rendering mode", "the font draws in mode 3 only"),
    ("widths-invisible", "", r"CFF width \d+ != PDF /Widths",
     "/Widths agree with the program's advances, whatever the rendering mode",
     "the MMType1 instance's program gives 260 for space against /Widths 245"),
    ("raw-scan-unreferenced", "", r"Stream Length mismatch|Hexadecimal string contains odd number",
     "the stream-length and hex-string scans read the whole file, objects no table entry names included",
     "an object outside the cross-reference table has a wrong /Length or an odd hex string"),
    ("unused-forms-scanned", "", r"^Form XObject \S+ (contains undefined operator|has Subtype2=PS|contains forbidden /PS key)",
     "every form XObject of a page's resources is examined, whether the content uses it or not",
     "a form the page never paints holds the fault"),
    ("unused-forms-colour", "", r"DeviceCMYK used (without DefaultCMYK|but OutputIntent profile)",
     "device colour of every form XObject of a page's resources counts, used or not",
     "an unused form paints DeviceCMYK under an RGB output intent"),
    ("raw-box-scan", "", r"/(CropBox|MediaBox|BleedBox|TrimBox|ArtBox) .* less than minimum 3 units",
     "page boxes are found by a raw scan for the box keys, inherited and overridden ones included",
     "the page tree's root holds a /CropBox below 3 units that the page overrides"),
    ("no-content-default-gray", "", r"No OutputIntent and no content stream",
     "a page without content and without an output intent counts as painting default DeviceGray",
     "the page has no content stream and the file no output intent"),
    ("figure-alt", "", r"Figure structure element missing required /Alt",
     "a Figure structure element has /Alt at level a", "the Figure has no /Alt"),
    ("signature-byterange", "", r"Signature ByteRange does not cover entire file",
     "a signature's /ByteRange ends at the end of the file", "its /ByteRange ends past the file's end"),
    ("opm-icc-cmyk", "", r"has OPM=1 with ICCBased CMYK and overprinting enabled",
     "OPM 1 in an ExtGState with overprinting on (fill or stroke) is an Error when the page uses an "
     "ICCBased CMYK space; which painting uses the space is not traced",
     "the ICCBased CMYK space paints the one operation whose overprint is off"),
    ("icc-same-profile", "", r"identical content to the OutputIntent",
     "an ICCBased CMYK space may not repeat the output intent's profile in another stream",
     "the two streams hold the same profile bytes under different IDs"),
    ("page-output-intent", "", r"Device(RGB|Gray) used (without Default|but OutputIntent)",
     "device colour is judged against the catalog's output intent only",
     "the file's output intent sits on the page (or in a transparency group), which the rule does not read"),
    ("separation-alternate", "", r"Separation CS .* uses device-dependent alternate",
     "a Separation whose alternate is a device space needs an output intent; a Default space does not stand in",
     "the file gives DefaultCMYK and no output intent"),
    ("projection-colour", "", r"Projection annotation /C",
     "an annotation's /C needs an output intent with as many components",
     "a Projection annotation has /C and the file no output intent"),
    ("javascript", "", r"Forbidden action type: JavaScript",
     "JavaScript actions are forbidden at every part", "an outline item holds one"),
    ("additional-actions-4", "", r"/AA",
     "/AA is an Error at every part, PDF/A-4 included (kept by decision)",
     "the page, catalog or an annotation has /AA"),
    ("af-registration", "", r"not associated with document \(no /AF array in catalog\)",
     "every embedded file's specification is listed in the catalog's /AF",
     "the file associates it through an annotation's /AF only, or not at all"),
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
    (("2-3", "6.2.8.3", "t01", "b"), "jpx-components",
     "the JPEG 2000 image checks do not read the component count of the ihdr box",
     "the image's ihdr says 5 components"),
    (("2-3", "6.3.1", "t01", "a"), "annotation-types-before-4",
     "annotation types outside the list are reported at PDF/A-4 only",
     "a non-standard annotation type at part 2"),
    (("2-3", "6.3.3", "t02", "b"), "button-stream-appearance",
     "a push button's /AP /N may be a stream (decided: push buttons have one appearance)",
     "a Btn widget with a stream /N"),
    (("4", "6.3.3", "t02", "b"), "button-stream-appearance",
     "a push button's /AP /N may be a stream (decided: push buttons have one appearance)",
     "a Btn widget with a stream /N"),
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
