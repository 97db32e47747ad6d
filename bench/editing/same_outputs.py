"""The same editing work through two builds of the module: every output the same.

Runs, with the build before a change and the build after it, the same jobs, and
compares what each wrote: bytes, else the object graphs `qpdf --json` gives;
a job that raised must raise the same error in both.

Jobs:
- annotate: add_annotation calls spread over the pages (some pages several
  times, so that arrays copied by one call are met again by the next), with a
  set_form_field of the first text field between them where there is one, then
  save: on the generated long files of bench_scale.py (each of its shapes,
  and the one with a text field on every page) and on every corpus file tagged
  annots, acroform or ocg;
- redact: on the same files, a highlight on page 1, redact_text of the first
  word of five letters or more page 1 shows (page 1 only), another highlight,
  a set_form_field of the first text field where there is one, then save: the
  index that editing calls keep is dropped by a redaction and made again;
- merge: the 400 generated inputs of bench_scale.py; the same with /Kids,
  /Fields and /CO written as array objects; the BENCH.txt files; the corpus
  files tagged acroform, and those tagged ocg, in runs of eight (of those
  that open).

    /usr/bin/python3 bench/editing/same_outputs.py BEFORE/python AFTER/python [--limit N]
"""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import bench_scale  # noqa: E402
import common  # noqa: E402

CHILD = r"""
import json, re, sys, tarnwick
jobs = json.load(open(sys.argv[1]))
results = {}
for job in jobs:
    try:
        if job["kind"] == "merge":
            inputs = job["inputs"]
            if job.get("openable"):
                inputs = []
                for p in job["inputs"]:
                    try:
                        tarnwick.Document(p)
                        inputs.append(p)
                    except Exception:
                        pass
            tarnwick.merge_pdfs(inputs, job["out"])
        elif job["kind"] == "redact":
            doc = tarnwick.Document(job["inputs"][0])
            words = re.findall(r"[A-Za-z]{5,}", doc.extract_text(0)) if doc.page_count else []
            doc.add_annotation(0, "highlight", (10, 10, 60, 30))
            if words:
                doc.redact_text(words[0], page=0)
            doc.add_annotation(0, "highlight", (20, 40, 70, 60))
            texts = [f.name for f in doc.get_form_fields() if f.field_type == "text"]
            if texts:
                doc.set_form_field(texts[0], "changed")
            doc.save(job["out"])
        else:
            doc = tarnwick.Document(job["inputs"][0])
            n = doc.page_count
            texts = [f.name for f in doc.get_form_fields() if f.field_type == "text"]
            calls = min(12, 3 * n)
            for i in range(calls):
                if i == calls // 2 and texts:
                    doc.set_form_field(texts[0], "changed")
                doc.add_annotation((i * 7) % n if n else 0, "highlight", (10, 10, 60, 30))
            doc.save(job["out"])
        results[job["out"]] = "ok"
    except Exception as e:
        results[job["out"]] = f"{type(e).__name__}: {e}"
print(json.dumps(results))
"""


def graph(path):
    r = common.run(["qpdf", "--json=2", "--json-key=qpdf", str(path)], timeout=300)
    return r.stdout if r.returncode in (0, 3) else None


def indirect_form_file(i):
    """As bench_scale.form_file, but /Kids, /Fields and /CO are array objects."""
    ap = bench_scale.stream(b"/Tx BMC BT /Helv 12 Tf 2 6 Td (v%d) Tj ET EMC" % i,
                            b"/Type /XObject /Subtype /Form /BBox [0 0 200 24] "
                            b"/Resources << /Font << /Helv 5 0 R >> >> ")
    return bench_scale.pdf_bytes([
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields 8 0 R /CO 9 0 R "
        b"/DR << /Font << /Helv 5 0 R >> >> /DA (/Helv 12 Tf 0 g) >> >>",
        b"<< /Type /Pages /Kids 10 0 R /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 8 0 R "
        b"/Contents 7 0 R /Resources << /Font << /Helv 5 0 R >> >> >>",
        b"<< /FT /Tx /T (name) /V (v%d) /Type /Annot /Subtype /Widget /P 3 0 R "
        b"/Rect [72 700 272 724] /DA (/Helv 12 Tf 0 g) /AP << /N 6 0 R >> >>" % i,
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        ap,
        bench_scale.stream(b"BT /Helv 12 Tf 72 740 Td (Form input %d) Tj ET" % i),
        b"[4 0 R]",
        b"[4 0 R]",
        b"[3 0 R]",
    ])


def corpus_files(corpus, tags, limit):
    rows = []
    for line in (corpus / "index.tsv").read_text().splitlines()[1:]:
        path, size, _, found = (line.split("\t") + [""] * 4)[:4]
        found = set(found.split(","))
        if found & tags and "encrypt" not in found and int(size) < 8_000_000:
            rows.append(str(corpus / path))
    return sorted(rows)[:limit] if limit else sorted(rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--limit", type=int, default=0, help="corpus files per list, at most")
    ap.add_argument("--pages", type=int, default=1000, help="pages of the generated long files")
    args = ap.parse_args()
    corpus = common.corpus_dir()
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        jobs = []

        def job(kind, name, inputs, openable=False):
            jobs.append({"kind": kind, "name": name, "inputs": [str(p) for p in inputs],
                         "out": name + ".pdf", "openable": openable})

        for shape, make in bench_scale.SHAPES.items():
            p = work / f"long-{shape}.pdf"
            p.write_bytes(make(args.pages))
            job("annotate", p.stem, [p])
            job("redact", "redact-" + p.stem, [p])
        form = work / "long-form.pdf"
        form.write_bytes(bench_scale.long_form_file(args.pages))
        job("annotate", form.stem, [form])
        job("redact", "redact-" + form.stem, [form])
        plain, indirect = [], []
        for i in range(400):
            a, b = work / f"in-{i:03d}.pdf", work / f"ind-{i:03d}.pdf"
            a.write_bytes(bench_scale.form_file(i) if i % 2 == 0 else bench_scale.text_file(i))
            b.write_bytes(indirect_form_file(i) if i % 2 == 0 else bench_scale.text_file(i))
            plain.append(a)
            indirect.append(b)
        job("merge", "merge-400", plain)
        job("merge", "merge-400-array-objects", indirect)
        if (corpus / "BENCH.txt").exists():
            bench = [p for p in common.bench_files(corpus) if b"/Encrypt" not in p.read_bytes()]
            job("merge", "merge-bench", bench)
            for p in corpus_files(corpus, {"annots", "acroform", "ocg"}, args.limit):
                job("annotate", "annotate-" + p.replace("/", "_"), [p])
                job("redact", "redact-" + p.replace("/", "_"), [p])
            for tag in ("acroform", "ocg"):
                files = corpus_files(corpus, {tag}, args.limit)
                for k in range(0, len(files), 8):
                    job("merge", f"merge-{tag}-{k // 8:03d}", files[k:k + 8], openable=True)
        else:
            print("corpus missing: generated files only")
        (work / "jobs.json").write_text(json.dumps(jobs))

        results = {}
        for side, build in (("before", args.before), ("after", args.after)):
            (work / side).mkdir()
            r = subprocess.run([sys.executable, "-c", CHILD, str(work / "jobs.json")],
                               cwd=work / side, capture_output=True, text=True,
                               env=dict(os.environ, PYTHONPATH=build))
            if r.returncode != 0:
                sys.exit(f"{side}: {r.stderr[-2000:]}")
            results[side] = json.loads(r.stdout.strip().splitlines()[-1])

        counts = {"identical bytes": 0, "same object graph": 0, "same error": 0}
        differ, errors = [], []
        for j in jobs:
            out = j["out"]
            before, after = results["before"][out], results["after"][out]
            if before != after:
                differ.append(f"{j['name']}: before {before!r}, after {after!r}")
                continue
            if before != "ok":
                counts["same error"] += 1
                errors.append(f"{j['name']}: {before}")
                continue
            a, b = work / "before" / out, work / "after" / out
            if a.read_bytes() == b.read_bytes():
                counts["identical bytes"] += 1
            elif graph(a) is not None and graph(a) == graph(b):
                counts["same object graph"] += 1
            else:
                differ.append(f"{j['name']}: outputs differ")
        kinds = {k: sum(1 for j in jobs if j["kind"] == k)
                 for k in ("annotate", "redact", "merge")}
        print(f"{len(jobs)} jobs ({kinds['annotate']} annotate, {kinds['redact']} redact, "
              f"{kinds['merge']} merge): "
              + ", ".join(f"{v} {k}" for k, v in counts.items()) + f", {len(differ)} differ")
        for line in differ:
            print("  " + line)
        if errors:
            print("raised alike:")
            for line in errors:
                print("  " + line)
        return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
