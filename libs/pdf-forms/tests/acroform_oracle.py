#!/usr/bin/python3
"""Prints qpdf's form fields of each PDF named on the command line.

Output lines (tab-separated): `F path status` per file, then `W page name` per
widget qpdf lists: the 0-based page and the field's full name as hex of its
UTF-8 bytes."""
import concurrent.futures
import json
import subprocess
import sys


def report(path):
    try:
        proc = subprocess.run(["qpdf", "--json=2", "--json-key=acroform", path],
                              capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return f"F\t{path}\t-1"
    lines = [f"F\t{path}\t{proc.returncode}"]
    if proc.returncode in (0, 3):
        try:
            for field in json.loads(proc.stdout).get("acroform", {}).get("fields", []):
                name = field.get("fullname", "").encode("utf-8", "surrogatepass").hex()
                lines.append(f"W\t{field.get('pageposfrom1', 0) - 1}\t{name}")
        except ValueError:
            lines = [f"F\t{path}\t-1"]
    return "\n".join(lines)


with concurrent.futures.ThreadPoolExecutor(4) as pool:
    for text in pool.map(report, sys.argv[1:]):
        print(text)
