"""Words both peers read that our extraction lacks, page by page over the corpus.

For pages 1-3 (--pages) of every PDF under the corpus, the tokens of five letters or
more (--min) that pdftotext and PyMuPDF both read on a page and our Document.extract_text
does not read on that page. A token is a maximal run of Unicode letters, the combining
marks among them included (so that a pointed Arabic word stays one token); its length
counts the letters. Texts are compared after NFKC, so ligature characters read as their
letters on every side.

    /usr/bin/python3 bench/text/peer_words.py [--build build-rel/python] [--jobs 3]
        [--pages 3] [--min 5] [--timeout 120] [--only SUBSTRING]
        [--peers peers.json] [--dump ours.jsonl]
    /usr/bin/python3 bench/text/peer_words.py --compare A.jsonl B.jsonl [--peers peers.json]

--build: the build to check, its python dir or the build dir holding it (default $BUILD,
else build-rel).
--peers: a cache of the peers' page texts: files it lacks are read and added, so that runs
over two builds ask the peers once.
--dump: our text of every page checked, one JSON line a page ({"file", "page", "text"}).
--compare: the pages whose text differs between two dumps (main's build and another, say),
each with its word-sequence similarity to pdftotext and to PyMuPDF before -> after and the
peers' words it lacked before -> after, and whether it now agrees with the peers more,
less or as much.

Encrypted files are opened with the passwords of the corpus's passwords.tsv tables. Each
reader runs in a process of its own under the time limit; a file a reader cannot open or
read in time has no text from it, and the run goes on.
"""

import argparse
import collections
import concurrent.futures as cf
import difflib
import json
import os
import pathlib
import sys
import unicodedata

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]

OURS = r"""
import json, sys
import tarnwick
path, password, pages = sys.argv[1], sys.argv[2] or None, int(sys.argv[3])
doc = tarnwick.Document(path, password=password) if password else tarnwick.Document(path)
out = {}
for i in range(min(pages, len(doc))):
    try:
        out[i + 1] = doc[i].extract_text()
    except Exception as e:  # a page that fails reads as no text
        out[i + 1] = None
sys.stdout.write(json.dumps(out))
"""

MUPDF = r"""
import json, sys
import fitz
doc = fitz.open(sys.argv[1])
if doc.needs_pass:
    doc.authenticate(sys.argv[2])
out = {}
for i in range(min(int(sys.argv[3]), doc.page_count)):
    page = doc[i]
    out[i + 1] = page.get_text()
sys.stdout.write(json.dumps(out))
"""


def passwords(corpus):
    out = {}
    for table in corpus.glob("**/passwords.tsv"):
        for line in table.read_text(encoding="utf-8").splitlines()[1:]:
            cols = line.split("\t")
            if len(cols) >= 2:  # the first password listed for a file (user or owner)
                out.setdefault(str((table.parent / cols[0]).relative_to(corpus)), cols[1])
    return out


def child_json(args, timeout, env=None):
    r = common.run(args, timeout=timeout, env=env)
    if r.returncode != 0:
        return None
    try:
        return {int(k): v for k, v in json.loads(r.stdout.decode("utf-8", "replace")).items()}
    except ValueError:
        return None


def ours(path, password, pages, build, timeout):
    env = dict(os.environ, PYTHONPATH=str(build))
    return child_json([sys.executable, "-c", OURS, str(path), password or "", str(pages)],
                      timeout, env)


def mupdf(path, password, pages, timeout):
    return child_json([sys.executable, "-c", MUPDF, str(path), password or "", str(pages)],
                      timeout)


def poppler(path, password, page, timeout):
    cmd = ["pdftotext", "-q", "-f", str(page), "-l", str(page), "-enc", "UTF-8"]
    if password:
        cmd += ["-opw", password, "-upw", password]
    r = common.run(cmd + [str(path), "-"], timeout=timeout)
    return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else None


def tokens(text, minimum):
    """The tokens of `minimum` letters or more: maximal runs of letters and marks."""
    out = set()
    if not text:
        return out
    run, letters = [], 0

    def close():
        if letters >= minimum:
            out.add("".join(run))

    for c in unicodedata.normalize("NFKC", text):
        cat = unicodedata.category(c)
        if cat[0] == "L" or (cat[0] == "M" and run):
            run.append(c)
            letters += cat[0] == "L"
        else:
            close()
            run, letters = [], 0
    close()
    return out


def word_list(text):
    return unicodedata.normalize("NFKC", text or "").split()[:4000]


def similarity(a, b):
    a, b = word_list(a), word_list(b)
    if not a and not b:
        return 1.0
    return difflib.SequenceMatcher(None, a, b, autojunk=False).ratio()


def pdf_files(corpus, only):
    files = sorted(p for p in corpus.rglob("*") if p.suffix.lower() == ".pdf" and p.is_file())
    return [p for p in files if not only or any(o in str(p) for o in only)]


def peer_texts(corpus, files, pages, timeout, jobs, cache):
    """{file: {page: [pdftotext, PyMuPDF]}}, from the cache where it holds the file."""
    held = {}
    if cache and cache.exists():
        held = {f: {int(p): v for p, v in d.items()}
                for f, d in json.loads(cache.read_text()).items()}
    pw = passwords(corpus)

    def one(path):
        rel = str(path.relative_to(corpus))
        mu = mupdf(path, pw.get(rel), pages, timeout) or {}
        out = {}
        for page in range(1, pages + 1):
            pt = poppler(path, pw.get(rel), page, timeout)
            if pt is None and page not in mu:
                break
            out[page] = [pt, mu.get(page)]
        return rel, out

    todo = [p for p in files if str(p.relative_to(corpus)) not in held]
    with cf.ThreadPoolExecutor(jobs) as ex:
        for rel, out in ex.map(one, todo):
            held[rel] = out
    if cache and todo:
        cache.write_text(json.dumps(held))
    return held


def check(args):
    corpus = common.corpus_dir(args.corpus)
    build = pathlib.Path(args.build or os.environ.get("BUILD") or ROOT / "build-rel")
    if not (build / "tarnwick").exists():
        build = build / "python"
    files = pdf_files(corpus, args.only)
    peers = peer_texts(corpus, files, args.pages, args.timeout, args.jobs,
                       pathlib.Path(args.peers) if args.peers else None)
    pw = passwords(corpus)

    def one(path):
        rel = str(path.relative_to(corpus))
        return rel, ours(path, pw.get(rel), args.pages, build, args.timeout)

    missing = []
    dump = open(args.dump, "w", encoding="utf-8") if args.dump else None
    checked = opened = 0
    with cf.ThreadPoolExecutor(args.jobs) as ex:
        for rel, texts in ex.map(one, files):
            if texts is None:
                print(f"# {rel}: not read by ours (refused, failed or past the time limit)",
                      file=sys.stderr)
                continue
            opened += 1
            for page, text in sorted(texts.items()):
                checked += 1
                if dump:
                    dump.write(json.dumps({"file": rel, "page": page, "text": text},
                                          ensure_ascii=False) + "\n")
                pt, mu = peers.get(rel, {}).get(page, [None, None])
                both = tokens(pt, args.min) & tokens(mu, args.min)
                for word in sorted(both - tokens(text, args.min)):
                    missing.append((rel, page, word))
    if dump:
        dump.close()
    for rel, page, word in missing:
        print(f"{rel}\tp{page}\t{word}")
    files_missing = len({m[0] for m in missing})
    print(f"\n{len(missing)} words both peers read and ours lacks, in {files_missing} files; "
          f"{checked} pages of {opened} files read by ours ({len(files)} files, pages 1-{args.pages})")


def compare(args):
    corpus = common.corpus_dir(args.corpus)

    def load(path):
        with open(path, encoding="utf-8") as f:
            return {(d["file"], d["page"]): d["text"] for d in map(json.loads, f)}

    a, b = load(args.compare[0]), load(args.compare[1])
    changed = sorted(k for k in a.keys() | b.keys() if a.get(k) != b.get(k))
    files = [corpus / f for f in sorted({f for f, _ in changed})]
    peers = peer_texts(corpus, files, max([p for _, p in changed], default=1), args.timeout,
                       args.jobs, pathlib.Path(args.peers) if args.peers else None)
    verdicts = collections.Counter()
    for f, page in changed:
        pt, mu = peers.get(f, {}).get(page, [None, None])
        both = tokens(pt, args.min) & tokens(mu, args.min)
        lack = [len(both - tokens(t, args.min)) for t in (a.get((f, page)), b.get((f, page)))]
        sims = [(similarity(t, pt), similarity(t, mu)) for t in (a.get((f, page)), b.get((f, page)))]
        gain = sum(sims[1]) - sum(sims[0])
        verdict = ("closer" if lack[1] < lack[0] or (lack[1] == lack[0] and gain > 1e-9) else
                   "further" if lack[1] > lack[0] or gain < -1e-9 else "as close")
        verdicts[verdict] += 1
        print(f"{f}\tp{page}\tpdftotext {sims[0][0]:.3f} -> {sims[1][0]:.3f}\t"
              f"PyMuPDF {sims[0][1]:.3f} -> {sims[1][1]:.3f}\t"
              f"peer words lacking {lack[0]} -> {lack[1]}\t{verdict}")
        if args.show:
            print(f"  before: {(a.get((f, page)) or '')[:args.show]!r}")
            print(f"  after:  {(b.get((f, page)) or '')[:args.show]!r}")
    print(f"\n{len(changed)} pages changed of {len(a.keys() | b.keys())}: " +
          ", ".join(f"{n} {v}" for v, n in sorted(verdicts.items())))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--corpus")
    ap.add_argument("--build")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--pages", type=int, default=3)
    ap.add_argument("--min", type=int, default=5)
    ap.add_argument("--timeout", type=int, default=120)
    ap.add_argument("--only", action="append")
    ap.add_argument("--peers")
    ap.add_argument("--dump")
    ap.add_argument("--compare", nargs=2)
    ap.add_argument("--show", type=int, default=0, help="with --compare: characters of each text")
    args = ap.parse_args()
    compare(args) if args.compare else check(args)


if __name__ == "__main__":
    main()
