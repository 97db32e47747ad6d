"""Unicode text per font kind against pdftotext.

For each font kind (pdffonts' classification of the page's fonts), samples
corpus pages whose fonts are all of that kind, extracts their text through
the engine (build/bench/text_pages) and through `pdftotext -raw`, removes
all white space from both and compares them.

    /usr/bin/python3 bench/text_unicode_compare.py [corpus] [--pages N] [--show K]

Prints, per kind: pages compared, pages whose text is equal, pages whose
characters are equal in another order (reading order, not Unicode, differs),
pages equal as characters once both sides are NFKC-normalised and hyphens and
control characters dropped (ligatures such as U+FB01 against "fi", rejoined
hyphenation, unmapped codes that pdftotext prints as control characters), the
mean similarity (difflib ratio) and the first difference of every other page.
"""

import argparse
import difflib
import os
import pathlib
import subprocess
import sys
import unicodedata

ROOT = pathlib.Path(__file__).resolve().parents[1]
DUMP = ROOT / "build" / "bench" / "text_pages"

KINDS = [
    "Type1 embedded",
    "Type1C (CFF)",
    "TrueType",
    "standard 14 (not embedded)",
    "OpenType",
    "Type 3",
    "CID Type 0",
    "CID Type 2",
]

STANDARD_14 = {
    "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica",
    "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman", "Times-Bold",
    "Times-Italic", "Times-BoldItalic", "Symbol", "ZapfDingbats",
}


def kind_of(ftype, emb, name):
    """The kind of one pdffonts line; None for kinds not compared."""
    if "(OT)" in ftype:
        return "OpenType"
    if ftype == "Type 3":
        return "Type 3"
    if ftype.startswith("CID Type 0"):
        return "CID Type 0"
    if ftype.startswith("CID TrueType"):
        return "CID Type 2"
    if ftype in ("Type 1", "Type 1C") and emb == "no":
        base = name.split("+", 1)[-1]
        return "standard 14 (not embedded)" if base in STANDARD_14 else None
    if ftype == "Type 1" and emb == "yes":
        return "Type1 embedded"
    if ftype == "Type 1C" and emb == "yes":
        return "Type1C (CFF)"
    if ftype == "TrueType" and emb == "yes":
        return "TrueType"
    return None


def page_fonts(path, page, password):
    """The kinds of the fonts of one page, or None when pdffonts fails."""
    cmd = ["pdffonts", "-f", str(page), "-l", str(page)]
    if password:
        cmd += ["-upw", password]
    try:
        out = subprocess.run(cmd + [str(path)], capture_output=True, timeout=20,
                             text=True, errors="replace")
    except subprocess.TimeoutExpired:
        return None
    if out.returncode != 0:
        return None
    lines = out.stdout.splitlines()
    if len(lines) < 2:
        return None
    # Column widths from the dashes line.
    cols, pos = [], 0
    for part in lines[1].split(" "):
        cols.append((pos, pos + len(part)))
        pos += len(part) + 1
    kinds = set()
    for line in lines[2:]:
        field = [line[a:b].strip() for a, b in cols]
        kinds.add(kind_of(field[1], field[3], field[0]))
    return kinds


def page_count(path, password):
    cmd = ["pdfinfo"] + (["-upw", password] if password else []) + [str(path)]
    try:
        out = subprocess.run(cmd, capture_output=True, timeout=20, text=True, errors="replace")
    except subprocess.TimeoutExpired:
        return 0
    for line in out.stdout.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def squeeze(text):
    return "".join(text.split())


def ours(path, page, password):
    out = subprocess.run([str(DUMP), str(path), "--password", password or "", "--first", str(page),
                          "--last", str(page)],
                         capture_output=True, timeout=60)
    return out.stdout.decode("utf-8", "replace").replace("\f", "")


def theirs(path, page, password):
    cmd = ["pdftotext", "-raw", "-enc", "UTF-8", "-f", str(page), "-l", str(page)]
    if password:
        cmd += ["-upw", password]
    out = subprocess.run(cmd + [str(path), "-"], capture_output=True, timeout=60)
    return out.stdout.decode("utf-8", "replace").replace("\f", "")


def loose(text):
    text = unicodedata.normalize("NFKC", text)
    return sorted(c for c in text if c != "-" and unicodedata.category(c) != "Cc")


def first_difference(a, b):
    sm = difflib.SequenceMatcher(None, a, b, autojunk=False)
    for tag, i1, i2, j1, j2 in sm.get_opcodes():
        if tag != "equal":
            return f"@{i1}: ours {a[max(0, i1 - 8):i2 + 8]!r} vs {b[max(0, j1 - 8):j2 + 8]!r}"
    return ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", nargs="?", default=os.environ.get(
        "TARNWICK_CORPUS", str(ROOT.parent / "shared" / "corpus")))
    ap.add_argument("--pages", type=int, default=20, help="pages sampled per kind")
    ap.add_argument("--per-file", type=int, default=2, help="pages at most from one file")
    ap.add_argument("--show", type=int, default=100, help="unequal pages listed per kind")
    ap.add_argument("--kind", action="append", help="only these kinds")
    args = ap.parse_args()
    corpus = pathlib.Path(args.corpus)
    if not DUMP.exists():
        sys.exit(f"{DUMP} not built (cmake --build build --target text_pages)")

    passwords = {}
    pw_file = corpus / "pdfjs" / "passwords.tsv"
    if pw_file.exists():
        for line in pw_file.read_text().splitlines():
            cols = line.split("\t")
            if len(cols) == 2:
                passwords["pdfjs/" + cols[0]] = cols[1]
    files, seen = [], set()
    for line in (corpus / "index.tsv").read_text().splitlines()[1:]:
        cols = line.split("\t")
        # Copies of one file under several names count once.
        if len(cols) >= 3 and int(cols[1]) <= 4_000_000 and cols[2] not in seen:
            seen.add(cols[2])
            files.append(cols[0])
    files.sort()

    wanted = args.kind or KINDS
    samples = {k: [] for k in wanted}
    for name in files:
        if all(len(v) >= args.pages for v in samples.values()):
            break
        path = corpus / name
        pw = passwords.get(name, "")
        taken = 0
        for page in range(1, min(page_count(path, pw), 3) + 1):
            kinds = page_fonts(path, page, pw)
            if not kinds or len(kinds) != 1:
                continue
            (kind,) = kinds
            if kind in samples and len(samples[kind]) < args.pages and taken < args.per_file:
                samples[kind].append((name, page, pw))
                taken += 1

    for kind in wanted:
        equal, reordered, normalised, ratios, unequal = 0, 0, 0, [], []
        for name, page, pw in samples[kind]:
            path = corpus / name
            try:
                a, b = squeeze(ours(path, page, pw)), squeeze(theirs(path, page, pw))
            except subprocess.TimeoutExpired as e:
                who = "pdftotext" if "pdftotext" in str(e.cmd) else "ours"
                unequal.append(f"{name} p{page}: {who} timed out")
                continue
            if a == b:
                equal += 1
                ratios.append(1.0)
                continue
            ratio = difflib.SequenceMatcher(None, a[:20000], b[:20000], autojunk=False).ratio()
            ratios.append(ratio)
            if sorted(a) == sorted(b):
                reordered += 1
                continue
            if loose(a) == loose(b):
                normalised += 1
                continue
            unequal.append(f"{name} p{page}: {len(a)} vs {len(b)} chars, ratio {ratio:.3f} "
                           f"{first_difference(a[:20000], b[:20000])}")
        n = len(samples[kind])
        mean = sum(ratios) / len(ratios) if ratios else 0.0
        print(f"## {kind}: {equal}/{n} pages equal, {reordered} more with the same characters "
              f"in another order, {normalised} more equal once normalised; "
              f"mean similarity {mean:.3f}")
        for line in unequal[:args.show]:
            print("   " + line)


if __name__ == "__main__":
    main()
