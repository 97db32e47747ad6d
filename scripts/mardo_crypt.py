#!/usr/bin/env python3
"""Editable-model security against qpdf, pikepdf and PyMuPDF.

1. Files made with `qpdf --encrypt` (R2, R3, R4 RC4/AES with and without cleartext
   metadata, R5, R6), opened with the user and with the owner password, and the
   corpus's encrypted files with their passwords: the model's decrypted output must hold
   the same objects (strings and decoded stream data, by object number) as pikepdf
   (qpdf) reads from the encrypted original.
2. Our AES-256 encryption (ASCII and non-ASCII passwords) must open in qpdf and in
   PyMuPDF with the user and the owner password, pass `qpdf --check`, and decrypt again
   (in the model) to the original objects.

Usage: scripts/mardo_crypt.py [--build build] [--corpus ../shared/corpus]
"""

import argparse
import functools
import pathlib
import subprocess
import sys
import tempfile

import fitz
import pikepdf

root = pathlib.Path(__file__).resolve().parents[1]
print = functools.partial(print, flush=True)


def objects(pdf):
    """objgen -> comparable value: strings as bytes, streams as decoded bytes."""
    out = {}

    def norm(o, depth=0):
        if depth > 50:
            return "deep"
        if depth > 0 and isinstance(o, pikepdf.Object) and o.is_indirect:
            return ("r", o.objgen)
        if isinstance(o, pikepdf.String):
            return ("s", bytes(o))
        # Only strings and stream data are compared: numbers may differ in precision
        # (the model keeps reals as 32-bit floats).
        if isinstance(o, pikepdf.Array):
            return ("a", tuple(norm(x, depth + 1) for x in o if isinstance(x, (pikepdf.Array, pikepdf.Dictionary, pikepdf.String))))
        if isinstance(o, pikepdf.Dictionary):
            return ("d", tuple(sorted((str(k), norm(v, depth + 1)) for k, v in o.items()
                                      if isinstance(v, (pikepdf.Array, pikepdf.Dictionary, pikepdf.String)))))
        if isinstance(o, pikepdf.Stream):
            try:
                data = o.read_bytes()
            except Exception:
                data = b"<undecodable>"
            return ("st", data)
        return ("o", str(o))

    for o in pdf.objects:
        if not isinstance(o, pikepdf.Object) or not o.is_indirect:
            continue
        if isinstance(o, (pikepdf.Dictionary, pikepdf.Stream)) and o.get("/Type") in ("/XRef", "/ObjStm"):
            continue
        if isinstance(o, pikepdf.Dictionary) and (str(o.get("/Filter")) == "/Standard" or "/Linearized" in o):
            continue  # the /Encrypt dictionary and linearization data are not kept by design
        try:
            value = norm(o)
        except Exception as e:
            value = ("error", str(e))
        if isinstance(o, pikepdf.Stream):
            value = ("st", value[1], tuple(sorted(str(k) for k in o.keys())))
        out[o.objgen] = value
    return out


def compare(original, password, ours_path):
    with pikepdf.open(original, password=password) as a, pikepdf.open(ours_path) as b:
        oa, ob = objects(a), objects(b)
    diffs = [k for k in oa if k in ob and oa[k][:2] != ob[k][:2]]
    missing = [k for k in oa if k not in ob]
    return diffs, missing


def run(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(root / "build"))
    ap.add_argument("--corpus", default=str(root.parent / "shared" / "corpus"))
    args = ap.parse_args()
    tool = str(pathlib.Path(args.build) / "bench" / "mardo_tool")
    corpus = pathlib.Path(args.corpus)
    base = corpus / "pdfjs" / "TAMReview.pdf"
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        cases = {
            "R2": ["40"], "R3": ["128"], "R4-RC4": ["128", "--use-aes=n"], "R4-AES": ["128", "--use-aes=y"],
            "R4-AES-cleartext-metadata": ["128", "--use-aes=y", "--cleartext-metadata"],
            "R4-RC4-cleartext-metadata": ["128", "--use-aes=n", "--cleartext-metadata"],
            "R5": ["256", "--force-R5"], "R6": ["256"],
        }
        inputs = []
        for name, opts in cases.items():
            path = tmp / f"{name}.pdf"
            rc, out = run(["qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", opts[0], *opts[1:], "--",
                           str(base), str(path)])
            if rc not in (0, 3):
                print(f"qpdf could not make {name}: {out}")
                failures += 1
                continue
            inputs += [(f"{name} user", path, "user"), (f"{name} owner", path, "owner")]
        for table in corpus.glob("*/passwords.tsv"):
            for line in table.read_text().splitlines():
                cols = line.split("\t")
                if len(cols) < 2 or cols[0].startswith("#") or cols[0] == "path":
                    continue
                path = table.parent / cols[0]
                if path.exists():
                    inputs.append((str(path.relative_to(corpus)), path, cols[1]))
        for label, path, password in inputs:
            try:
                with pikepdf.open(path, password=password):
                    pass
            except Exception:
                print(f"skip (pikepdf cannot open)\t{label}")
                continue
            out_path = tmp / "out.pdf"
            rc, out = run([tool, "roundtrip", str(path), str(out_path), password])
            if rc != 0:
                print(f"LOAD FAIL\t{label}\t{out.strip()}")
                failures += 1
                continue
            diffs, missing = compare(path, password, out_path)
            status = "ok" if not diffs and not missing else "MISMATCH"
            failures += status != "ok"
            print(f"{status}\t{label}\tdiffering {len(diffs)} {diffs[:4]} missing {len(missing)} {missing[:4]}")

        # Our encryption.
        for user, owner in (("user", "owner"), ("usér", "ownér✓"), ("", "owner")):
            enc = tmp / "enc.pdf"
            rc, out = run([tool, "encrypt", str(base), str(enc), user, owner])
            if rc != 0:
                print(f"ENCRYPT FAIL {user!r}: {out}")
                failures += 1
                continue
            ok = True
            for pw in (user, owner):
                rc, out = run(["qpdf", f"--password={pw}", "--check", str(enc)])
                ok &= rc == 0 and "WARNING" not in out
                doc = fitz.open(enc)
                ok &= doc.needs_pass == (user != "") and (not doc.needs_pass or doc.authenticate(pw) > 0)
                ok &= doc.page_count == 23
                doc.close()
                back = tmp / "back.pdf"
                rc, out = run([tool, "roundtrip", str(enc), str(back), pw])
                ok &= rc == 0
                if rc == 0:
                    plain = tmp / "plain.pdf"
                    run([tool, "roundtrip", str(base), str(plain)])
                    with pikepdf.open(plain) as a, pikepdf.open(back) as b:
                        ok &= objects(a) == objects(b)
            failures += not ok
            print(f"{'ok' if ok else 'FAIL'}\tencrypt user={user!r} owner={owner!r}: qpdf --check, PyMuPDF, decrypt again")
    print("failures", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
