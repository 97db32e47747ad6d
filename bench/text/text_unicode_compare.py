"""Unicode text per font kind against pdftotext and PyMuPDF.

For each font kind (pdffonts' classification of the page's fonts), samples
corpus pages whose fonts are all of that kind, extracts their text through
the engine (build/bench/text_pages), through `pdftotext -raw` and through
PyMuPDF's get_text(), removes all white space from each and compares them.

    /usr/bin/python3 bench/text/text_unicode_compare.py [corpus] [--pages N] [--show K]
        [--jobs N] [--tool PATH] [--out build/text_unicode.tsv]

Prints, per kind: pages compared, pages whose text is equal, pages whose
characters are equal in another order (reading order, not Unicode, differs),
pages equal as characters once both sides are NFKC-normalised and hyphens and
control characters dropped (ligatures such as U+FB01 against "fi", rejoined
hyphenation, unmapped codes that pdftotext prints as control characters), the
mean similarity (difflib ratio) to each peer and between the peers, and the
first difference of every other page; then every page whose better similarity
to the two peers is below 0.95. "Characters" is the same figure with order set
aside (the share of characters in common), which parts Unicode faults from
reading order.
"""

import argparse
import collections
import concurrent.futures as cf
import difflib
import os
import pathlib
import subprocess
import sys
import unicodedata

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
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


MUPDF = """
import sys, fitz
doc = fitz.open(sys.argv[1])
if doc.needs_pass:
    doc.authenticate(sys.argv[2])
sys.stdout.write(doc[int(sys.argv[3]) - 1].get_text())
"""


def mupdf(path, page, password):
    # In a process of its own: some files take the library minutes.
    return common.output([sys.executable, "-c", MUPDF, str(path), password or "", str(page)], timeout=60)


def similarity(a, b):
    if a is None or b is None:
        return None
    if a == b:
        return 1.0
    return difflib.SequenceMatcher(None, a[:20000], b[:20000], autojunk=False).ratio()


def same_characters(a, b):
    """The share of characters the two texts have in common, order aside."""
    if a is None or b is None:
        return None
    if not a and not b:
        return 1.0
    common = sum((collections.Counter(a) & collections.Counter(b)).values())
    return 2.0 * common / (len(a) + len(b))


def loose(text):
    text = unicodedata.normalize("NFKC", text)
    return sorted(c for c in text if c != "-" and unicodedata.category(c) != "Cc")


def first_difference(a, b):
    sm = difflib.SequenceMatcher(None, a, b, autojunk=False)
    for tag, i1, i2, j1, j2 in sm.get_opcodes():
        if tag != "equal":
            return f"@{i1}: ours {a[max(0, i1 - 8):i2 + 8]!r} vs {b[max(0, j1 - 8):j2 + 8]!r}"
    return ""


def compare(corpus, sample):
    """Our text, pdftotext's and PyMuPDF's of one page, squeezed; None where one timed out."""
    name, page, pw = sample
    path = corpus / name
    out = {}
    for who, fn in (("ours", ours), ("pdftotext", theirs)):
        try:
            out[who] = squeeze(fn(path, page, pw))
        except subprocess.TimeoutExpired:
            out[who] = None
    text = mupdf(path, page, pw)
    out["mupdf"] = None if text is None else squeeze(text)
    return out


def main():
    global DUMP
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", nargs="?", default=os.environ.get(
        "TARNWICK_CORPUS", str(ROOT.parent / "shared" / "corpus")))
    ap.add_argument("--pages", type=int, default=20, help="pages sampled per kind")
    ap.add_argument("--per-file", type=int, default=2, help="pages at most from one file")
    ap.add_argument("--show", type=int, default=100, help="unequal pages listed per kind")
    ap.add_argument("--kind", action="append", help="only these kinds")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--tool", default=str(DUMP), help="another build of text_pages")
    ap.add_argument("--out", default=str(ROOT / "build" / "text_unicode.tsv"))
    args = ap.parse_args()
    corpus = pathlib.Path(args.corpus)
    DUMP = pathlib.Path(args.tool)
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

    order = [(kind, sample) for kind in wanted for sample in samples[kind]]
    with cf.ThreadPoolExecutor(args.jobs) as pool:
        texts = list(pool.map(lambda ks: compare(corpus, ks[1]), order))
    results = {k: [] for k in wanted}
    for (kind, sample), t in zip(order, texts):
        results[kind].append((sample, t))

    low = []
    mean = lambda v: sum(v) / len(v) if v else 0.0  # noqa: E731
    with open(args.out, "w") as tsv:
        tsv.write("kind\tfile\tpage\tours_pdftotext\tours_mupdf\tpdftotext_mupdf\tcharacters\n")
        for kind in wanted:
            equal, reordered, normalised, unequal = 0, 0, 0, []
            vs_pp, vs_mu, peers, chars = [], [], [], []
            for (name, page, _), t in results[kind]:
                a, b, c = t["ours"], t["pdftotext"], t["mupdf"]
                if a is None or b is None:
                    who = "pdftotext" if b is None else "ours"
                    unequal.append(f"{name} p{page}: {who} timed out")
                    continue
                r_pp, r_mu, r_peers = similarity(a, b), similarity(a, c), similarity(b, c)
                r_chars = max(same_characters(a, b), same_characters(a, c) or 0.0)
                chars.append(r_chars)
                fmt = lambda v: "" if v is None else f"{v:.3f}"  # noqa: E731
                tsv.write(f"{kind}\t{name}\t{page}\t{fmt(r_pp)}\t{fmt(r_mu)}\t{fmt(r_peers)}"
                          f"\t{fmt(r_chars)}\n")
                vs_pp.append(r_pp)
                if r_mu is not None and r_peers is not None:
                    vs_mu.append(r_mu)
                    peers.append(r_peers)
                best = max(r_pp, r_mu or 0.0)
                if best < 0.95:
                    low.append((kind, name, page, r_pp, r_mu, r_peers, r_chars,
                                first_difference(a[:20000], b[:20000])))
                if a == b:
                    equal += 1
                    continue
                if sorted(a) == sorted(b):
                    reordered += 1
                    continue
                if loose(a) == loose(b):
                    normalised += 1
                    continue
                unequal.append(f"{name} p{page}: {len(a)} vs {len(b)} chars, ratio {r_pp:.3f} "
                               f"{first_difference(a[:20000], b[:20000])}")
            n = len(results[kind])
            print(f"## {kind}: {equal}/{n} pages equal, {reordered} more with the same characters "
                  f"in another order, {normalised} more equal once normalised; "
                  f"mean similarity to pdftotext {mean(vs_pp):.3f}, to PyMuPDF {mean(vs_mu):.3f} "
                  f"(pdftotext/PyMuPDF {mean(peers):.3f}); characters, order aside, "
                  f"{mean(chars):.3f}")
            for line in unequal[:args.show]:
                print("   " + line)
    if low:
        print("## pages below 0.95 against both peers "
              "(ours/pdftotext, ours/PyMuPDF, pdftotext/PyMuPDF, characters):")
        for kind, name, page, a, b, c, d, diff in low:
            f = lambda v: "-" if v is None else f"{v:.3f}"  # noqa: E731
            print(f"   {kind}: {name} p{page} {f(a)} {f(b)} {f(c)} {f(d)} {diff[:160]}")


if __name__ == "__main__":
    main()
