#!/usr/bin/env python3
"""Hostile inputs for the PDF/A validator: each file is generated into a
temporary folder, validated by build/bench/pdfa_validate at one level, and
reported with its wall time and the process's peak memory (GNU time's maximum
resident set size). The run fails when a file takes longer than its time
bound or passes 1 GiB.

Usage: bench/pdfa_hostile.py [--keep DIR]
"""

import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import zlib

root = pathlib.Path(__file__).resolve().parents[1]
exe = pathlib.Path(os.environ.get("BUILD", root / "build")) / "bench" / "pdfa_validate"
MIB = 1 << 20

PACKET = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
          b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description '
          b'rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"><pdfaid:part>2</pdfaid:part>'
          b'<pdfaid:conformance>B</pdfaid:conformance></rdf:Description></rdf:RDF></x:xmpmeta>'
          b'<?xpacket end="w"?>')


def stream(dict_entries, data):
    return b"<< %s /Length %d >>\nstream\n%s\nendstream" % (dict_entries, len(data), data)


def document(objects, catalog_extra=b"", tail=b"", metadata=None):
    """objects: {number: body}; 1 catalog, 2 pages and 4 metadata are added
    unless given."""
    objs = dict(objects)
    objs.setdefault(1, b"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R " + catalog_extra + b" >>")
    objs.setdefault(4, stream(b"/Type /Metadata /Subtype /XML", metadata or PACKET))
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objs):
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
    out += tail
    xref = len(out)
    size = max(objs) + 1
    out += b"xref\n0 %d\n0000000000 65535 f\r\n" % size
    for n in range(1, size):
        out += (b"%010d 00000 n\r\n" % offsets[n]) if n in offsets else b"0000000000 00000 f\r\n"
    out += b"trailer\n<< /Size %d /Root 1 0 R /ID [<01><01>] >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


def pages(contents_refs, extra=None):
    """A page tree over page objects 10..; contents_refs(i) gives /Contents."""
    n = len(contents_refs)
    objs = {2: b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % (10 + i) for i in range(n)), n)}
    for i, c in enumerate(contents_refs):
        objs[10 + i] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %s >>" % c
    objs.update(extra or {})
    return objs


def flate_bomb(size):
    c = zlib.compressobj(9)
    chunk = bytes(MIB)
    out = [c.compress(chunk) for _ in range(size // MIB)]
    out.append(c.flush())
    return b"".join(out)


def run_length(size):
    # 128-byte runs of one byte, then the end-of-data mark.
    return bytes([129, ord("q")]) * (size // 128) + b"\x80"


def cases():
    one_page = pages([b"5 0 R"])
    bomb = flate_bomb(1 << 30)
    yield ("flate bomb (1 GiB) as metadata, profile and content", 60,
           document({**one_page, 5: stream(b"/Filter /FlateDecode", bomb), 6: stream(b"/N 3", b"x"),
                     4: stream(b"/Type /Metadata /Filter /FlateDecode", bomb),
                     7: stream(b"/N 4 /Filter /FlateDecode", bomb)},
                    b"/OutputIntents [<< /S /GTS_PDFA1 /DestOutputProfile 7 0 R >>]"), ["--contents"])
    shared = pages([b"9 0 R"] * 1000, {9: stream(b"/Filter /RunLengthDecode", run_length(200 * MIB))})
    yield ("1,000 pages sharing a 200 MiB content stream", 60, document(shared), ["--contents"])
    arrays = pages([b"[9 0 R 9 0 R]"] * 1000, {9: stream(b"/Filter /RunLengthDecode", run_length(100 * MIB))})
    yield ("1,000 pages listing one 100 MiB stream twice", 60, document(arrays), ["--contents"])
    trailers = b"trailer\n<< /Size 9 /Root 1 0 R /ID [<0a><0b>] >>\n" * 1_000_000
    yield ("10^6 trailer keywords", 30, document(pages([b"[]"]), b"", trailers), [])
    lin = {3: b"<< /Linearized 1 /L 10 >>"}
    yield ("10^6 trailer keywords, linearized, one shared /ID", 30,
           document({**pages([b"[]"]), **lin}, b"", b"%" + b"x" * 100 + b"\n" + trailers), [])
    trailers2 = b"".join(b"trailer\n<< /ID [<%06x>] >>\n" % i for i in range(1_000_000))
    yield ("10^6 trailer keywords, linearized, distinct identifiers", 30,
           document({**pages([b"[]"]), **lin}, b"", trailers2), [])
    spam = b"".join([b"<< /F (x) /G (((( >> stream\n", b"xref \n", b"1 0  obj ", b"/Length 5 stream\r"]) * 250_000
    yield ("10^6 keyword fragments (stream, xref, obj, /F, /Length)", 30,
           document(pages([b"[]"]), b"", b"%" + spam + b"\n"), [])
    kids = {100 + i: b"<< /FT /Sig /V << /Filter /X /ByteRange [] >> /Kids [%d 0 R %d 0 R] >>" % (101 + i, 101 + i)
            for i in range(40)}
    kids[140] = b"<< /T (leaf) >>"
    yield ("signature fields sharing kids (2^40 paths)", 30,
           document({**pages([b"[]"]), **kids}, b"/AcroForm << /Fields [100 0 R] >>"), [])
    arr = b"[" + b"1 " * 5_000_000 + b"]"
    yield ("an array of 5,000,000 elements and a 20 MB string", 30,
           document({**pages([b"[]"]), 20: arr, 21: b"(" + b"s" * 20_000_000 + b")"}), [])


def measure(path, extra):
    cmd = ["/usr/bin/time", "-v", str(exe), "--level", "2b"] + extra + [str(path)]
    p = subprocess.run(cmd, capture_output=True, text=True)
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): ([\d:.]+)", p.stderr)
    secs = 0.0
    if wall:
        for part in wall.group(1).split(":"):
            secs = secs * 60 + float(part)
    out = json.loads(p.stdout) if p.returncode == 0 and p.stdout.strip() else {"error": f"exit {p.returncode}"}
    return secs, int(rss.group(1)) * 1024 if rss else 0, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--keep")
    a = ap.parse_args()
    if not exe.exists():
        sys.exit(f"pdfa_hostile: {exe} not built")
    folder = pathlib.Path(a.keep or tempfile.mkdtemp(prefix="pdfa-hostile-"))
    folder.mkdir(parents=True, exist_ok=True)
    failures = 0
    print(f"| input | file size | seconds | peak memory | errors | contents |")
    print(f"|---|---|---|---|---|---|")
    for i, (name, bound, data, extra) in enumerate(cases()):
        path = folder / f"hostile-{i}.pdf"
        path.write_bytes(data)
        secs, rss, out = measure(path, extra)
        errors = len([x for x in out.get("issues", []) if x["severity"] == "error"]) if "issues" in out else out.get("error")
        contents = out.get("contents", "")
        ok = "issues" in out and secs <= bound and rss <= 1 << 30
        failures += not ok
        print(f"| {name} | {len(data) / MIB:.1f} MiB | {secs:.2f} | {rss / MIB:.0f} MiB | {errors} | {contents} |"
              + ("" if ok else " FAILED"), flush=True)
        if not a.keep:
            path.unlink()
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
