"""Saving an edited encrypted document keeps the security it was opened with:
the same handler, revision, permissions and passwords, with the edit inside.
Checked with qpdf, PyMuPDF and poppler over the corpus's encrypted files of
every revision, and over encrypted copies of a small form made by qpdf."""
import re
import shutil
import subprocess

import pytest

import tarnwick
import mupdf_oracle
from pdfgen import form_pdf

needs_oracles = pytest.mark.skipif(
    not (shutil.which("qpdf") and shutil.which("pdftotext")), reason="qpdf or pdftotext missing")

MARKER = "Edit marker 7Q"


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, timeout=120)


def qpdf(path, password, *args):
    pw = [f"--password={password}"] if password is not None else []
    return run("qpdf", *pw, *args, str(path))


def passwords_of(corpus, name):
    """Every password the corpus lists for the file."""
    folder, file = name.split("/", 1)
    table = corpus / folder / "passwords.tsv"
    rows = [line.split("\t") for line in table.read_text().splitlines()[1:]] if table.exists() \
        else []
    return [row[1] for row in rows if row[0] == file]


def assert_same_security(original, saved, password, passwords, user):
    """`saved` shows the encryption of `original`, opens with each password
    that opens the original, and without one only where the original does."""
    shown = qpdf(original, password, "--show-encryption")
    assert qpdf(saved, password, "--show-encryption").stdout == shown.stdout
    assert b"File is not encrypted" not in shown.stdout
    for pw in passwords:
        assert qpdf(saved, pw, "--check").returncode in (0, 3), pw
        r = run("pdftotext", "-q", "-upw", pw, str(saved), "-")
        if r.returncode != 0:  # poppler takes an owner password separately
            r = run("pdftotext", "-q", "-opw", pw, str(saved), "-")
        assert r.returncode == 0, pw
    pytest.importorskip("fitz")
    if user:
        # Without a password each reader fares as with the original (poppler
        # reads a file whose streams are left unencrypted).
        for path in (original, saved):
            assert qpdf(path, None, "--check").returncode == 2
            with pytest.raises(PermissionError):
                tarnwick.Document(str(path))
            closed = mupdf_oracle.read(path)
            assert closed["needs_pass"] and not closed["opened"]
        assert run("pdftotext", "-q", str(saved), "-").returncode == \
            run("pdftotext", "-q", str(original), "-").returncode
    seen = mupdf_oracle.read(saved, user)
    assert seen["needs_pass"] == bool(user) and seen["opened"]
    return seen


# (corpus file, the password it is opened with, its user password where one
# is needed to open it, the edits made): revisions 2 to 6, RC4 and AES,
# files with a user password and files with an owner password alone.
CASES = [
    ("qpdf/enc-R2,V1,U=view,O=view.pdf", "view", "view", {"annotation", "redaction"}),
    ("qpdf/enc-R2,V1,O=master.pdf", None, None, {"annotation"}),
    ("qpdf/c-r2.pdf", "user1", "user1", {"annotation", "redaction"}),
    ("qpdf/enc-R3,V2,U=view,O=master.pdf", "master", "view", {"annotation", "redaction"}),
    ("qpdf/enc-R3,V2,O=master.pdf", None, None, {"annotation"}),
    ("samples/005-libreoffice-writer-password/libreoffice-writer-password.pdf", "openpassword",
     "openpassword", {"annotation"}),
    ("qpdf/V4.pdf", None, None, {"annotation", "redaction"}),
    ("qpdf/c-r4.pdf", "user2", "user2", {"annotation", "redaction"}),
    ("pdfjs/issue9972-1.pdf", None, None, {"annotation", "field"}),
    ("qpdf/enc-XI-R6,V5,U=view,O=master.pdf", "view", "view", {"annotation", "redaction"}),
    ("qpdf/enc-XI-R6,V5,O=master.pdf", None, None, {"annotation"}),
    ("qpdf/enc-XI-R6,V5,U=view,attachments,cleartext-metadata.pdf", "view", "view",
     {"annotation"}),
    ("qpdf/enc-XI-R6,V5,U=attachment,encrypted-attachments.pdf", "attachment", "attachment",
     {"annotation"}),
    ("poppler/encrypted-256.pdf", "owner-secret", "user-secret", {"annotation"}),
]


def edit(doc, edits):
    if "annotation" in edits:
        doc.add_annotation(0, "freetext", (50, 50, 250, 80), MARKER)
    if "redaction" in edits:
        assert doc.redact_text("Potato").matches_found >= 1
    if "field" in edits:
        name = next(f.name for f in doc.get_form_fields() if f.field_type == "text")
        assert doc.set_form_field(name, MARKER)
        return name
    return None


def check_edits(seen, edits, field):
    """The edits are in what PyMuPDF reads of the saved file."""
    pages = seen["pages"]
    if "annotation" in edits:
        assert MARKER in pages[0]["annots"]
    if "redaction" in edits:
        assert "Potato" not in "".join(page["text"] for page in pages)
    if "field" in edits:
        assert [v for page in pages for n, v in page["widgets"] if n == field] == [MARKER]


@needs_oracles
@pytest.mark.parametrize("name, password, user, edits", CASES)
def test_edited_corpus_files_keep_their_security(tmp_path, corpus, name, password, user, edits):
    src = corpus / name
    doc = tarnwick.Document(str(src), password)
    field = edit(doc, edits)
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    # Nothing of the edit in the clear, but where the file leaves streams so.
    clear_streams = b"stream encryption method: none" in qpdf(src, password,
                                                              "--show-encryption").stdout
    assert (MARKER.encode() in out.read_bytes()) == clear_streams
    opened = assert_same_security(src, out, password, passwords_of(corpus, name) or [""], user)
    check_edits(opened, edits, field)
    if qpdf(src, password, "--check").returncode == 0:
        assert qpdf(out, password, "--check").returncode == 0
    again = tarnwick.Document(str(out), password)
    assert again.page_count == doc.page_count
    if "annotation" in edits:
        assert MARKER in [a.contents for a in again.get_annotations(0)]


# (qpdf's encryption arguments, user password): a revision each, 2 to 6.
QPDF_ENCRYPTIONS = [
    (["u2", "o2", "40"], "u2"),
    (["u3", "o3", "128", "--use-aes=n"], "u3"),
    (["u4", "o4", "128", "--use-aes=y", "--modify=none"], "u4"),
    (["u5", "o5", "256", "--force-R5"], "u5"),
    (["", "o6", "256", "--print=low"], None),
]


@needs_oracles
@pytest.mark.parametrize("arguments, user", QPDF_ENCRYPTIONS)
def test_filled_encrypted_forms_keep_their_security(tmp_path, arguments, user):
    plain, src = tmp_path / "plain.pdf", tmp_path / "src.pdf"
    plain.write_bytes(form_pdf("F", "Helvetica"))
    r = run("qpdf", "--allow-weak-crypto", "--encrypt", *arguments, "--", str(plain), str(src))
    assert r.returncode in (0, 3), r.stderr
    owner = arguments[1]
    for password in filter(None, {user, owner}):
        doc = tarnwick.Document(str(src), password)
        assert doc.set_form_field("address.city", MARKER)
        doc.add_annotation(1, "highlight", (200, 340, 300, 360), MARKER)
        out = tmp_path / "out.pdf"
        doc.save(str(out))
        assert MARKER.encode() not in out.read_bytes()
        opened = assert_same_security(src, out, password, [p for p in (user, owner) if p], user)
        assert [v for n, v in opened["pages"][0]["widgets"] if n == "address.city"] == [MARKER]
        assert MARKER in opened["pages"][1]["annots"]


def encrypted_form(tmp_path, user, *options):
    """A small form encrypted by qpdf with AES-256 (user password `user`,
    owner "o", qpdf `options`): its path and bytes."""
    plain, src = tmp_path / "plain.pdf", tmp_path / "src.pdf"
    plain.write_bytes(form_pdf("F", "Helvetica"))
    r = run("qpdf", "--encrypt", user, "o", "256", "--", *options, str(plain), str(src))
    assert r.returncode in (0, 3), r.stderr
    return src, src.read_bytes()


def assert_decrypt_refused(tmp_path, src, number):
    """Decrypting refuses because object `number` cannot be read, and writes nothing."""
    out = tmp_path / "out.pdf"
    with pytest.raises(RuntimeError,
                       match=rf"failed to load PDF for mutation: object {number} cannot be read"):
        tarnwick.decrypt_pdf(str(src), str(out), "u")
    assert not out.exists()


@needs_oracles
def test_encryption_the_reader_cannot_read_refuses_every_edit(tmp_path):
    # A damaged /Encrypt naming its stream filter by a string: the reading
    # model refuses the file, while the editable model would save it under
    # an encryption no reader could open.
    src, data = encrypted_form(tmp_path, "u")
    assert data.count(b"/R 6 /StmF /StdCF") == 1
    src.write_bytes(data.replace(b"/R 6 /StmF /StdCF", b"/R 6 /StmF (StdCF)"))
    with pytest.raises(PermissionError):
        tarnwick.Document(str(src), "u")
    assert_decrypt_refused(tmp_path, src, r"\d+")


@needs_oracles
def test_object_that_does_not_decrypt_is_written_as_the_reader_shows_it(tmp_path):
    # A byte slipped into a page's AES-encrypted content: its data is no
    # whole number of blocks. The reader decrypts the whole blocks and shows
    # the page; an edit writes the stream as the reader reads it, never
    # half-decrypted (the page would come out blank).
    src, data = encrypted_form(tmp_path, "u", "--object-streams=disable")
    number = int(re.search(rb"/Contents (\d+) 0 R", data).group(1))
    start = data.index(b"stream\n", data.index(b"\n%d 0 obj" % number)) + 7
    end = data.index(b"endstream", start)
    src.write_bytes(data[:end - 1] + b"Z" + data[end - 1:])
    assert "F page 1" in tarnwick.Document(str(src), "u").extract_text(0)
    out = tmp_path / "out.pdf"
    tarnwick.decrypt_pdf(str(src), str(out), "u")
    assert "F page 1" in tarnwick.Document(str(out)).extract_text(0)
    assert b"F page 1" in run("pdftotext", str(out), "-").stdout


@needs_oracles
def test_repaired_file_with_an_empty_user_password_opens_whatever_password_is_given(tmp_path):
    # Its objects live in object streams, which the repair scan can only read
    # decrypted: the empty password opens the file, so a wrong one given must
    # not leave them sealed, as it does not on an intact file.
    src, data = encrypted_form(tmp_path, "", "--object-streams=generate")
    src.write_bytes(data[:data.rindex(b"startxref")] + b"startxref\n999999\n%%EOF\n")
    texts = []
    for password in ("", "wrong"):
        out = tmp_path / f"out{len(texts)}.pdf"
        tarnwick.decrypt_pdf(str(src), str(out), password)
        texts.append(run("pdftotext", str(out), "-").stdout)
    assert b"F street" in texts[0]
    assert texts[1] == texts[0]


def test_decrypt_and_encrypt_still_change_the_security(tmp_path, corpus):
    src = corpus / "qpdf/enc-R3,V2,U=view,O=master.pdf"
    doc = tarnwick.Document(str(src), "view")
    doc.add_annotation(0, "highlight", (10, 10, 50, 50))
    plain = tmp_path / "plain.pdf"
    doc.decrypt(str(plain), "view")
    assert tarnwick.Document(str(plain)).page_count == doc.page_count
    fresh = tmp_path / "fresh.pdf"
    doc.encrypt(str(fresh), "new")
    with pytest.raises(PermissionError):
        tarnwick.Document(str(fresh), "view")
    assert tarnwick.Document(str(fresh), "new").get_annotations(0)[-1].annot_type == "Highlight"
    # Saving after encrypt() writes what encrypt() wrote: the new passwords.
    again = tmp_path / "again.pdf"
    doc.save(str(again))
    assert tarnwick.Document(str(again), "new").page_count == doc.page_count
