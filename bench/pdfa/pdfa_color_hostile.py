#!/usr/bin/env python3
"""Hostile inputs for the PDF/A colour checks, each held to its time bound and 1 GiB.

Hostile inputs for the PDF/A colour checks, measured like pdfa_hostile.py
(whose file builders and measurement this reuses): each file is generated,
validated at 2b by build/bench/pdfa_validate under /usr/bin/time -v, and the
run fails when one takes longer than its bound or passes 1 GiB.

Usage: bench/pdfa/pdfa_color_hostile.py [--keep DIR] [--only TEXT]
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import pdfa_hostile as h  # noqa: E402

FUNC = b"<< /FunctionType 2 /Domain [0 1] /N 1 >>"


def page_tree(n, page):
    """Pages 10.. sharing everything but their object; page(i) is the body."""
    objs = {2: b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % (10 + i) for i in range(n)), n)}
    for i in range(n):
        objs[10 + i] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page(i) + b" >>"
    return objs


def cases():
    forms = 10_000
    first = 100_000
    listing = b" ".join(b"/F%d %d 0 R" % (i, first + i) for i in range(forms))
    objs = page_tree(1, lambda i: b"/Resources 5 0 R /Contents 6 0 R")
    objs[5] = b"<< /XObject << " + listing + b" >> >>"
    # The page paints every form: forms it only lists are not examined.
    objs[6] = h.stream(b"", b" ".join(b"/F%d Do" % i for i in range(forms)))
    for i in range(forms):
        objs[first + i] = h.stream(b"/Subtype /Form /BBox [0 0 1 1] /Resources 5 0 R", b"1 0 0 rg 0 0 1 1 re f /F1 Do")
    yield ("a page of 10,000 forms, each listing all of them", 60, h.document(objs), ["--contents"])

    bomb = h.flate_bomb(1 << 30)
    res = (b"/Resources << /Font << /T3 5 0 R >> /ExtGState << /G << /SMask << /S /Luminosity /G 6 0 R >> >> >> "
           b"/Pattern << /P 6 0 R >> >>")
    objs = page_tree(1000, lambda i: res)
    objs[5] = b"<< /Type /Font /Subtype /Type3 /CharProcs << /a 6 0 R >> /FontMatrix [1 0 0 1 0 0] >>"
    objs[6] = h.stream(b"/Subtype /Form /PatternType 1 /Filter /FlateDecode", bomb)
    yield ("1,000 pages naming a 1 GiB Flate bomb as glyph procedure, soft mask and pattern", 60,
           h.document(objs), ["--contents"])

    header = bytearray(128)
    header[0:4] = b"\xff\xff\xff\xff"
    header[8] = 4
    header[12:20] = b"prtrCMYK"
    objs = page_tree(1, lambda i: b"/Resources << /ColorSpace << /C [/ICCBased 7 0 R] >> >>")
    objs[7] = h.stream(b"/N 4", bytes(header))
    yield ("a profile declaring 4 GiB, as output intent and ICCBased space", 10,
           h.document(objs, b"/OutputIntents [<< /S /GTS_PDFA1 /DestOutputProfile 7 0 R >>]"), [])

    names = b"/a " * 1_000_000
    objs = page_tree(1000, lambda i: b"/Resources 5 0 R")
    objs[5] = b"<< /ColorSpace << /D [/DeviceN [" + names + b"] /DeviceGray 6 0 R] >> >>"
    objs[6] = FUNC
    yield ("1,000 pages sharing a DeviceN of 10^6 colorants", 60, h.document(objs), [])


def main():
    h.main(cases, "color-hostile")


if __name__ == "__main__":
    main()
