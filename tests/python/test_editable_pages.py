"""Every writing call keeps the pages the read side shows, or fails clearly and
writes nothing: damaged page trees, missing catalogs, files cut short, and
corpus files whose editable model once found no page."""

import importlib.util
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import pytest

import mupdf_oracle
import tarnwick
from conftest import CORPUS
from pdfgen import write_pdf

WORD = "Potatoes"


def _page(parent, content, font, typed=True):
    kind = "/Type /Page " if typed else ""
    return (f"<< {kind}/Parent {parent} 0 R /MediaBox [0 0 300 200] /Contents {content} 0 R "
            f"/Resources << /Font << /F1 {font} 0 R >> >> >>")


def _content(text):
    data = f"BT /F1 24 Tf 20 100 Td ({text}) Tj ET"
    return f"<< /Length {len(data)} >>\nstream\n{data}\nendstream"


FONT = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"


def pages_is_page():
    """The catalog's /Pages names a page, not a tree."""
    return write_pdf([FONT, _content(f"{WORD} one"), _page(4, 2, 1),
                      "<< /Type /Catalog /Pages 3 0 R >>"], root=4)


def no_catalog():
    """Pages and their tree node, but no catalog: the trailer has no /Root."""
    body = write_pdf([FONT, _content(f"{WORD} one"), _page(5, 2, 1), _content(f"{WORD} two"),
                      _page(5, 4, 1), "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"])
    return body.replace(b" /Root 1 0 R", b"")


def tree_cut():
    """Two pages, with the tree node and catalog at the end cut off."""
    body = write_pdf([FONT, _content(f"{WORD} one"), _page(6, 2, 1), _content(f"{WORD} two"),
                      _page(6, 4, 1), "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                      "<< /Type /Catalog /Pages 6 0 R >>"], root=7)
    return body[: body.index(b"6 0 obj")]


def kid_missing():
    """The tree names a page object that is not in the file: a blank page."""
    return write_pdf([FONT, _content(f"{WORD} one"), _page(4, 2, 1),
                      "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>",
                      "<< /Type /Catalog /Pages 4 0 R >>"], root=5)


def kid_missing_under_a_lending_node():
    """As kid_missing, under a node that lends a crop box and a quarter turn,
    which the blank page shows too."""
    return write_pdf([FONT, _content(f"{WORD} one"), _page(4, 2, 1),
                      "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 /CropBox [5 5 200 150] "
                      "/Rotate 90 >>", "<< /Type /Catalog /Pages 4 0 R >>"], root=5)


def untyped_kid():
    """A kid without /Type, which the read side takes as a page."""
    return write_pdf([FONT, _content(f"{WORD} one"), _page(4, 2, 1, typed=False),
                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Catalog /Pages 4 0 R >>"], root=5)


def later_copy():
    """Page two's table entry misses its object, and a later header of page
    one's content, which no table lists, holds other text."""
    body = write_pdf([FONT, _content(f"{WORD} one"), _page(6, 2, 1), _content(f"{WORD} two"),
                      _page(6, 4, 1), "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                      "<< /Type /Catalog /Pages 6 0 R >>", _content("Stale copy")], root=7)
    body = body.replace(b"8 0 obj", b"2 0 obj")
    at = body.index(b"4 0 obj")
    return body.replace(b"%010d 00000 n" % at, b"%010d 00000 n" % (at + 2))


def _unclosed_streams(late_end):
    """The page's content (its /Length too short) and 1,500 more streams whose
    /Length runs past the file, none with an "endstream", each listed in a
    clean table; with `late_end`, one stream after them that has its
    "endstream". The read side runs each one's data on to that keyword or the
    end of the file."""
    filler = "0123456789 " * 6
    content = f"BT /F1 24 Tf 20 100 Td ({WORD} one) Tj ET"
    objs = [FONT, f"<< /Length 1 >>\nstream\n{content}", _page(4, 2, 1),
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Catalog /Pages 4 0 R >>"]
    objs += [f"<< /Length 999999 >>\nstream\n{filler}"] * 1500
    if late_end:
        objs.append(f"<< /Length 1 >>\nstream\n{filler}\nendstream")
    return write_pdf(objs, root=5)


def streams_without_endstream():
    return _unclosed_streams(False)


def streams_late_endstream():
    return _unclosed_streams(True)


def stream_listed_many_times():
    """One page, and a 1 MiB stream that 800 more table entries name."""
    body = write_pdf([FONT, _content(f"{WORD} one"), _page(4, 2, 1),
                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Catalog /Pages 4 0 R >>",
                      f"<< /Length {1 << 20} >>\nstream\n{'0' * (1 << 20)}\nendstream"], root=5)
    table = body.index(b"xref\n")
    line = b"%010d 00000 n \n" % body.index(b"6 0 obj")
    return (body[:table] + b"xref\n0 807\n0000000000 65535 f \n" +
            b"".join(b"%010d 00000 n \n" % body.index(b"%d 0 obj" % n) for n in range(1, 6)) +
            line * 801 + b"trailer\n<< /Size 807 /Root 5 0 R >>\nstartxref\n%d\n%%%%EOF\n" % table)


def _one_page(extra):
    return [FONT, _content(f"{WORD} one"), _page(4, 2, 1),
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Catalog /Pages 4 0 R >>",
            extra]


def nested_streams():
    """One page, and a stream whose right /Length encloses a stream object
    that its own table entry points at, which encloses the next, 200 levels
    deep, each with 1 KB of its own data."""
    inner = b""
    for n in range(205, 6, -1):
        data = b"0" * 1000 + b"\n" + inner
        inner = b"%d 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (n, len(data),
                                                                                 data)
    data = b"0" * 1000 + b"\n" + inner
    body = write_pdf(_one_page(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(data), data)),
                     root=5)
    table = body.index(b"xref\n")
    return (body[:table] + b"xref\n0 206\n0000000000 65535 f \n" +
            b"".join(b"%010d 00000 n \n" % body.index(b"\n%d 0 obj" % n) for n in range(1, 206)) +
            b"trailer\n<< /Size 206 /Root 5 0 R >>\nstartxref\n%d\n%%%%EOF\n" % table)


def _one_member(listed):
    """One page, and an object stream holding object 7, a 20 KB string, that
    2,000 more entries of the cross-reference stream name: by index 0 of a
    header that lists 7 alone, or (`listed`) by their own numbers, which the
    header places all at 7's offset."""
    member = b"(" + b"0" * 20000 + b")"
    header = b"".join(b"%d 0 " % n for n in range(7, 2008 if listed else 8))
    body = write_pdf(_one_page(b"<< /Type /ObjStm /N %d /First %d /Length %d >>\nstream\n%s%s"
                               b"\nendstream" % (2001 if listed else 1, len(header),
                                                 len(header) + len(member), header, member)),
                     root=5)
    xref = body.index(b"xref\n")
    rows = [b"\0\0\0\0\0\xff\xff"]
    rows += [b"\1" + body.index(b"%d 0 obj" % n).to_bytes(4, "big") + b"\0\0" for n in range(1, 7)]
    rows += [b"\2\0\0\0\6" + (i if listed else 0).to_bytes(2, "big") for i in range(2001)]
    rows += [b"\1" + xref.to_bytes(4, "big") + b"\0\0"]
    data = b"".join(rows)
    return (body[:xref] + b"2008 0 obj\n<< /Type /XRef /Size 2009 /W [1 4 2] /Root 5 0 R "
            b"/Length %d >>\nstream\n%s\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n"
            % (len(data), data, xref))


def entries_name_one_member():
    return _one_member(False)


def header_places_all_at_one():
    return _one_member(True)


FIXTURES = {f.__name__: f for f in (pages_is_page, no_catalog, tree_cut, kid_missing,
                                    kid_missing_under_a_lending_node, untyped_kid, later_copy,
                                    streams_without_endstream, streams_late_endstream,
                                    stream_listed_many_times, nested_streams,
                                    entries_name_one_member, header_places_all_at_one)}
CORPUS_FILES = ["pdfjs/issue19484_1.pdf", "pdfjs/issue19484_2.pdf", "pdfjs/issue21436.pdf",
                "pdfjs/poppler-85140-0.pdf", "qpdf/bad-content.pdf", "qpdf/issue-99b.pdf"]


def _source(name, tmp_path):
    if name in FIXTURES:
        path = tmp_path / f"{name}.pdf"
        path.write_bytes(FIXTURES[name]())
        return path
    path = CORPUS / name
    if not path.exists():
        pytest.skip(f"corpus file {name} not found")
    return path


def _seen(path):
    """Page count, each page's text, and page 1's pixels as the read side gives them."""
    doc = tarnwick.Document(str(path))
    return (doc.page_count, [p.extract_text() for p in doc],
            doc[0].render(dpi=36).to_numpy() if doc.page_count else None)


def _close_pixels(a, b):
    if a is None or b is None or a.shape != b.shape:
        return a is None and b is None
    return (abs(a.astype(int) - b.astype(int)).max(axis=2) > 48).mean() < 0.03


def _annotate(src, out):
    doc = tarnwick.Document(str(src))
    doc.add_annotation(0, "highlight", (0, 0, 10, 10))
    doc.save(str(out))


def _redact(word):
    def run(src, out):
        doc = tarnwick.Document(str(src))
        doc.redact_text(word)
        doc.save(str(out))
    return run


@pytest.mark.parametrize("name", list(FIXTURES) + CORPUS_FILES)
def test_writing_calls_keep_what_the_reader_shows(name, tmp_path):
    src = _source(name, tmp_path)
    pages, texts, pixels = _seen(src)
    assert pages >= 1
    words = [w for w in texts[0].split() if len(w) >= 4 and w.isalpha()]
    calls = {
        "annotate": _annotate,
        "decrypt_pdf": lambda s, o: tarnwick.decrypt_pdf(str(s), str(o), ""),
        "merge": lambda s, o: tarnwick.merge_pdfs([str(s)], str(o)),
    }
    if words:
        calls["redact"] = _redact(words[0])
    for call, run in calls.items():
        out = tmp_path / f"{call}.pdf"
        try:
            run(src, out)
        except (RuntimeError, ValueError, OSError) as e:
            # A failure is allowed only as a clear error that wrote nothing.
            assert str(e), call
            assert not out.exists(), f"{call} failed ({e}) but wrote {out}"
            continue
        got_pages, got_texts, got_pixels = _seen(out)
        assert got_pages == pages, call
        assert _geometry(out) == _geometry(src), call
        if call == "redact":
            gone = words[0]

            def bare(t):
                return "".join(t.replace(gone, "").split())
            assert gone not in got_texts[0], call
            assert [bare(t) for t in got_texts] == [bare(t) for t in texts], call
        else:
            assert got_texts == texts, call
            assert _close_pixels(pixels, got_pixels), call


_BOUNDED_SAVE = """
import resource, sys
resource.setrlimit(resource.RLIMIT_AS, (1536 << 20, 1536 << 20))
import tarnwick
doc = tarnwick.Document(sys.argv[1])
doc.add_annotation(0, "highlight", (0, 0, 10, 10))
doc.save(sys.argv[2])
# The peak of this process's own memory: ru_maxrss would count the forking
# parent's too.
print(next(line.split()[1] for line in open("/proc/self/status") if line.startswith("VmHWM:")))
"""


@pytest.mark.parametrize("name", ["streams_without_endstream", "streams_late_endstream",
                                  "stream_listed_many_times", "nested_streams",
                                  "entries_name_one_member", "header_places_all_at_one"])
def test_file_bytes_are_held_once(name, tmp_path):
    """No stream carries the bytes of the objects after it, nor is one read
    once for every entry naming it: an annotation saved under a 1.5 GB
    address-space limit writes at most four times the input and peaks below
    four times it over the interpreter's own, or fails clearly and writes
    nothing."""
    src = _source(name, tmp_path)
    out = tmp_path / "out.pdf"
    r = subprocess.run([sys.executable, "-c", _BOUNDED_SAVE, str(src), str(out)],
                       capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        assert "Error" in r.stderr.strip().splitlines()[-1], r.stderr
        assert not out.exists()
        return
    size = src.stat().st_size
    assert out.stat().st_size <= 4 * size
    assert int(r.stdout) * 1024 <= 4 * size + (160 << 20)
    assert _seen(out)[:2] == _seen(src)[:2]


def test_text_does_not_hang_on_which_page_was_read_first(tmp_path):
    # The scan answers what the table fails; what the table reads stays its.
    path = _source("later_copy", tmp_path)
    forward = [p.extract_text() for p in tarnwick.Document(str(path))]
    doc = tarnwick.Document(str(path))
    backward = [doc[i].extract_text() for i in (1, 0)][::-1]
    assert [t.split() for t in forward] == [[WORD, "one"], [WORD, "two"]]
    assert backward == forward


@pytest.mark.parametrize("name,texts", [("pages_is_page", ["one"]), ("no_catalog", ["one", "two"]),
                                        ("tree_cut", ["one", "two"]), ("kid_missing", ["one", ""])])
def test_lost_trees_give_the_page_objects_in_file_order(name, texts, tmp_path):
    doc = tarnwick.Document(str(_source(name, tmp_path)))
    assert [(p.extract_text().split() or [""])[-1] for p in doc] == texts


@pytest.mark.parametrize("name,cuts,pages", [
    ("pdfjs/TAMReview.pdf", (0.5, 0.7, 0.8, 0.97), 23),   # page tree near the end
    ("pdfjs/issue18059.pdf", (0.97,), 1),                 # cut inside its last object stream
])
def test_truncated_corpus_file_keeps_its_pages(name, cuts, pages):
    path = CORPUS / name
    if not path.exists():
        pytest.skip(f"corpus file {name} not found")
    data = path.read_bytes()
    for cut in cuts:
        assert tarnwick.Document(data[: int(len(data) * cut)]).page_count == pages, cut


@pytest.mark.parametrize("bits", ["128", "256"])
def test_encrypted_file_cut_before_its_trailer(bits, tmp_path):
    """The scan finds the encryption dictionary the lost trailer named: the
    pages read as before the cut (AES-256 needs no /ID; AES-128 does, and
    without it keeps its pages unread), and an edit saves them or fails clearly."""
    path = CORPUS / "pdfjs/TAMReview.pdf"
    if not path.exists():
        pytest.skip("corpus file pdfjs/TAMReview.pdf not found")
    if not shutil.which("qpdf"):
        pytest.skip("qpdf not installed")
    enc = tmp_path / "enc.pdf"
    aes = ["--use-aes=y"] if bits == "128" else []
    subprocess.run(["qpdf", "--encrypt", "", "owner", bits, *aes, "--",
                    "--object-streams=disable", str(path), str(enc)], check=True)
    data = enc.read_bytes()
    cut = tmp_path / "cut.pdf"
    cut.write_bytes(data[: data.rindex(b"\nxref")])
    whole, short = tarnwick.Document(str(enc)), tarnwick.Document(str(cut))
    assert short.page_count == whole.page_count == 23
    first = whole[0].extract_text()
    assert "Working Papers" in first
    assert short[0].extract_text() == (first if bits == "256" else "")
    out = tmp_path / "out.pdf"
    try:
        _annotate(cut, out)
    except (RuntimeError, ValueError, OSError) as e:
        assert str(e) and not out.exists()
        return
    saved = tarnwick.Document(str(out))
    assert saved.page_count == 23
    assert saved[0].extract_text() == short[0].extract_text()


# Page trees other tools write loosely. Catalog 1 over root node 2; pages 3,
# 4, 11 and 12 show "Page one SECRET" to "Page four SECRET" (contents 7 to
# 10, font 5); node 6 when given; with `orphan`, page 20 under root 2 that no
# node lists, as a deletion leaves it.
NUMBERS = ["one", "two", "three", "four"]


def _tree(kids, pages=2, count=None, typed=True, node=None, first_parent=2, orphan=False):
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>",
            2: f"<< /Type /Pages /Kids [{kids}] /Count {pages if count is None else count} >>",
            5: FONT}
    for i, number in enumerate([3, 4, 11, 12][:pages]):
        objs[7 + i] = _content(f"Page {NUMBERS[i]} SECRET")
        objs[number] = _page(first_parent if i == 0 else 2, 7 + i, 5, typed)
    if node:
        objs[6] = node
    if orphan:
        objs[20] = _page(2, 21, 5)
        objs[21] = _content("Deleted page salary 90000")
    return write_pdf([objs.get(n, "null") for n in range(1, max(objs) + 1)])


def _update(base, objects, free=()):
    """`base` with an incremental update that rewrites `objects` ({number:
    body}) and marks the numbers in `free` deleted."""
    prev = int(base.rsplit(b"startxref", 1)[1].split()[0])
    size = int(re.findall(rb"/Size (\d+)", base)[-1])
    out = bytearray(base)
    rows = {}
    for n, body in sorted(objects.items()):
        rows[n] = f"{len(out):010d} 00000 n "
        out += f"{n} 0 obj\n{body}\nendobj\n".encode("latin-1")
    # The free list: 0 leads to the first deleted number, each to the next.
    chain = sorted(free) + [0]
    rows[0] = f"{chain[0]:010d} 65535 f "
    for n, after in zip(chain, chain[1:]):
        rows[n] = f"{after:010d} 00001 f "
    xref = len(out)
    out += b"xref\n"
    for n in sorted(rows):
        out += f"{n} 1\n{rows[n]}\n".encode()
    out += (f"trailer\n<< /Size {size} /Root 1 0 R /Prev {prev} >>\n"
            f"startxref\n{xref}\n%%EOF\n").encode()
    return bytes(out)


def _page_deleted(free):
    """Three pages; an update takes page two out of the root's /Kids, leaving
    a null in its place, and with `free` marks its object and content deleted."""
    base = _tree("3 0 R 4 0 R 11 0 R", pages=3)
    root = "<< /Type /Pages /Kids [3 0 R null 11 0 R] /Count 2 >>"
    return _update(base, {2: root}, (4, 8) if free else ())


def _deep(levels, below=1, deep_count=None):
    """Page one under the root, pages two on (`below` of them) under a chain of
    `levels` nodes: deeper than the walk goes for 257 and more. Every /Count is
    right, but for `deep_count` in the nodes below the walk's bound."""
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>",
            2: f"<< /Type /Pages /Kids [3 0 R 100 0 R] /Count {1 + below} >>", 5: FONT,
            3: _page(2, 7, 5), 7: _content("Page one SECRET")}
    last = [4, 11, 12][:below]
    for i, number in enumerate(last):
        objs[number] = _page(99 + levels, 8 + i, 5)
        objs[8 + i] = _content(f"Page {NUMBERS[1 + i]} SECRET")
    for i in range(levels):
        kids = " ".join(f"{n} 0 R" for n in last) if i + 1 == levels else f"{101 + i} 0 R"
        count = deep_count if deep_count and i >= 256 else below
        objs[100 + i] = (f"<< /Type /Pages /Kids [{kids}] /Count {count} "
                         f"/Parent {2 if i == 0 else 99 + i} 0 R >>")
    return write_pdf([objs.get(n, "null") for n in range(1, max(objs) + 1)])


def _stream_data_like_objects():
    """A clean table; the page names two objects the file lacks and stands
    between two streams whose data looks like a dictionary, which a scan of
    the file reads from the one to the other, over the page."""
    data1 = "<< /XRef 7 /DecodeParms << /Columns 5"
    data2 = "/Predictor 12 >> /Prev 23 0 R >> >>\nendobj"
    page = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 7 0 R"
            " /Resources << /Font << /F1 5 0 R >> /XObject << /A 20 0 R /B 21 0 R >> >> >>")
    objs = {1: "<< /Type /Catalog /Pages 2 0 R >>",
            2: "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", 4: page, 5: FONT,
            7: _content("Page one SECRET"),
            3: f"<< /Length {len(data1)} >>\nstream\n{data1}\nendstream",
            6: f"<< /Length {len(data2)} >>\nstream\n{data2}\nendstream"}
    return write_pdf([objs.get(n, "null") for n in range(1, max(objs) + 1)])


def _root_entry_damaged():
    """Kids listed last to first; the root's table line has a type byte that is
    neither "n" nor "f", so the root is found by a scan of the file."""
    pdf = _tree("4 0 R 3 0 R")
    at = pdf.index(b"xref\n0 ") + len(b"xref\n0 5\n") + 2 * 20
    assert pdf[at + 17:at + 18] == b"n"
    return pdf[:at + 17] + b"x" + pdf[at + 18:]


def _root_not_in_table():
    """Kids listed last to first; the table lists every object but the root,
    and page one's content as it stood before a later copy in the file."""
    body = _tree("4 0 R 3 0 R")
    body = body[:body.index(b"xref\n")].replace(b"Page one SECRET", b"Page six SECRET")
    offsets = {n: body.index(b"\n%d 0 obj" % n) + 1 for n in range(1, 9)}
    data = b"BT /F1 24 Tf 20 100 Td (Page one SECRET) Tj ET"
    body += b"7 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (len(data), data)
    rows = ["0000000000 65535 f "] + [f"{offsets[n]:010d} 00000 n " for n in (1, *range(3, 9))]
    table = "xref\n0 2\n" + "\n".join(rows[:2]) + "\n3 6\n" + "\n".join(rows[2:]) + "\n"
    return body + (table + f"trailer\n<< /Size 9 /Root 1 0 R >>\nstartxref\n{len(body)}\n"
                   "%%EOF\n").encode()


# name: (file, the pages' numbers as our reader shows them, the peers that
# read the same: "all" (pdfinfo's count, PyMuPDF's text), "count" (pdfinfo's
# count alone) or None where they read otherwise: /Count taken as true, a
# stray element or the catalog read as a page, or a failed page; "deeper"
# where they walk below the depth we stop at, and a writing call must keep
# what they read there).
PAGE_TREES = {
    "node_without_type": (lambda: _tree("6 0 R 4 0 R", first_parent=6,
                                        node="<< /Kids [3 0 R] /Count 1 /Parent 2 0 R >>"),
                          ["one", "two"], "all"),
    "catalog_among_kids": (lambda: _tree("3 0 R 1 0 R 4 0 R"), ["one", "two"], None),
    "stray_integer": (lambda: _tree("3 0 R 42 4 0 R"), ["one", "two"], "count"),
    "stray_null": (lambda: _tree("3 0 R null 4 0 R"), ["one", "two"], "count"),
    "glued_reference": (lambda: _tree("3 0 R 4 0R 11 0 R 12 0 R", pages=4), NUMBERS, "count"),
    "reference_without_r": (lambda: _tree("3 0 R 4 0 0 11 0 R 12 0 R", pages=4),
                            ["one", "three", "four"], None),
    "stray_bytes": (lambda: _tree("\x15jEOF%EOF\n3 0 R ", pages=1, typed=False), ["one"],
                    "count"),
    "stream_data_like_objects": (_stream_data_like_objects, ["one"], "all"),
    "kid_twice": (lambda: _tree("3 0 R 4 0 R 3 0 R", count=3), ["one", "two", "one"], "all"),
    "kid_is_ancestor": (lambda: _tree("6 0 R 4 0 R", first_parent=6, node=(
        "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 1 /Parent 2 0 R >>")), ["one", "two"], "all"),
    "leaf_without_type": (lambda: _tree("3 0 R 4 0 R", typed=False), ["one", "two"], "all"),
    "count_lies": (lambda: _tree("3 0 R 4 0 R", count=7), ["one", "two"], None),
    "stream_among_kids": (lambda: _tree("3 0 R 7 0 R 4 0 R"), ["one", "two"], "count"),
    "page_deleted_leaving_null": (lambda: _page_deleted(False), ["one", "three"], "count"),
    "page_deleted_and_freed_leaving_null": (lambda: _page_deleted(True), ["one", "three"],
                                            "count"),
    "root_entry_damaged": (_root_entry_damaged, ["two", "one"], "all"),
    "root_not_in_table": (_root_not_in_table, ["two", "one"], "count"),
    "tree_257_deep": (lambda: _deep(257), ["one"], "deeper"),
    "tree_400_deep": (lambda: _deep(400), ["one"], "deeper"),
    "tree_300_deep_count_lies": (lambda: _deep(300, below=3, deep_count=1_000_000), ["one"],
                                 "deeper"),
}
# A stray element of each kind among kids listed last to first, with and
# without a page object no node lists: the tree's order, no page added.
for _kind, _element in {"integer": "42", "null": "null", "string": "(x)", "name": "/X"}.items():
    for _orphan in (False, True):
        PAGE_TREES[f"stray_{_kind}_kids_reversed" + ("_orphan_page" if _orphan else "")] = (
            lambda e=_element, o=_orphan: _tree(f"12 0 R 11 0 R {e} 4 0 R 3 0 R", pages=4,
                                                orphan=o),
            NUMBERS[::-1], "count")


def _tree_file(name, tmp_path):
    path = tmp_path / f"{name}.pdf"
    path.write_bytes(PAGE_TREES[name][0]())
    return path


def _texts(path):
    return [" ".join(p.extract_text().split()) for p in tarnwick.Document(str(path))]


def _pdfinfo_pages(path):
    r = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True)
    found = re.search(r"^Pages:\s+(\d+)", r.stdout, re.M)
    return int(found.group(1)) if found else None


def _qpdf_pages(path):
    r = subprocess.run(["qpdf", "--show-npages", str(path)], capture_output=True, text=True)
    return int(r.stdout) if r.stdout.strip().isdigit() else None


def _pdftotext_pages(path):
    r = subprocess.run(["pdftotext", "-q", str(path), "-"], capture_output=True, text=True)
    return [" ".join(t.split()) for t in r.stdout.split("\f")[:-1]]


def _qpdf_order_texts(path, tmp_path):
    """pdftotext's text of the pages in qpdf's order, less the blank pages it
    makes of a stray element; None when qpdf refuses the tree."""
    out = tmp_path / "qpdf-pages.pdf"
    r = subprocess.run(["qpdf", "--empty", "--pages", str(path), "--", str(out)],
                       capture_output=True)
    if r.returncode not in (0, 3):
        return None
    return [t for t in _pdftotext_pages(out) if t]


def _catalog_of(path, password=None):
    """The dictionary the trailer's /Root names, as qpdf reads it."""
    r = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf",
                        *([f"--password={password}"] if password else []), str(path)],
                       capture_output=True, text=True)
    objects = json.loads(r.stdout)["qpdf"][1]
    root = objects["trailer"]["value"]["/Root"]
    return objects[f"obj:{root}"]["value"]


@pytest.mark.parametrize("name", PAGE_TREES)
def test_page_tree_reads_as_its_peers(name, tmp_path):
    """Our pages, in order, are pdftotext's where it reads the tree whole, else
    qpdf's; where qpdf refuses the tree too, pdftotext's end early (at the
    stray element) but are ours as far as they go."""
    path = _tree_file(name, tmp_path)
    _, numbers, peers = PAGE_TREES[name]
    want = [f"Page {n} SECRET" for n in numbers]
    assert _texts(path) == want
    if peers and peers != "deeper" and shutil.which("pdfinfo"):
        assert _pdfinfo_pages(path) == len(want)
    if peers == "all" and importlib.util.find_spec("fitz"):
        assert [" ".join(p["text"].split()) for p in mupdf_oracle.read(path)["pages"]] == want
    if not (shutil.which("pdftotext") and shutil.which("qpdf")):
        return
    seen = _pdftotext_pages(path)
    if peers == "deeper":
        assert seen[:len(want)] == want and len(seen) > len(want)
    elif seen != want:
        in_order = _qpdf_order_texts(path, tmp_path)
        if in_order is None:
            assert seen and want[:len(seen)] == seen
        else:
            assert in_order == want


@pytest.mark.parametrize("name", PAGE_TREES)
def test_page_tree_survives_writing_calls(name, tmp_path):
    """Each writing call's output shows the input's pages, to us and to the
    peers, less the redacted word; or the call failed clearly and wrote
    nothing. The saved catalog is still the catalog."""
    src = _tree_file(name, tmp_path)
    want = _texts(src)
    calls = {
        "annotate": _annotate,
        "merge": lambda s, o: tarnwick.merge_pdfs([str(s)], str(o)),
        "redact": _redact("SECRET"),
        "decrypt_pdf": lambda s, o: tarnwick.decrypt_pdf(str(s), str(o), ""),
        "encrypt": lambda s, o: tarnwick.Document(str(s)).encrypt(str(o), ""),
    }
    oracles = all(shutil.which(t) for t in ("pdfinfo", "pdftotext", "qpdf"))
    for call, run in calls.items():
        out = tmp_path / f"{call}.pdf"
        try:
            run(src, out)
        except RuntimeError as e:
            # Redaction refuses to leave the term on a page below the depth we
            # stop at, which other readers show.
            deep_term = call == "redact" and PAGE_TREES[name][2] == "deeper"
            assert str(e).startswith("term cannot be redacted: " if deep_term else
                                     "failed to load PDF for mutation: "), call
            assert not out.exists(), call
            continue
        expected = [" ".join(t.replace("SECRET", "").split()) if call == "redact" else t
                    for t in want]
        assert _texts(out) == expected, call
        if oracles:
            # Pages below the depth we stop at stay for the readers that walk there.
            if PAGE_TREES[name][2] == "deeper":
                expected = expected + _pdftotext_pages(src)[len(expected):]
            assert _pdfinfo_pages(out) == len(expected), call
            assert _qpdf_pages(out) == len(expected), call
            assert _pdftotext_pages(out) == expected, call
            catalog = _catalog_of(out)
            assert catalog["/Type"] == "/Catalog" and "/Parent" not in catalog, call


def _numbered(high):
    """One page, and an information dictionary numbered `high`."""
    body = [FONT, _content("Page one SECRET"), _page(4, 2, 1), "<< /Type /Pages /Kids [3 0 R] "
            "/Count 1 >>", "<< /Type /Catalog /Pages 4 0 R >>"]
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for n, obj in [(i + 1, b) for i, b in enumerate(body)] + [(high, "<< /Title (high) >>")]:
        offsets.append((n, len(out)))
        out += f"{n} 0 obj\n{obj}\nendobj\n".encode()
    xref = len(out)
    out += f"xref\n0 {len(body) + 1}\n0000000000 65535 f \n".encode()
    for n, at in offsets[:-1]:
        out += f"{at:010d} 00000 n \n".encode()
    out += f"{high} 1\n{offsets[-1][1]:010d} 00000 n \n".encode()
    out += (f"trailer\n<< /Size {high + 1} /Root 5 0 R /Info {high} 0 R >>\n"
            f"startxref\n{xref}\n%%EOF\n").encode()
    return bytes(out)


@pytest.mark.parametrize("name", ["pdfjs/bug1980958.pdf", 8_388_607, 2_147_483_647])
def test_annotation_survives_the_highest_object_numbers(name, tmp_path):
    if isinstance(name, int):
        src = tmp_path / "high.pdf"
        src.write_bytes(_numbered(name))
    else:
        src = _source(name, tmp_path)
    out = tmp_path / "out.pdf"
    doc = tarnwick.Document(str(src))
    before = len(doc.get_annotations(0))
    doc.add_annotation(0, "highlight", (1, 1, 9, 9), "kept")
    doc.save(str(out))
    assert len(tarnwick.Document(str(out)).get_annotations(0)) == before + 1
    assert tarnwick.Document(str(out))[0].extract_text() == doc[0].extract_text()
    if shutil.which("qpdf"):
        check = subprocess.run(["qpdf", "--check", str(out)], capture_output=True, text=True)
        assert check.returncode == 0, check.stdout + check.stderr
    if importlib.util.find_spec("fitz"):
        assert mupdf_oracle.read(out)["pages"][0]["annots"] == ["kept"]


def test_load_failures_not_about_the_password_say_so(tmp_path):
    """A page given inline in /Kids cannot be held by the editable document;
    a tree the reader shows no page of cannot be edited either, nor a file
    whose pages reach an object no table can list."""
    inline = tmp_path / "inline.pdf"
    inline.write_bytes(_tree("<< /Type /Page /MediaBox [0 0 50 50] >> 3 0 R", pages=1))
    no_tree = tmp_path / "no_tree.pdf"
    no_tree.write_bytes(write_pdf([FONT, "<< /Type /Catalog /Pages 3 0 R >>",
                                   "<< /Type /Pages /Kids 7 >>"], root=2))
    out = tmp_path / "out.pdf"
    cases = [(inline, "the document shows 2 pages but its objects give the editable model only "
                      "1 of them"),
             (no_tree, "page tree cannot be read")]
    if (CORPUS / "qpdf/issue-101.pdf").exists():
        cases.append((CORPUS / "qpdf/issue-101.pdf",
                      "object 0 0 cannot be written: no cross-reference table lists object "
                      "number 0"))
    for src, text in cases:
        calls = [lambda: tarnwick.decrypt_pdf(str(src), str(out), "")]
        if src is inline:
            calls.append(lambda: tarnwick.Document(str(src)).decrypt(str(out), ""))
            calls.append(lambda: tarnwick.Document(str(src)).add_annotation(0, "highlight",
                                                                             (0, 0, 5, 5)))
        for call in calls:
            with pytest.raises(RuntimeError) as e:
                call()
            assert e.value.args == (f"failed to load PDF for mutation: {text}",)
            assert not out.exists()


# Two pages, a text field on the first and a bookmark; the dictionary of
# page two's content stream (object 6) or the catalog damaged as other
# writers leave them, beside clean twins. The read side passes the damage
# over; so must the editable load, or refuse it: page two's content saved as
# null, or a fresh catalog without the form and the outline, loses them.
# `node_keys` go in the tree's node, `first_boxes` in page one for its own box.
def _form_objects(catalog_keys="/Pages 2 0 R", content_dict="<< /Length {n} >>", node_keys="",
                  first_boxes="/MediaBox [0 0 300 200]"):
    page = ("<< /Type /Page /Parent 2 0 R {} /Contents {} 0 R "
            "/Resources << /Font << /F1 7 0 R >> >>{} >>")
    text = ["BT /F1 18 Tf 20 150 Td (Alpha page one) Tj ET",
            "BT /F1 18 Tf 20 150 Td (Bravo page two) Tj ET"]
    content = [f"<< /Length {len(t)} >>\nstream\n{t}\nendstream" for t in text]
    content[1] = content_dict.format(n=len(text[1])) + f"\nstream\n{text[1]}\nendstream"
    return ([
        f"<< /Type /Catalog {catalog_keys} /AcroForm 9 0 R /Outlines 10 0 R >>",
        f"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 {node_keys}>>",
        page.format(first_boxes, 5, " /Annots [8 0 R]"),
        page.format("/MediaBox [0 0 300 200]", 6, ""), content[0], content[1], FONT,
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Original) /Rect [20 40 200 70] "
        "/P 3 0 R /DA (/F1 12 Tf 0 g) >>",
        "<< /Fields [8 0 R] /DA (/F1 12 Tf 0 g) /DR << /Font << /F1 7 0 R >> >> >>",
        "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
        "<< /Title (Chapter) /Parent 10 0 R /Dest [3 0 R /Fit] >>"])


def _form_file(*args, **kwargs):
    return write_pdf(_form_objects(*args, **kwargs))


def _hybrid_update():
    """As word processors write it: the font and the outline in an object
    stream only the table's /XRefStm lists (the table marks them free), then
    a later update whose trailer has /Prev and no /XRefStm."""
    objs = _form_objects()
    packed = (7, 10, 11)
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    at = {}
    for n, body in enumerate(objs, 1):
        if n not in packed:
            at[n] = len(out)
            out += f"{n} 0 obj\n{body}\nendobj\n".encode("latin-1")
    head, data = "", ""
    for n in packed:
        head += f"{n} {len(data)} "
        data += objs[n - 1] + "\n"
    at[12] = len(out)
    out += (f"12 0 obj\n<< /Type /ObjStm /N {len(packed)} /First {len(head)} "
            f"/Length {len(head) + len(data)} >>\nstream\n{head}{data}\nendstream\nendobj\n"
            ).encode()
    rows = b"".join(b"\x02" + (12).to_bytes(4, "big") + i.to_bytes(2, "big")
                    for i in range(len(packed)))
    stm = len(out)
    index = " ".join(f"{n} 1" for n in packed)
    out += (f"13 0 obj\n<< /Type /XRef /Size 14 /W [1 4 2] /Index [{index}] "
            f"/Length {len(rows)} >>\nstream\n").encode() + rows + b"\nendstream\nendobj\n"
    table = len(out)
    out += b"xref\n0 14\n"
    for n in range(14):
        out += (f"{at[n]:010d} 00000 n \n" if n in at else
                f"0000000000 {65535 if n == 0 else 1:05d} f \n").encode()
    out += (f"trailer\n<< /Size 14 /Root 1 0 R /XRefStm {stm} >>\n"
            f"startxref\n{table}\n%%EOF\n").encode()
    return _update(bytes(out), {2: objs[1]})


def _two_generations():
    """Read through the repair scan: page one's content is 5 0 R, page two's
    5 1 R."""
    objs = _form_objects()
    objs[3] = objs[3].replace("/Contents 6 0 R", "/Contents 5 1 R")
    body = write_pdf(objs).replace(b"\n6 0 obj", b"\n5 1 obj")
    return body.replace(b"startxref\n", b"startxref\n9")


def _encrypted_two_generations(arguments):
    """`_two_generations`, encrypted by qpdf (`arguments`, no user password):
    page two's content takes the header of page one's number, generation 1,
    its data encrypted again under that number, and startxref is broken."""
    if not shutil.which("qpdf"):
        pytest.skip("qpdf missing")
    import hashlib
    with tempfile.TemporaryDirectory() as tmp:
        plain, src = pathlib.Path(tmp, "plain.pdf"), pathlib.Path(tmp, "src.pdf")
        plain.write_bytes(_form_file())
        subprocess.run(["qpdf", "--allow-weak-crypto", "--object-streams=disable", "--encrypt",
                        "", "o", *arguments, "--", str(plain), str(src)], check=True)
        shown = subprocess.run(["qpdf", "--show-encryption-key", "--show-encryption", str(src)],
                               capture_output=True, text=True).stdout
        data = src.read_bytes()
    key = bytes.fromhex(re.search(r"^Encryption key = (\w+)", shown, re.M).group(1))
    one, two = (int(n) for n in re.findall(rb"/Contents (\d+) 0 R", data))
    width = max(len(str(one)), len(str(two)))
    assert len(str(two)) == width
    start = data.index(b"stream\n", data.index(b"\n%d 0 obj" % two)) + 7
    end = start + int(re.search(rb"/Length (\d+)", data[data.index(b"\n%d 0 obj" % two):]).group(1))
    if "--use-aes=n" in arguments:
        # RC4 keys differ by number and generation: the data is decrypted with
        # its own and encrypted again with the new ones.
        def rc4(number, generation, text):
            k = hashlib.md5(key + number.to_bytes(3, "little") +
                            generation.to_bytes(2, "little")).digest()[:min(len(key) + 5, 16)]
            state, j = list(range(256)), 0
            for i in range(256):
                j = (j + state[i] + k[i % len(k)]) % 256
                state[i], state[j] = state[j], state[i]
            out, i, j = bytearray(), 0, 0
            for b in text:
                i = (i + 1) % 256
                j = (j + state[i]) % 256
                state[i], state[j] = state[j], state[i]
                out.append(b ^ state[(state[i] + state[j]) % 256])
            return bytes(out)
        data = data[:start] + rc4(one, 1, rc4(two, 0, data[start:end])) + data[end:]
    data = data.replace(b"/Contents %d 0 R" % two, b"/Contents %0*d 1 R" % (width, one))
    data = data.replace(b"\n%d 0 obj" % two, b"\n%0*d 1 obj" % (width, one))
    return data.replace(b"startxref\n", b"startxref\n9")


def _spliced():
    """A file spliced into itself: the body again after the first, page two's
    text other in the first copy; startxref broken."""
    body = _form_file()
    objects = body[:body.index(b"xref\n")]
    first = objects.replace(b"Bravo page two", b"Xenon page two")
    return (first + objects[objects.index(b"1 0 obj"):] +
            body[body.index(b"xref\n"):].replace(b"startxref\n", b"startxref\n9"))


def _endstream_damaged():
    """Page two's content with its "endstream" damaged, and a later copy of it
    with other text; startxref broken."""
    body = _form_file()
    end = body.index(b"endstream", body.index(b"\n6 0 obj"))
    body = body[:end] + b"endstrXam" + body[end + 9:]
    text = b"BT /F1 18 Tf 20 150 Td (Xenon page two) Tj ET"
    at = body.index(b"xref\n")
    return (body[:at] + b"6 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (
        len(text), text) + body[at:].replace(b"startxref\n", b"startxref\n9"))


def _odd_type_line():
    """Page two's content listed by a line whose type is neither n nor f."""
    body = _form_file()
    at = body.index(b"%010d 00000 n" % (body.index(b"\n6 0 obj") + 1))
    return body[:at + 17] + b"x" + body[at + 18:]


def _generation_listed_otherwise():
    """Page two's content is headed "6 0 obj", as the page names it, where its
    table line lists generation 80."""
    body = _form_file()
    at = body.index(b"\n6 0 obj") + 1
    return body.replace(b"%010d 00000 n" % at, b"%010d 00080 n" % at)


def _long_reals():
    """Page two's content places its text, and its dictionary holds a key,
    by reals written out past what a double holds."""
    objs = _form_objects()
    text = "BT /F1 18 Tf 20." + "0" * 400 + " 150 Td (Bravo page two) Tj ET"
    objs[5] = (f"<< /Length {len(text)} /Pi 3.14159265358979323846{'2' * 400} >>\n"
               f"stream\n{text}\nendstream")
    return write_pdf(objs)


def _same_length(body, old, new):
    """`body` with `old` replaced by `new`, padded with spaces before its
    closing ">>", so that no offset moves."""
    assert len(new) <= len(old)
    pad = b" " * (len(old) - len(new))
    return body.replace(old, new[:-2] + pad + new[-2:] if pad else new, 1)


def _generation_past_65535():
    """The outline is object 10 generation 70000, named so by the catalog
    and listed so by the table: the read side reads it, the editable model
    holds generations up to 65535 only."""
    body = _same_length(_form_file(),
                        b"<< /Type /Catalog /Pages 2 0 R /AcroForm 9 0 R /Outlines 10 0 R >>",
                        b"<</Type/Catalog/Pages 2 0 R/AcroForm 9 0 R/Outlines 10 70000 R>>")
    body = _same_length(body, b"10 0 obj\n<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
                        b"10 70000 obj\n<</Type/Outlines/First 11 0 R/Last 11 0 R/Count 1>>")
    at = body.index(b"10 70000 obj")
    return body.replace(b"%010d 00000 n" % at, b"%010d 70000 n" % at)


def _spliced_root_names_info():
    """A whole file with an Info dictionary, then what is left of another
    one: its table's offsets all miss, and its trailer's /Root names the first
    file's Info, where other readers look for the catalog (they find no page)."""
    base = write_pdf(_form_objects() + ["<< /Creator (Writer) /Producer (Maker) >>"],
                     trailer_extra=" /Info 12 0 R")
    out = base + b"\x83\xc1l\xd6h\xb4I\xc9\x06\n"
    table = len(out)
    out += b"xref\n0 13\n0000000000 65535 f \n"
    out += b"".join(b"%010d 00000 n \n" % (17 + 40 * n) for n in range(1, 13))
    out += (f"trailer\n<< /Size 13 /Root 12 0 R /Info 11 0 R >>\n"
            f"startxref\n{table}\n%%EOF\n").encode()
    return out


def _reuse(base, rows):
    """`base` with an update writing `rows` ((number, generation, body)): a
    generation above 0 re-uses a number whose generation 0 older sections
    still give, which references to it read."""
    out = bytearray(base)
    lines = []
    for n, g, body in rows:
        lines.append(f"{n} 1\n{len(out):010d} {g:05d} n \n")
        out += f"{n} {g} obj\n{body}\nendobj\n".encode()
    table = len(out)
    prev = int(base.rsplit(b"startxref", 1)[1].split()[0])
    size = int(re.findall(rb"/Size (\d+)", base)[-1])
    out += ("xref\n" + "".join(lines) + f"trailer\n<< /Size {size} /Root 1 0 R /Prev {prev} >>\n"
            f"startxref\n{table}\n%%EOF\n").encode()
    return bytes(out)


def _stale_reference():
    """An update re-uses number 5 under generation 1 for page one's content
    and rewrites the page; the bookmark's /SE still names 5 0 R, the older
    content."""
    objs = _form_objects()
    objs[4] = objs[4].replace("Alpha page one", "Stale page one")
    objs[10] = objs[10].replace(">>", "/SE 5 0 R >>")
    text = "BT /F1 18 Tf 20 150 Td (Alpha page one) Tj ET"
    return _reuse(write_pdf(objs), [
        (3, 0, objs[2].replace("/Contents 5 0 R", "/Contents 5 1 R")),
        (5, 1, f"<< /Length {len(text)} >>\nstream\n{text}\nendstream")])


def _bookmark_holds_streams():
    """The bookmark holds a stream among an array's elements and one as a
    dictionary's value: each is a dictionary, and "stream", its data and
    "endstream" the container's own tokens."""
    objs = _form_objects()
    stream = "<< /Length 2 >>\nstream\nab\nendstream"
    objs[10] = objs[10][:-2] + f"/X [1 {stream} 2] /Y {stream} >>"
    return write_pdf(objs)


def _page_only_scanned(reused):
    """The catalog's /Pages names the font and page two hangs under no node,
    so the reader finds it only by its scan; an update re-uses number
    `reused` (page two, or its content) under generation 1, and page two is
    still read as generation 0."""
    objs = _form_objects("/Pages 7 0 R")
    objs[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    objs[3] = objs[3].replace("/Parent 2 0 R", "/Parent 20 0 R")
    return _reuse(write_pdf(objs), [(reused, 1, "<< /Unrelated true >>")])


def _catalog_unlisted(root=None, header=b"0 0 obj", earlier=False, broken=False):
    """The catalog headed `header`, an id no table can list, which the reader
    finds by its scan: the trailer's /Root names `root` (object 12 is an
    array), or nothing; with `earlier`, an older catalog without the form
    and the outline comes first; with `broken`, startxref is."""
    objs = _form_objects() + ["[1 2 3]"]
    if earlier:
        objs.append(objs[0])
        objs[0] = "<< /Type /Catalog /Pages 2 0 R >>"
    body = write_pdf(objs, root=root or 1)
    body = body.replace(b"\n%d 0 obj" % (13 if earlier else 1), b"\n" + header)
    if root is None:
        body = body.replace(b" /Root 1 0 R", b"")
    return body.replace(b"startxref\n", b"startxref\n9") if broken else body


def _catalog_unlisted_encrypted():
    """`_form_file` encrypted by qpdf (AES-256, no user password), its catalog
    headed "0 0 obj" and its trailer without /Root."""
    if not shutil.which("qpdf"):
        pytest.skip("qpdf missing")
    with tempfile.TemporaryDirectory() as tmp:
        plain, src = pathlib.Path(tmp, "plain.pdf"), pathlib.Path(tmp, "src.pdf")
        plain.write_bytes(_form_file())
        subprocess.run(["qpdf", "--object-streams=disable", "--encrypt", "", "o", "256", "--",
                        str(plain), str(src)], check=True)
        data = src.read_bytes()
    root = re.search(rb" ?/Root (\d+) 0 R", data)
    return data.replace(b"\n%s 0 obj" % root.group(1), b"\n0 0 obj").replace(root.group(0), b"")


def _outline_numbered_zero():
    """The outline headed "0 0 obj" and named so, found by the reader's scan
    (startxref broken): no table can list it."""
    body = _form_file().replace(b"\n10 0 obj", b"\n0 0 obj")
    body = body.replace(b"/Outlines 10 0 R", b"/Outlines 0 0 R").replace(b"/Parent 10 0 R",
                                                                       b"/Parent 0 0 R")
    return body.replace(b"startxref\n", b"startxref\n9")


DAMAGED_DICTIONARIES = {
    "clean": _form_file(),
    "content_stray_byte": _form_file(content_dict="<<\xa1/Length {n}>>"),
    "content_empty_name_keys_a_word": _form_file(content_dict="<</ x/Length {n}>>"),
    "content_stray_word": _form_file(content_dict="<< stray /Length {n} >>"),
    "content_word_ending_objects": _form_file(content_dict="<< /Length {n} endobj >>"),
    "catalog_pages_lost_its_r": _form_file("/Pages 2      junk 15 0 R"),
    # The tree lost too, the pages found by their /Parent: page one's own box
    # or rotation the reader does not take shows what the node lends.
    "lost_tree_page_box_not_taken": _form_file(
        "/Pages 2      junk 15 0 R", node_keys="/MediaBox [0 0 300 200] ",
        first_boxes="/MediaBox [0 null 400]"),
    "lost_tree_page_crop_box_not_taken": _form_file(
        "/Pages 2      junk 15 0 R", node_keys="/CropBox [5 5 290 190] ",
        first_boxes="/MediaBox [0 0 300 200] /CropBox [0 0 100]"),
    "lost_tree_page_rotation_not_taken": _form_file(
        "/Pages 2      junk 15 0 R", node_keys="/Rotate 90 ",
        first_boxes="/MediaBox [0 0 300 200] /Rotate /R"),
    "catalog_stray_byte": _form_file("\xa1/Pages 2 0 R"),
    "catalog_empty_name_keys_a_word": _form_file("/ x/Pages 2 0 R"),
    "catalog_stray_word": _form_file("stray /Pages 2 0 R"),
    "bookmark_holds_streams": _bookmark_holds_streams(),
    "content_long_reals": _long_reals(),
    # Where the two loads read the cross-reference data differently.
    "hybrid_with_later_update": _hybrid_update(),
    "update_frees_what_pages_name": _update(_form_file(), {}, (6, 11)),
    "two_generations_named": _two_generations(),
    "two_generations_named_rc4": lambda: _encrypted_two_generations(["128", "--use-aes=n"]),
    "two_generations_named_aes256": lambda: _encrypted_two_generations(["256"]),
    "odd_type_line": _odd_type_line(),
    "generation_listed_otherwise_than_headed": _generation_listed_otherwise(),
    "generation_past_65535": _generation_past_65535(),
    "outline_numbered_zero": _outline_numbered_zero(),
    "spliced_root_names_info": _spliced_root_names_info(),
    # Two copies of one object and no usable table: the one the reader reads.
    "spliced_into_itself": _spliced(),
    "endstream_damaged_later_copy": _endstream_damaged(),
    # A stale reference to a number an update re-used: both objects are kept.
    "stale_reference_to_reused_number": _stale_reference(),
    "page_only_scanned_reused_content": _page_only_scanned(6),
    "page_only_scanned_reused_page": _page_only_scanned(4),
    # The trailer's /Root names another dictionary than the catalog the
    # reader finds by its scan.
    "root_names_page_tree": write_pdf(_form_objects(), root=2),
    "root_names_font": write_pdf(_form_objects(), root=7),
    "root_names_outline": write_pdf(_form_objects(), root=10),
    # The catalog only the reader's scan finds, headed by an id no table
    # lists, beside a trailer /Root that names it not.
    "catalog_unlisted_no_root": _catalog_unlisted(),
    "catalog_unlisted_root_missing": _catalog_unlisted(40),
    "catalog_unlisted_root_not_a_dictionary": _catalog_unlisted(12),
    "catalog_unlisted_root_names_outline": _catalog_unlisted(10),
    "catalog_unlisted_after_another": _catalog_unlisted(earlier=True),
    "catalog_unlisted_generation": _catalog_unlisted(header=b"1 70000 obj"),
    "catalog_unlisted_startxref_broken": _catalog_unlisted(broken=True),
    "catalog_unlisted_encrypted": _catalog_unlisted_encrypted,
}
# Text of a stream no page shows that every output still holds.
KEPT = {"stale_reference_to_reused_number": "Stale page one"}
# Refused: what the editable document cannot hold of the read side's reading,
# with the error a writing call gives.
REFUSED = {"generation_past_65535":
           "object 10 70000 cannot be written: generation 70000 is past the 65535 the editable"
           " model holds",
           "outline_numbered_zero":
           "object 0 0 cannot be written: no cross-reference table lists object number 0"}


def _form_state(path, password=None):
    doc = tarnwick.Document(str(path), password)
    return ([" ".join(p.extract_text().split()) for p in doc],
            [(f.name, f.value) for f in doc.get_form_fields()], [b.title for b in doc.bookmarks])


def _geometry(path, password=None):
    return [(p.geometry.media_box, p.geometry.crop_box, p.geometry.rotation)
            for p in tarnwick.Document(str(path), password)]


def _info_of(path, password=None):
    info = tarnwick.Document(str(path), password).metadata
    return info.creator, info.producer


@pytest.mark.parametrize("name", DAMAGED_DICTIONARIES)
def test_damaged_dictionary_survives_writing_calls(name, tmp_path):
    src = tmp_path / f"{name}.pdf"
    row = DAMAGED_DICTIONARIES[name]
    src.write_bytes(row() if callable(row) else row)
    texts, fields, bookmarks = _form_state(src)
    assert texts == ["Alpha page one", "Bravo page two"]
    assert fields == [("name", "Original")] and bookmarks == ["Chapter"]
    info = _info_of(src)
    geometry = _geometry(src)

    def edit(change):
        def run(s, o):
            doc = tarnwick.Document(str(s))
            change(doc)
            doc.save(str(o))
        return run
    calls = {
        "set_form_field": edit(lambda d: d.set_form_field("name", "Filled")),
        "annotate": edit(lambda d: d.add_annotation(0, "highlight", (0, 0, 10, 10))),
        "redact": edit(lambda d: d.redact_text("Alpha")),
        "merge": lambda s, o: tarnwick.merge_pdfs([str(s)], str(o)),
        "encrypt": lambda s, o: tarnwick.Document(str(s)).encrypt(str(o), "pw"),
        "decrypt_pdf": lambda s, o: tarnwick.decrypt_pdf(str(s), str(o), ""),
        "decrypt": lambda s, o: tarnwick.Document(str(s)).decrypt(str(o), ""),
    }
    for call, run in calls.items():
        out = tmp_path / f"{call}.pdf"
        try:
            run(src, out)
        except RuntimeError as e:
            assert name in REFUSED, f"{call}: {e}"
            prefix = f"{src}: PDF error: " if call == "merge" else "failed to load PDF for mutation: "
            assert str(e) == prefix + REFUSED[name], call
            assert not out.exists(), call
            continue
        assert name not in REFUSED, call
        password = "pw" if call == "encrypt" else None
        want = [t.replace("Alpha ", "") if call == "redact" else t for t in texts]
        value = "Filled" if call == "set_form_field" else "Original"
        assert _form_state(out, password) == (want, [("name", value)], bookmarks), call
        assert _geometry(out, password) == geometry, call
        # Redaction scrubs the document information.
        assert _info_of(out, password) == ((None, None) if call == "redact" else info), call
        if shutil.which("qpdf"):
            keys = {"/Type", "/Pages", "/AcroForm", "/Outlines"}
            assert keys <= set(_catalog_of(out, password)), call
            if name in KEPT:
                qdf = subprocess.run(["qpdf", "--qdf", "--object-streams=disable",
                                      *([f"--password={password}"] if password else []),
                                      str(out), "-"], capture_output=True).stdout
                assert KEPT[name].encode() in qdf, call
        if shutil.which("pdftotext"):
            r = subprocess.run(["pdftotext", "-q", *(["-upw", password] if password else []),
                                str(out), "-"], capture_output=True, text=True)
            # pdftotext also shows the field's value, where it draws one.
            shown = [" ".join(w for w in t.split() if w not in ("Original", "Filled"))
                     for t in r.stdout.split("\f")[:-1]]
            assert shown == want, call
