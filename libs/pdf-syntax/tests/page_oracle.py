#!/usr/bin/python3
"""Page facts of corpus files by the oracles, for the page-tree comparison.

Reads corpus-relative paths on stdin (run from the corpus folder) and prints,
per file, in input order:
  F <tab> path <tab> qpdf status <tab> qpdf page count or - <tab> pdfinfo status
  B <tab> page <tab> rotation <tab> MediaBox (4 numbers) <tab> CropBox (4 numbers)
from `qpdf --show-npages` and `pdfinfo -f 1 -l N -box`. Files run in parallel.
"""
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

BOX = re.compile(r"^Page\s+(\d+)\s+(MediaBox|CropBox):\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)")
ROT = re.compile(r"^Page\s+(\d+)\s+rot:\s+(-?\d+)")


def run(cmd):
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=60)
        return p.returncode, p.stdout.decode("latin-1")
    except subprocess.TimeoutExpired:
        return -1, ""


def facts(path):
    qrc, qout = run(["qpdf", "--show-npages", path])
    npages = qout.strip() if qrc in (0, 3) and qout.strip().isdigit() else "-"
    prc, pout = run(["pdfinfo", "-f", "1", "-l", "1000000", "-box", path])
    pages = {}
    for line in pout.splitlines():
        m = ROT.match(line)
        if m:
            pages.setdefault(int(m.group(1)), {})["rot"] = m.group(2)
            continue
        m = BOX.match(line)
        if m:
            pages.setdefault(int(m.group(1)), {})[m.group(2)] = " ".join(m.group(3, 4, 5, 6))
    lines = [f"F\t{path}\t{qrc}\t{npages}\t{prc}"]
    for n in sorted(pages):
        p = pages[n]
        lines.append(f"B\t{n}\t{p.get('rot', '0')}\t{p.get('MediaBox', '-')}\t{p.get('CropBox', '-')}")
    return "\n".join(lines)


def main():
    paths = [l.rstrip("\n") for l in sys.stdin if l.strip()]
    with ThreadPoolExecutor(max_workers=4) as pool:
        for out in pool.map(facts, paths):
            print(out)


if __name__ == "__main__":
    main()
