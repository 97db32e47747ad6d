"""What the module reads of every corpus file, for holding two builds against
each other: page count, the text of the first 30 pages (hashed), the form
fields and the bookmarks. Writes one JSON file a build; given two, prints the
files that differ.

    PYTHONPATH=BUILD/python /usr/bin/python3 bench/editing/read_compare.py OUT.json [corpus]
    /usr/bin/python3 bench/editing/read_compare.py --diff A.json B.json"""

import hashlib
import json
import multiprocessing
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

PAGES = 30


def read(path):
    import tarnwick
    try:
        doc = tarnwick.Document(path)
        text = hashlib.sha1()
        for i in range(min(doc.page_count, PAGES)):
            text.update(doc.extract_text(i).encode("utf-8", "replace") + b"\f")
        fields = [(f.name, f.value) for f in doc.get_form_fields()]
        return path, [doc.page_count, text.hexdigest(), repr(fields), [b.title for b in doc.bookmarks]]
    except Exception as e:  # a refusal is an outcome to compare too
        return path, ["refused", str(e)[:200]]


def main():
    if sys.argv[1] == "--diff":
        a, b = (json.loads(pathlib.Path(p).read_text()) for p in sys.argv[2:4])
        differing = sorted(k for k in a.keys() | b.keys() if a.get(k) != b.get(k))
        refused = sum(1 for v in a.values() if v[0] == "refused")
        print(f"{len(a)} files, {len(a) - refused} read, {refused} refused; {len(differing)} differ")
        for k in differing:
            print(f"  {k}: {a.get(k)} -> {b.get(k)}")
        return
    corpus = common.corpus_dir(sys.argv[2] if len(sys.argv) > 2 else None)
    files = sorted(str(p) for p in corpus.rglob("*.pdf"))
    out = {}
    with multiprocessing.Pool(2, maxtasksperchild=50) as pool:
        for path, result in pool.imap_unordered(read, files, chunksize=4):
            out[str(pathlib.Path(path).relative_to(corpus))] = result
    pathlib.Path(sys.argv[1]).write_text(json.dumps(out, indent=0, sort_keys=True))


if __name__ == "__main__":
    main()
