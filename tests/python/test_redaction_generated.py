"""redact_text against the text extraction on generated pages
(generated_pages: standard-14, CID, TrueType and Type 3 fonts; forms and
annotation appearances; turns, mirrors, spacing, clips, render modes 3 and 7,
/ActualText, drawing order). Page 1 shows the word plainly; page 2 is
generated. A call that succeeds must leave the word for no reader; a refusal
is allowed but must stay rare.

By hand: TARNWICK_GENERATED_SEEDS="300-2299" (ranges and numbers,
comma-separated) runs other seeds; TARNWICK_GENERATED_READERS=1 also redacts
the words only PyMuPDF or pdftotext read on page 2 and checks each success
with pdftotext too (about 11 minutes per 1,000 seeds); -s prints the
refusals and the words found after a success, by message and shape."""
import collections
import json
import os
import random
import re
import shutil
import subprocess
import sys

import pytest

from generated_fonts import liberation
from generated_pages import document
from tarnwick import Document


def _seeds(spec):
    seeds = []
    for part in spec.split(","):
        first, _, last = part.strip().partition("-")
        seeds += range(int(first), int(last or first) + 1)
    return seeds


SEEDS = _seeds(os.environ.get("TARNWICK_GENERATED_SEEDS", "0-799"))
READERS = os.environ.get("TARNWICK_GENERATED_READERS") == "1"

# Per (path, word): what PyMuPDF (clip=INFINITE_RECT) and, when asked,
# pdftotext read on each page; the word "" reads page 2 whole.
_READ = r"""
import json, subprocess, sys, fitz
with_pdftotext = sys.argv[1] == "1"
out = []
for path, word in json.load(sys.stdin):
    doc = fitz.open(path)
    texts = {"PyMuPDF": [page.get_text(clip=fitz.INFINITE_RECT()) for page in doc]}
    if with_pdftotext:
        texts["pdftotext"] = [
            subprocess.run(["pdftotext", "-f", str(i), "-l", str(i), path, "-"],
                           capture_output=True, text=True).stdout for i in (1, 2)]
    if word:
        out.append(sorted(reader for reader, pages in texts.items() if any(word in t for t in pages)))
    else:
        out.append(" ".join(pages[1] for pages in texts.values()))
print(json.dumps(out))
"""


def _read(items):
    r = subprocess.run([sys.executable, "-c", _READ, "1" if READERS else "0"],
                       input=json.dumps(items), capture_output=True, text=True, timeout=3600)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


def _words(text):
    return {w for w in text.split() if w.isalpha() and len(w) >= 3}


def _shapes(word, lines, ours):
    """The tags of the lines that draw a piece of the word (pieces join across
    lines), whether a line draws it whole, whether our extraction reads it,
    and as "page:" those of every line of the page."""
    pieces = {word[i:i + 3] for i in range(len(word) - 2)}
    tags = {t for line in lines if any(p in s for p in pieces for s in line.texts)
            for t in line.tags} or {"unattributed"}
    tags.add("word-drawn" if any(word in s for line in lines for s in line.texts)
             else "word-composed")
    tags.add("word-ours" if ours else "word-others-only")
    return sorted(tags) + sorted({"page:" + t for line in lines for t in line.tags})


def _summary(cases, refused, found_after, shapes):
    """Refusals by message (numbers and the term masked) and words found after
    a success by reader, each with the shapes of the lines drawing the word."""
    out = [f"{cases} cases, {len(refused)} refused ({100 * len(refused) / max(cases, 1):.2f} %),"
           f" {len(found_after)} found after success",
           "cases by shape: " + ", ".join(f"{t} {n}" for t, n in sorted(shapes.items())
                                          if not t.startswith("page:"))]
    by_message = collections.defaultdict(list)
    for seed, word, message, tags in refused:
        by_message[re.sub(r"\d+", "N", message.replace(word, "…"))].append((seed, word, tags))
    for seed, word, readers, tags in found_after:
        by_message["found after success by " + ", ".join(readers)].append((seed, word, tags))
    for message, rows in sorted(by_message.items(), key=lambda kv: -len(kv[1])):
        out.append(f"{len(rows):5}  {message}")
        tags = collections.Counter(t for _, _, ts in rows for t in ts)
        for title, page in (("word's lines", False), ("page holds", True)):
            out.append(f"       {title}: " + ", ".join(
                f"{t.removeprefix('page:')} {n}/{shapes[t]}" for t, n in tags.most_common()
                if t.startswith("page:") == page))
        out.append("       e.g. " + "; ".join(f"seed {s} {w!r}" for s, w, _ in rows[:4]))
    return "\n".join(out)


def test_no_false_success_on_generated_pages(tmp_path):
    pytest.importorskip("fitz")
    if liberation() is None:
        pytest.skip("Liberation Sans (fc-match) or fontTools missing")
    if READERS and not shutil.which("pdftotext"):
        pytest.skip("pdftotext missing")
    refused, found_after, cases = [], [], 0
    shapes = collections.Counter()
    for at in range(0, len(SEEDS), 200):
        chunk = SEEDS[at:at + 200]
        # The page's words as the extraction (and with READERS every reader)
        # reads them, each redacted in turn with the same word also on page 1.
        probes = {s: document(random.Random(s), "xq")[0] for s in chunk}
        words = {s: _words(Document(probes[s]).extract_text(1)) for s in chunk}
        ours = {s: set(w) for s, w in words.items()}
        if READERS:
            for s in chunk:
                (tmp_path / f"{s}.pdf").write_bytes(probes[s])
            for s, text in zip(chunk, _read([(str(tmp_path / f"{s}.pdf"), "") for s in chunk])):
                words[s] |= _words(text)
        succeeded = []
        for seed in chunk:
            for k, word in enumerate(sorted(words[seed])):
                cases += 1
                pdf, lines = document(random.Random(seed), word)
                tags = _shapes(word, lines, word in ours[seed])
                shapes.update(tags)
                doc = Document(pdf)
                try:
                    doc.redact_text(word)
                except RuntimeError as e:
                    refused.append((seed, word, str(e), tags))
                    continue
                out = tmp_path / f"{seed}-{k}.pdf"
                doc.save(str(out))
                saved = Document(str(out))
                # Read as written: search ignores letter case, the redaction does not.
                if any(word in saved.extract_text(i) for i in range(saved.page_count)):
                    found_after.append((seed, word, ["ours"], tags))
                succeeded.append((str(out), word, seed, tags))
        readers = _read([s[:2] for s in succeeded])
        found_after += [(s[2], s[1], r, s[3]) for s, r in zip(succeeded, readers) if r]
        for f in tmp_path.iterdir():
            f.unlink()
    summary = _summary(cases, refused, found_after, shapes)
    print(summary)
    assert not found_after, summary
    assert cases >= 3 * len(SEEDS)
    # Refusals stay rare: each is a glyph the reading shows that the removal
    # cannot place (none of the default seeds' cases, nor of seeds 400-5399's
    # 25,374, when this was written).
    assert len(refused) <= 0.01 * cases, summary
