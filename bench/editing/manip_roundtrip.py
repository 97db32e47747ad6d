"""Content editor round trip over the corpus, checked by qpdf, pdftoppm and pdftotext.

Content editor round trip over the corpus: every page of every unencrypted
file the editable model loads goes through editor_for_page and
write_editor_to_page, and the document is saved (build/bench/manip_tool
roundtrip). The output must pass `qpdf --check`, render as before (pdftoppm at
72 dpi; a page differs when more than 0.1 % of its pixels differ by more than
32 in a channel) and give the same `pdftotext` text. Where the output differs,
the same file loaded and saved without editing (manip_tool save) tells whether
the editor or the model's writer made the difference. Pages the decoder
refuses are listed with the reason; they are left unchanged.

    /usr/bin/python3 bench/editing/manip_roundtrip.py [--jobs 4] [--limit N] [pdf ...]
"""

import argparse
import collections
import concurrent.futures as cf
import os
import pathlib
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("BUILD", ROOT / "build"))
CORPUS = pathlib.Path(os.environ.get("TARNWICK_CORPUS", ROOT.parent / "shared" / "corpus"))
TOOL = BUILD / "bench" / "manip_tool"
THRESHOLD, SHARE = 32, 0.001


def corpus_files(paths):
    """The files given, or else every unencrypted file of the corpus; the tool must be built."""
    if not TOOL.exists():
        sys.exit(f"{TOOL} missing: build first")
    if paths:
        return [pathlib.Path(f).resolve() for f in paths]
    rows = (CORPUS / "index.tsv").read_text().splitlines()[1:]
    return [CORPUS / r.split("\t")[0] for r in rows
            if "encrypt" not in (r.split("\t") + [""])[3].split(",")]


def relative(path):
    return str(path.relative_to(CORPUS)) if path.is_relative_to(CORPUS) else str(path)


def run(cmd, timeout=300):
    try:
        return subprocess.run(cmd, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def render(pdf, out_dir):
    out_dir.mkdir()
    run(["pdftoppm", "-r", "72", str(pdf), str(out_dir / "p")])
    pages = {}
    for f in out_dir.glob("p-*.ppm"):
        pages[int(f.stem.split("-")[-1])] = common.read_ppm(f)
    return pages


def differing_pages(a, b):
    bad = []
    for n in sorted(set(a) | set(b)):
        x, y = a.get(n), b.get(n)
        if x is None or y is None or x.shape != y.shape:
            bad.append(n)
            continue
        diff = np.abs(x.astype(np.int16) - y.astype(np.int16)).max(axis=2) > THRESHOLD
        if diff.mean() > SHARE:
            bad.append(n)
    return bad


def text(pdf):
    r = run(["pdftotext", "-q", str(pdf), "-"])
    return r.stdout if r else b""


def check_file(path):
    res = {"file": relative(path), "pages": 0, "refused": [], "status": "ok", "notes": []}
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        out = tmp / "out.pdf"
        r = run([str(TOOL), "roundtrip", str(path), str(out)])
        if r is None:
            res["status"] = "timeout"
            return res
        lines = r.stdout.decode("utf-8", "replace").splitlines()
        if r.returncode != 0 or not out.exists():
            res["status"] = "not loaded"
            res["notes"] = [l for l in lines if l.startswith("error")][:1]
            return res
        for line in lines:
            if line.startswith("pages "):
                res["pages"] = int(line.split()[1])
            elif line.startswith(("refused ", "failed ")):
                kind, page, reason = line.split(" ", 2)
                res["refused"].append((int(page), kind + ": " + reason))
        q = run(["qpdf", "--check", str(out)])
        res["qpdf"] = q.returncode if q else "timeout"
        if res["qpdf"] != 0:
            res["notes"].append("qpdf: " + (q.stdout + q.stderr).decode("utf-8", "replace")
                                .strip().splitlines()[-1][:160] if q else "qpdf timeout")
            base = tmp / "qbase.pdf"
            run([str(TOOL), "save", str(path), str(base)])
            qb = run(["qpdf", "--check", str(base)])
            res["notes"].append(f"unedited save: qpdf exit {qb.returncode if qb else 'timeout'}")
        orig_pages = render(path, tmp / "a")
        out_pages = render(out, tmp / "b")
        bad = differing_pages(orig_pages, out_pages)
        orig_text, out_text = text(path), text(out)
        same_text = orig_text == out_text
        base_bad, base_text = [], True
        if bad or not same_text:
            base = tmp / "base.pdf"
            run([str(TOOL), "save", str(path), str(base)])
            base_pages = render(base, tmp / "c")
            base_bad = differing_pages(orig_pages, base_pages)
            saved_text = text(base)
            base_text = orig_text == saved_text
            # What the editor changed on top of the model's own round trip.
            res["editor_render"] = differing_pages(base_pages, out_pages)
            res["editor_text"] = saved_text == out_text
        res["render_diff"] = bad
        res["model_render_diff"] = base_bad
        res["same_text"] = same_text
        res["model_same_text"] = base_text
    return res


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    files = corpus_files(args.files)
    if args.limit:
        files = files[: args.limit]
    results = []
    with cf.ProcessPoolExecutor(args.jobs) as pool:
        for res in pool.map(check_file, files):
            results.append(res)
    loaded = [r for r in results if r["status"] == "ok"]
    pages = sum(r["pages"] for r in loaded)
    refused = [(r["file"], p, why) for r in loaded for p, why in r["refused"]]
    qpdf_bad = [r for r in loaded if r.get("qpdf") != 0]
    render_bad = [r for r in loaded if r["render_diff"]]
    text_bad = [r for r in loaded if not r["same_text"]]
    editor_render = [r for r in loaded if r.get("editor_render")]
    editor_text = [r for r in loaded if r.get("editor_text") is False]
    print(f"files {len(files)}; loaded {len(loaded)} with {pages} pages; "
          f"not loaded {sum(r['status'] == 'not loaded' for r in results)}; "
          f"timeouts {sum(r['status'] == 'timeout' for r in results)}")
    print(f"qpdf --check failures: {len(qpdf_bad)}")
    for r in qpdf_bad:
        print(f"  {r['file']}: {r['notes']}")
    print(f"pages refused by the decoder (left unchanged): {len(refused)}")
    reasons = collections.Counter(why for _, _, why in refused)
    for why, n in reasons.most_common():
        print(f"  {n:4} {why}")
    for f, p, why in refused:
        print(f"    {f} page {p}")
    print(f"files rendering differently: {len(render_bad)} "
          f"({sum(len(r['render_diff']) for r in render_bad)} pages); "
          f"of them through the editor (against the unedited save): {len(editor_render)}")
    for r in render_bad:
        print(f"  {r['file']}: pages {r['render_diff'][:10]}; unedited save: "
              f"{r['model_render_diff'][:10]}; editor: {r.get('editor_render', [])[:10]}")
    print(f"files whose text differs: {len(text_bad)}; through the editor: {len(editor_text)}")
    for r in text_bad:
        print(f"  {r['file']}: unedited save same text: {r['model_same_text']}; "
              f"editor same as unedited: {r.get('editor_text')}")
    for r in results:
        if r["status"] != "ok":
            print(f"  {r['status']}: {r['file']} {r['notes']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
