"""redact_text against the text extraction on generated pages: simple fonts
and encodings, placings, gaps, turns and overlaps. Page 1 shows the word
plainly; page 2 is generated. A call that succeeds must leave the word for
no reader; a refusal is allowed but must stay rare."""
import json
import math
import random
import subprocess
import sys

import pytest

from tarnwick import Document
from pdfgen import write_pdf

SEEDS = range(300)

_FONTS = ["Helvetica", "Helvetica-Bold", "Times-Roman", "Times-Italic", "Courier",
          "Courier-BoldOblique"]
_LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
# Codes 1.. name the letters above: text drawn through them reads only by the differences.
_DIFFERENCES = "<< /Type /Encoding /Differences [1 " + " ".join(f"/{c}" for c in _LETTERS) + "] >>"


def _font(rng):
    """A font dictionary and how it writes a letter's code."""
    encoding = rng.choice(["", "/Encoding /WinAnsiEncoding", "/Encoding /MacRomanEncoding",
                           "/Encoding " + _DIFFERENCES])
    font = f"<< /Type /Font /Subtype /Type1 /BaseFont /{rng.choice(_FONTS)} {encoding} >>"
    if "Differences" in encoding:
        return font, lambda c: f"\\{_LETTERS.index(c) + 1:03o}"
    return font, lambda c: c


def _word(rng):
    return "".join(rng.choice(_LETTERS[:26] if rng.random() < 0.8 else _LETTERS)
                   for _ in range(rng.randint(3, 7)))


def _line(rng, code, words):
    """One line's showing operators: whole words, kerned letters, pieces."""
    ops = []
    for w in words:
        kind = rng.random()
        if kind < 0.4:
            ops.append("(" + "".join(code(c) for c in w) + ") Tj")
        elif kind < 0.7:
            parts = " ".join(f"({code(c)}) {rng.choice([0, -10, 15, 40, -60])}" for c in w)
            ops.append(f"[{parts}] TJ")
        else:
            cut = rng.randint(1, len(w) - 1)
            ops.append("(" + "".join(code(c) for c in w[:cut]) + ") Tj")
            ops.append(f"[{rng.choice([-30, 0, 20, -90])} (" +
                       "".join(code(c) for c in w[cut:]) + ")] TJ")
        ops.append(f"[{rng.choice([-250, -300, -450, -700])}] TJ")
    return " ".join(ops)


def _page(rng, code):
    """A content stream of a few lines, each placed, sized and maybe turned."""
    out = []
    for _ in range(rng.randint(1, 4)):
        size = rng.choice([8, 10, 12, 12, 16])
        turn = rng.choice([0, 0, 0, 0, 90, 180, 270, 15])
        a = math.radians(turn)
        cos, sin = round(math.cos(a), 4), round(math.sin(a), 4)
        x, y = rng.uniform(60, 300), rng.uniform(60, 340)
        words = [_word(rng) for _ in range(rng.randint(1, 4))]
        out.append(f"BT /F1 {size} Tf {cos} {sin} {-sin} {cos} {x:.2f} {y:.2f} Tm "
                   + _line(rng, code, words) + " ET")
        if rng.random() < 0.3:
            # A piece drawn back over the line's start, or just before it.
            piece = _word(rng)
            dx = rng.choice([-20, -6, -2, 1.5, 3])
            out.append(f"BT /F1 {size} Tf 1 0 0 1 {x + dx:.2f} {y:.2f} Tm ("
                       + "".join(code(c) for c in piece) + ") Tj ET")
    return "\n".join(out)


def _document(rng, first_word):
    font, code = _font(rng)
    content = _page(rng, code)
    stream = lambda data: f"<< /Length {len(data)} >>\nstream\n{data}\nendstream"
    return write_pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        stream(f"BT /F1 12 Tf 72 350 Td ({first_word} plan) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 7 0 R"
        " /Resources << /Font << /F1 8 0 R >> >> >>",
        stream(content),
        font,
    ])


_MUPDF_FINDS = r"""
import json, sys, fitz
out = []
for path, word in json.load(sys.stdin):
    doc = fitz.open(path)
    out.append(any(word in page.get_text(clip=fitz.INFINITE_RECT()) for page in doc))
print(json.dumps(out))
"""


def test_no_false_success_on_generated_pages(tmp_path):
    pytest.importorskip("fitz")
    refused, succeeded, cases = [], [], 0
    for seed in SEEDS:
        # The page's words as the extraction reads them, each redacted in turn
        # with the same word also on page 1.
        probe = _document(random.Random(seed), "xq")
        words = sorted({w for w in Document(probe).extract_text(1).split()
                        if w.isalpha() and len(w) >= 3})
        for k, word in enumerate(words):
            cases += 1
            pdf = _document(random.Random(seed), word)
            doc = Document(pdf)
            try:
                doc.redact_text(word)
            except RuntimeError as e:
                refused.append((seed, word, str(e)))
                continue
            out = tmp_path / f"{seed}-{k}.pdf"
            doc.save(str(out))
            saved = Document(str(out))
            where = f"seed {seed}, word {word!r}"
            # Read as written: search ignores letter case, the redaction does not.
            assert all(word not in saved.extract_text(i) for i in range(saved.page_count)), where
            succeeded.append((str(out), word))
    r = subprocess.run([sys.executable, "-c", _MUPDF_FINDS], input=json.dumps(succeeded),
                       capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stderr
    found = json.loads(r.stdout)
    assert not [s for s, f in zip(succeeded, found) if f]
    assert cases >= 1000
    # Refusals stay a small share: each is a page the search reads otherwise.
    assert len(refused) <= 0.1 * cases, refused[:20]
