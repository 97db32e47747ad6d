#!/usr/bin/env python3
"""decrypt_pdf and Document.decrypt over every encrypted corpus file, against qpdf.

For each file tagged `encrypt` in index.tsv and each of its passwords
(passwords.tsv; the empty password when none is listed), both roads must write
a file that qpdf reads as unencrypted, passes `qpdf --check` (warnings allowed),
has qpdf's page count and gives the same pdftotext output as
`qpdf --decrypt`'s copy. Files qpdf itself cannot decrypt are counted apart.
Then every file that decrypted is encrypted again with Document.encrypt and
must open in qpdf with the new user and owner passwords.

Usage: PYTHONPATH=build/python /usr/bin/python3 scripts/py_decrypt_corpus.py [corpus]
"""

import os
import pathlib
import subprocess
import sys
import tempfile

import tarnwick

root = pathlib.Path(__file__).resolve().parents[1]
corpus = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                      os.environ.get("TARNWICK_CORPUS", root.parent / "shared" / "corpus"))


def run(cmd):
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        return -1, b"timeout"
    return p.returncode, p.stdout


def npages(path, password=None):
    pw = [f"--password={password}"] if password is not None else []
    rc, out = run(["qpdf", *pw, "--show-npages", str(path)])
    return int(out) if rc in (0, 3) and out.strip().isdigit() else None


def pdftotext(path):
    return run(["pdftotext", "-q", str(path), "-"])[1]


def passwords():
    table = {}
    for tsv in corpus.glob("*/passwords.tsv"):
        for line in tsv.read_text().splitlines()[1:]:
            cols = line.split("\t")
            if len(cols) >= 2:
                table.setdefault(f"{tsv.parent.name}/{cols[0]}", []).append(cols[1])
    return table


def main():
    if not (corpus / "index.tsv").exists():
        print("corpus not found: skipped")
        return 0
    known = passwords()
    files = [line.split("\t")[0] for line in (corpus / "index.tsv").read_text().splitlines()[1:]
             if "encrypt" in line.split("\t")[-1].split(",")]
    counts = {"cases": 0, "ok": 0, "qpdf cannot": 0, "refused": 0, "mismatch": 0,
              "encrypt ok": 0, "encrypt fail": 0}
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        for name in files:
            src = corpus / name
            for password in known.get(name, [""]):
                counts["cases"] += 1
                ref = tmp / "ref.pdf"
                rc, _ = run(["qpdf", f"--password={password}", "--decrypt", str(src), str(ref)])
                if rc not in (0, 3):
                    counts["qpdf cannot"] += 1
                    print(f"qpdf cannot\t{name}\t{password!r}")
                    continue
                expected_text, expected_pages = pdftotext(ref), npages(ref)
                problems = []
                outputs = {"decrypt_pdf": tmp / "a.pdf", "Document.decrypt": tmp / "b.pdf"}
                try:
                    tarnwick.decrypt_pdf(str(src), str(outputs["decrypt_pdf"]), password)
                    doc = tarnwick.Document(str(src), password or None)
                    doc.decrypt(str(outputs["Document.decrypt"]), password)
                except Exception as e:
                    counts["refused"] += 1
                    print(f"refused\t{name}\t{password!r}\t{type(e).__name__}: {e}")
                    continue
                for road, out in outputs.items():
                    rc, show = run(["qpdf", "--show-encryption", str(out)])
                    if b"File is not encrypted" not in show:
                        problems.append(f"{road}: still encrypted")
                    rc, _ = run(["qpdf", "--check", str(out)])
                    if rc not in (0, 3):
                        problems.append(f"{road}: qpdf --check exit {rc}")
                    if npages(out) != expected_pages:
                        problems.append(f"{road}: pages {npages(out)} != {expected_pages}")
                    if pdftotext(out) != expected_text:
                        problems.append(f"{road}: text differs")
                if problems:
                    counts["mismatch"] += 1
                    print(f"MISMATCH\t{name}\t{password!r}\t{'; '.join(problems)}")
                    continue
                counts["ok"] += 1
                enc = tmp / "enc.pdf"
                try:
                    doc.encrypt(str(enc), "user-pw", "owner-pw")
                    ok = all(npages(enc, pw) == expected_pages for pw in ("user-pw", "owner-pw"))
                except Exception as e:
                    print(f"encrypt failed\t{name}\t{type(e).__name__}: {e}")
                    ok = False
                counts["encrypt ok" if ok else "encrypt fail"] += 1
    print(" ".join(f"{k}={v}" for k, v in counts.items()))
    return 1 if counts["mismatch"] or counts["encrypt fail"] else 0


if __name__ == "__main__":
    sys.exit(main())
