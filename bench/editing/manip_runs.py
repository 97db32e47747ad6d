"""Text runs of the content editor against pdftotext -raw over the corpus.

Text runs against pdftotext -raw over the corpus: for every page the
editable model loads, the runs shown in simple fonts (not Type 0), white
space removed and in NFKC (pdftotext spells ligatures out), are joined and
aligned with the page's `pdftotext -raw` text treated the same way (difflib's
longest matching blocks). A run agrees when all its characters fall in
matching blocks. Prints the share of runs that agree and of characters
matched per font kind (Subtype, and whether the font has a ToUnicode map, an
Encoding, or only a TrueType program), the files with the most disagreeing
runs and a sample of them with a guess at the cause. Pages for which
pdftotext gives no text are left out.

    /usr/bin/python3 bench/editing/manip_runs.py [--jobs 4] [--samples 8] [pdf ...]
"""

import argparse
import collections
import concurrent.futures as cf
import difflib
import re
import sys
import unicodedata

from manip_roundtrip import TOOL, corpus_files, relative, run

SPACE = re.compile(r"\s+")


def norm(text):
    return SPACE.sub("", unicodedata.normalize("NFKC", text))


def guess(text, kind):
    if any(ord(c) < 0x20 or c == "\ufffd" for c in text):
        return "codes without a character (glyph names outside the table, unmapped codes)"
    if any(unicodedata.combining(c) for c in text):
        return "accents shown apart from their letters"
    if kind.endswith(("Type1", "MMType1", "TrueType")):
        return "no Encoding: the font program's own encoding is not read"
    if kind.startswith("Type3"):
        return "Type 3 glyph names"
    return "other"


def check_file(path):
    rel = relative(path)
    r = run([str(TOOL), "runs", str(path)])
    if r is None or r.returncode != 0:
        return rel, None
    t = run(["pdftotext", "-q", "-raw", "-enc", "UTF-8", str(path), "-"])
    if t is None:
        return rel, None
    pages = [norm(p) for p in t.stdout.decode("utf-8", "replace").split("\f")]
    by_page = collections.defaultdict(list)
    for line in r.stdout.decode("utf-8", "replace").splitlines():
        parts = line.split("\t")
        if len(parts) != 3 or parts[1] == "refused":
            continue
        page, kind, text = int(parts[0]), parts[1], norm(parts[2])
        if text and not kind.startswith("Type0"):
            by_page[page].append((kind, text))
    rows = []
    for page, runs in sorted(by_page.items()):
        hay = pages[page - 1] if page - 1 < len(pages) else ""
        if not hay:  # the oracle gives nothing for the page: nothing to compare with
            rows += [(kind, page, text, None, 0) for kind, text in runs]
            continue
        # Align the page's runs, joined, with the oracle's text; a run agrees
        # when every one of its characters lies in a matching block.
        joined = "".join(text for _, text in runs)
        matched = bytearray(len(joined))
        sm = difflib.SequenceMatcher(None, joined, hay, autojunk=False)
        for a, _b, n in sm.get_matching_blocks():
            matched[a:a + n] = b"\x01" * n
        at = 0
        for kind, text in runs:
            hits = sum(matched[at:at + len(text)])
            rows.append((kind, page, text, hits == len(text), hits))
            at += len(text)
    return rel, rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--samples", type=int, default=8)
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    files = corpus_files(args.files)
    runs = collections.Counter()
    found = collections.Counter()
    chars = collections.Counter()
    chars_found = collections.Counter()
    misses = collections.defaultdict(list)
    causes = collections.Counter()
    pages_seen, blank = set(), set()
    with cf.ProcessPoolExecutor(args.jobs) as pool:
        for rel, rows in pool.map(check_file, files):
            for kind, page, text, ok, hits in rows or []:
                if ok is None:
                    blank.add((rel, page))
                    continue
                pages_seen.add((rel, page))
                runs[kind] += 1
                chars[kind] += len(text)
                chars_found[kind] += hits
                if ok:
                    found[kind] += 1
                else:
                    cause = guess(text, kind)
                    causes[(kind, cause)] += 1
                    misses[kind].append((rel, page, text[:40], cause))
    print(f"files {len(files)}; pages with simple-font runs {len(pages_seen)}; "
          f"left out, pdftotext giving no text: {len(blank)}")
    print(f"{'font kind':24} {'runs':>7} {'agree':>7} {'share':>7} {'chars share':>12}")
    for kind in sorted(runs, key=lambda k: -runs[k]):
        print(f"{kind:24} {runs[kind]:7} {found[kind]:7} {found[kind] / runs[kind]:7.1%} "
              f"{chars_found[kind] / max(1, chars[kind]):12.1%}")
    total, ok = sum(runs.values()), sum(found.values())
    print(f"{'all simple fonts':24} {total:7} {ok:7} {ok / max(1, total):7.1%} "
          f"{sum(chars_found.values()) / max(1, sum(chars.values())):12.1%}")
    print("runs not found, by kind and guessed cause:")
    for (kind, cause), n in causes.most_common():
        print(f"  {n:6} {kind}: {cause}")
    for kind, items in sorted(misses.items()):
        per_file = collections.Counter(rel for rel, *_ in items)
        print(f"{kind}: most runs not found in " +
              ", ".join(f"{rel} ({n})" for rel, n in per_file.most_common(5)))
        by_cause = collections.defaultdict(list)
        for item in items:
            by_cause[item[3]].append(item)
        for cause, group in sorted(by_cause.items()):
            # Spread over the files: one from each of the first few.
            picked, seen = [], set()
            for rel, page, text, _ in group:
                if rel not in seen:
                    seen.add(rel)
                    picked.append((rel, page, text))
            print(f"sample of {kind}, {cause}:")
            for rel, page, text in picked[: args.samples]:
                print(f"  {rel} p{page}: {text!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
