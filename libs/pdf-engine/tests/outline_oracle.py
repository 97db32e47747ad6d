#!/usr/bin/python3
"""Prints qpdf's view of the outline of each PDF named on the command line.

Output lines (tab-separated): `F path status` per file, then `T depth title`
per outline item in document order, the title as hex of its UTF-8 bytes."""
import concurrent.futures
import json
import subprocess
import sys


def walk(items, depth, out):
    for item in items:
        out.append(f"T\t{depth}\t{item.get('title', '').encode('utf-8', 'surrogatepass').hex()}")
        walk(item.get("kids", []), depth + 1, out)


def report(path):
    try:
        proc = subprocess.run(["qpdf", "--json=2", "--json-key=outlines", path],
                              capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return f"F\t{path}\t-1"
    lines = [f"F\t{path}\t{proc.returncode}"]
    if proc.returncode in (0, 3):
        try:
            walk(json.loads(proc.stdout).get("outlines", []), 0, lines)
        except ValueError:
            lines = [f"F\t{path}\t-1"]
    return "\n".join(lines)


with concurrent.futures.ThreadPoolExecutor(4) as pool:
    for text in pool.map(report, sys.argv[1:]):
        print(text)
