#!/usr/bin/python3
"""Every JPXDecode stream of the corpus decoded here and by opj_decompress, compared.

Extracts the JPXDecode streams of the corpus's jpx-tagged PDFs (qpdf) and compares each
with opj_decompress through jpx_compare (components, 9-7 within one level).

Usage: bench/codecs/jpx_corpus.py [CORPUS_DIR]
"""
import json, os, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(__file__))
import jpx_compare  # noqa: E402

corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "corpus")
counts = {}
with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as tmp:
    for line in open(os.path.join(corpus, "index.tsv")):
        f = line.rstrip("\n").split("\t")
        if len(f) < 4 or "jpx" not in f[3].split(","):
            continue
        path = os.path.join(corpus, f[0])
        out = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", path], capture_output=True, text=True).stdout
        try:
            objects = json.loads(out)["qpdf"][1]
        except (ValueError, KeyError, IndexError):
            print(f"qpdf-fail {f[0]}")
            counts["qpdf-fail"] = counts.get("qpdf-fail", 0) + 1
            continue
        for key, value in objects.items():
            stream = value.get("stream") if isinstance(value, dict) else None
            if not stream:
                continue
            flt = stream["dict"].get("/Filter")
            if flt != "/JPXDecode" and not (isinstance(flt, list) and "/JPXDecode" in flt):
                continue
            num = key.split()[0][4:]
            raw = subprocess.run(["qpdf", f"--show-object={num}", "--raw-stream-data", path], capture_output=True).stdout
            name = os.path.join(work, f"{os.path.basename(f[0])}_{num}.jpx")
            open(name, "wb").write(raw)
            status, note = jpx_compare.compare(name, 0, 1, tmp)
            counts[status] = counts.get(status, 0) + 1
            print(f"{status:9} {f[0]} obj {num} {note}", flush=True)
print(" ".join(f"{k}={v}" for k, v in sorted(counts.items())))
