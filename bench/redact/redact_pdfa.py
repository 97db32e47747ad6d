"""Redacting a word in the PDF/A test files that validate_pdfa finds compliant.

For every pass file of the shared PDF/A files (index.tsv) that validate_pdfa finds
compliant and whose text (pdftotext) holds a word of four letters or more, such a word
is redacted with Document.redact_text and the result saved: the most frequent (the first
on a tie), or the next of the five most frequent where the call fails or finds nothing
(a word held in a font program is refused). Reported: how many such files there are, how
many stay compliant at the same level after the redaction, how many calls fail, and in
how many pdftotext or PyMuPDF still find the word; every file that does not stay
compliant is listed with its findings or the call's error.

    PYTHONPATH= /usr/bin/python3 bench/redact/redact_pdfa.py [package] [--jsonl OUT]

Needs pdftotext and python3-fitz.
"""
import argparse
import collections
import json
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
parser = argparse.ArgumentParser()
parser.add_argument("package", nargs="?", default=str(ROOT / "build" / "python"))
parser.add_argument("--jsonl", help="write one line a file here")
ARGS = parser.parse_args()
sys.path.insert(0, ARGS.package)
import tarnwick  # noqa: E402

fitz = common.import_or_skip("fitz", "python3-fitz")
PDFA = ROOT.parent / "shared" / "pdfa"
WORD = re.compile(r"[A-Za-z]{4,}")


def pdftotext(path):
    r = subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True,
                       errors="replace")
    return r.stdout


def mupdf_text(path):
    with fitz.open(str(path)) as doc:
        return "".join(page.get_text() for page in doc)


def words_of(path):
    """The five most frequent words, the first seen first on a tie."""
    words = WORD.findall(pdftotext(path))
    counts = collections.Counter(words)
    return sorted(counts, key=lambda w: (-counts[w], words.index(w)))[:5]


def redact(path, word, out):
    """The row of one call: its error, or its match count."""
    try:
        doc = tarnwick.Document(str(path))
        r = doc.redact_text(word)
        doc.save(str(out))
    except Exception as e:  # a refusal is a result here
        return {"word": word, "error": str(e)}
    return {"word": word, "matches": r.matches_found}


def findings(report):
    return [f"{i.rule} {i.message}" for i in report.issues if i.severity == "error"]


def main():
    if not PDFA.is_dir():
        sys.exit(f"no PDF/A files at {PDFA}")
    rows = [line.split("\t") for line in (PDFA / "index.tsv").read_text().splitlines()[1:]]
    passes = [r[0] for r in rows if r[5] == "pass"]
    out_rows = []
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "out.pdf"
        for rel in passes:
            path = PDFA / rel
            before = tarnwick.validate_pdfa(str(path))
            if not before.is_compliant:
                continue
            words = words_of(path)
            if not words:
                continue
            for word in words:
                result = redact(path, word, out)
                if result.get("matches"):
                    break
            else:  # none redacted: the first word's outcome
                result = redact(path, words[0], out)
            row = {"file": rel, "level": before.pdfa_level, **result}
            out_rows.append(row)
            if "error" in row:
                continue
            word = row["word"]
            after = tarnwick.validate_pdfa(str(out))
            row["level_after"] = after.pdfa_level
            row["compliant"] = after.is_compliant and after.pdfa_level == before.pdfa_level
            if not row["compliant"]:
                row["findings"] = findings(after)
            row["pdftotext"] = word in pdftotext(out)
            row["pymupdf"] = word in mupdf_text(out)
    if ARGS.jsonl:
        with open(ARGS.jsonl, "w") as f:
            for row in out_rows:
                f.write(json.dumps(row) + "\n")
    total = len(out_rows)
    ok = sum(1 for r in out_rows if r.get("compliant"))
    failed = sum(1 for r in out_rows if "error" in r)
    no_match = sum(1 for r in out_rows if r.get("matches") == 0)
    print(f"compliant pass files with a word: {total}")
    print(f"after redaction: compliant at the same level {ok}, not {total - ok - failed}, "
          f"call failed {failed}, no match {no_match}")
    print(f"word still found: pdftotext {sum(1 for r in out_rows if r.get('pdftotext'))}, "
          f"PyMuPDF {sum(1 for r in out_rows if r.get('pymupdf'))}")
    for r in out_rows:
        if not r.get("compliant"):
            print(f"  {r['file']} ({r['word']}): {r.get('error') or '; '.join(r['findings'][:3])}")


if __name__ == "__main__":
    main()
