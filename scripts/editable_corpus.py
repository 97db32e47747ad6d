#!/usr/bin/env python3
"""Every corpus file that opens survives load -> encrypt -> decrypt_pdf.

For each corpus PDF that `Document` opens (with its listed password, else none):
1. `doc.encrypt(enc, PASSWORD)` builds the editable document and writes an
   AES-256 copy; `pdftotext -upw PASSWORD enc` must give the original's text
   (poppler reads the copy);
2. `decrypt_pdf(enc, dec, PASSWORD)` writes it back in the clear; `dec` must pass
   `qpdf --check` without a warning or error that the original does not draw as
   well (damaged content stays damaged: such files are counted as
   ok-inherited), have the page count of the original (qpdf's and the
   Document's) and give the same `pdftotext` text as the original.
Files `Document` does not open are counted apart; so are files whose original
pdftotext or qpdf cannot read (nothing to compare with).

Usage: PYTHONPATH=build/python /usr/bin/python3 scripts/editable_corpus.py
           [--corpus ../shared/corpus] [--jobs 4] [--limit N] [files...]
"""

import argparse
import concurrent.futures as cf
import json
import os
import re
import pathlib
import subprocess
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parents[1]
PASSWORD = "Ωmega-42"


def run(cmd, timeout=120, env=None):
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=timeout, env=env)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return None, b"", b"timeout"


def npages(path, password=None):
    pw = [f"--password={password}"] if password is not None else []
    rc, out, _ = run(["qpdf", *pw, "--show-npages", str(path)])
    return int(out) if rc in (0, 3) and out.strip().isdigit() else None


def pdftotext(path, password=None):
    pw = ["-upw", password] if password is not None else []
    rc, out, _ = run(["pdftotext", "-q", *pw, str(path), "-"])
    return out if rc == 0 else None


def qpdf_issues(path, password=None):
    """qpdf --check's exit code and its warnings and errors, without the file's
    name and offsets."""
    pw = [f"--password={password}"] if password is not None else []
    rc, out, err = run(["qpdf", *pw, "--check", str(path)])
    issues = set()
    for line in (out + err).decode(errors="replace").splitlines():
        if line.startswith(("WARNING", "ERROR")):
            issues.add(re.sub(r"offset \d+", "offset", line.replace(str(path), "FILE")))
    return rc, issues


def passwords(corpus):
    table = {}
    for tsv in corpus.glob("*/passwords.tsv"):
        for line in tsv.read_text().splitlines()[1:]:
            cols = line.split("\t")
            if len(cols) >= 2:
                table.setdefault(f"{tsv.parent.name}/{cols[0]}", []).append(cols[1])
    return table


def one(path, password):
    """Runs in a child process: the steps that go through tarnwick."""
    import tarnwick

    out = {}
    try:
        doc = tarnwick.Document(path, password)
        out["pages"] = doc.page_count
    except Exception as e:  # noqa: BLE001 - reported, not raised
        out["open"] = f"{type(e).__name__}: {e}"
        return out
    tmp = pathlib.Path(os.environ["SWEEP_TMP"])
    enc, dec = tmp / "enc.pdf", tmp / "dec.pdf"
    try:
        doc.encrypt(str(enc), PASSWORD)
    except Exception as e:  # noqa: BLE001
        out["encrypt"] = f"{type(e).__name__}: {e}"
        return out
    try:
        tarnwick.decrypt_pdf(str(enc), str(dec), PASSWORD)
    except Exception as e:  # noqa: BLE001
        out["decrypt"] = f"{type(e).__name__}: {e}"
        return out
    try:
        out["dec_pages"] = tarnwick.Document(str(dec)).page_count
    except Exception as e:  # noqa: BLE001
        out["reopen"] = f"{type(e).__name__}: {e}"
    return out


def check(corpus, rel, password):
    path = corpus / rel
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, SWEEP_TMP=tmp)
        code = (f"import json,sys; sys.path.insert(0, {str(root / 'scripts')!r}); "
                f"import editable_corpus as e; print(json.dumps(e.one({str(path)!r}, "
                f"{password!r})))")
        rc, out, err = run([sys.executable, "-c", code], timeout=600, env=env)
        if rc != 0:
            return "crash", f"rc={rc} {err.decode(errors='replace')[-300:]}"
        r = json.loads(out.decode().strip().splitlines()[-1])
        if "open" in r:
            return "does-not-open", r["open"]
        for step in ("encrypt", "decrypt"):
            if step in r:
                return f"{step}-fails", r[step]
        enc, dec = pathlib.Path(tmp) / "enc.pdf", pathlib.Path(tmp) / "dec.pdf"
        original_text = pdftotext(path, password)
        original_pages = npages(path, password)
        if original_text is None or original_pages is None:
            return "no-oracle", "pdftotext or qpdf cannot read the original"
        if "reopen" in r:
            return "reopen-fails", r["reopen"]
        problems = []
        if pdftotext(enc, PASSWORD) != original_text:
            problems.append("pdftotext -upw of the encrypted copy differs")
        rc, issues = qpdf_issues(dec)
        inherited = False
        if rc != 0:
            original = qpdf_issues(path, password)[1]
            new = issues - original
            inherited = not new
            if new:
                problems.append(f"qpdf --check rc={rc}: {sorted(new)[0][:120]}")
        if npages(dec) != original_pages or r["dec_pages"] != r["pages"]:
            problems.append(f"pages {npages(dec)}/{r['dec_pages']} != {original_pages}")
        if pdftotext(dec) != original_text:
            problems.append("pdftotext differs")
        if not problems and inherited:
            return "ok-inherited", ""
        return ("ok", "") if not problems else ("mismatch", "; ".join(problems))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", default=str(root.parent / "shared" / "corpus"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    corpus = pathlib.Path(args.corpus)
    known = passwords(corpus)
    files = args.files or [line.split("\t")[0] for line in
                           (corpus / "index.tsv").read_text().splitlines()[1:]]
    if args.limit:
        files = files[: args.limit]
    jobs = [(rel, known.get(rel, [None])[0]) for rel in files]
    counts = {}
    with cf.ThreadPoolExecutor(args.jobs) as ex:
        results = ex.map(lambda j: check(corpus, *j), jobs)
        for (rel, _), (status, detail) in zip(jobs, results):
            counts[status] = counts.get(status, 0) + 1
            if status not in ("ok", "ok-inherited", "does-not-open", "no-oracle"):
                print(f"{status}\t{rel}\t{detail}", flush=True)
    opened = sum(v for k, v in counts.items() if k != "does-not-open")
    print("summary", f"opened={opened}", " ".join(f"{k}={v}" for k, v in sorted(counts.items())))
    bad = sum(v for k, v in counts.items()
              if k not in ("ok", "ok-inherited", "does-not-open", "no-oracle"))
    return 0 if bad == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
