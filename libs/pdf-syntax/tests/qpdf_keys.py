#!/usr/bin/python3
"""Reports, for each PDF named on stdin, what `qpdf --json` sees: the exit
status and, per object, its number, generation, kind and dictionary keys.

Output lines (tab-separated): `F path status`, `P pages` (the page count), then `O num gen kind keys` for
each object of that file, kind d (dictionary), s (stream), n (null: also
objects that are referenced but not in the table) or o (other), keys
as hex of their decoded bytes separated by spaces. Results are cached per
file content under ~/.cache/tarnwick/qpdf-json so that reruns are fast."""
import concurrent.futures
import hashlib
import json
import os
import re
import subprocess
import sys

CACHE = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                     "tarnwick", "qpdf-json-v3")


def decode_name(key):
    if key.startswith("n:"):
        key = key[2:]
    raw = key[1:].encode("utf-8", "surrogateescape")
    return re.sub(rb"#([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), raw)


def report(path):
    data = open(path, "rb").read()
    digest = hashlib.sha256(data).hexdigest()
    cached = os.path.join(CACHE, digest + ".txt")
    if os.path.exists(cached):
        with open(cached) as f:
            return f.read().replace("\x00PATH\x00", path)
    proc = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--json-key=pages", path],
                          capture_output=True)
    lines = [f"F\t\x00PATH\x00\t{proc.returncode}"]
    if proc.returncode in (0, 3):
        try:
            text = proc.stdout.decode("utf-8", "surrogateescape")
            doc = json.loads(text)
            objs = doc["qpdf"][1]
            lines.append(f"P\t{len(doc.get('pages', []))}")
        except (ValueError, KeyError, IndexError):
            objs = {}
        for name, obj in objs.items():
            m = re.match(r"obj:(\d+) (\d+) R", name)
            if not m:
                continue
            kind, d = "o", None
            if "stream" not in obj and obj.get("value") is None:
                kind = "n"
            if "stream" in obj:
                kind, d = "s", obj["stream"].get("dict", {})
            elif isinstance(obj.get("value"), dict):
                kind, d = "d", obj["value"]
            keys = " ".join(decode_name(k).hex() for k in d) if d else ""
            lines.append(f"O\t{m.group(1)}\t{m.group(2)}\t{kind}\t{keys}")
    text = "\n".join(lines) + "\n"
    try:
        os.makedirs(CACHE, exist_ok=True)
        tmp = cached + f".{os.getpid()}"
        with open(tmp, "w") as f:
            f.write(text)
        os.replace(tmp, cached)
    except OSError:
        pass
    return text.replace("\x00PATH\x00", path)


def main():
    paths = [p for p in sys.stdin.read().split("\n") if p]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for text in pool.map(report, paths):
            sys.stdout.write(text)


if __name__ == "__main__":
    main()
