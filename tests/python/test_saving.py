"""Saving, encryption and decryption, checked against qpdf, poppler's
pdftotext and PyMuPDF as independent readers."""
import json
import pathlib
import re
import shutil
import subprocess
import tempfile

import pytest

import tarnwick
from tarnwick import Document
from pdfgen import form_pdf, make_pdf

TWO = make_pdf([{"text": [(72, 700, 12, f"Saved page {i}")]} for i in range(2)],
               info={"Title": "Kept"})
NO_SUCH_DIR = "No such file or directory (os error 2)"

needs_oracles = pytest.mark.skipif(
    not (shutil.which("qpdf") and shutil.which("pdftotext")), reason="qpdf or pdftotext missing")


def qpdf(*args):
    return subprocess.run(["qpdf", *args], capture_output=True, text=True, timeout=60)


def check(path, password=None):
    """qpdf --check passes (warnings allowed); gives the page count."""
    pw = [f"--password={password}"] if password is not None else []
    r = qpdf(*pw, "--check", str(path))
    assert r.returncode in (0, 3), r.stdout + r.stderr
    return int(qpdf(*pw, "--show-npages", str(path)).stdout)


def text(path, password=None):
    """pdftotext's text; an encrypted file goes through `qpdf --decrypt` first."""
    with tempfile.TemporaryDirectory() as tmp:
        if password is not None:
            plain = pathlib.Path(tmp) / "plain.pdf"
            assert qpdf(f"--password={password}", "--decrypt", str(path), str(plain)).returncode \
                in (0, 3)
            path = plain
        r = subprocess.run(["pdftotext", "-q", str(path), "-"], capture_output=True, timeout=60)
    return r.stdout


def poppler_text(path, password):
    """pdftotext's text of an encrypted file, decrypted by poppler itself."""
    r = subprocess.run(["pdftotext", "-q", "-upw", password, str(path), "-"], capture_output=True,
                       timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout


def round_trip(tmp_path, data, password=None):
    """load -> encrypt -> decrypt_pdf: the decrypted copy, after checking that
    poppler reads the encrypted one."""
    enc, dec = tmp_path / "enc.pdf", tmp_path / "dec.pdf"
    doc = Document(data, password)
    doc.encrypt(str(enc), "Secret 1")
    tarnwick.decrypt_pdf(str(enc), str(dec), "Secret 1")
    assert Document(str(dec)).page_count == doc.page_count
    return enc, dec


def check_clean(path):
    """qpdf --check passes without a warning; gives the page count."""
    r = qpdf("--check", str(path))
    assert r.returncode == 0, r.stdout + r.stderr
    return check(path)


def encrypted(path):
    return "File is not encrypted" not in qpdf("--show-encryption", str(path)).stdout


def test_unedited_save_writes_the_bytes_as_opened(tmp_path, corpus):
    cases = [(TWO, None), ((corpus / "qpdf/enc-R3,V2,U=view,O=master.pdf").read_bytes(), "view")]
    for data, password in cases:
        out = tmp_path / "out.pdf"
        Document(data, password).save(str(out))
        assert out.read_bytes() == data
        Document(data, password).save(path=str(out))
        assert out.read_bytes() == data


SIGNED = "pdfjs/issue16553.pdf"  # one signature over the whole file


def signature_valid(path):
    """Whether poppler's pdfsig finds the signature valid; skips without pdfsig."""
    if not shutil.which("pdfsig"):
        pytest.skip("pdfsig (poppler-utils) missing: the signature is not checked")
    r = subprocess.run(["pdfsig", str(path)], capture_output=True, text=True, timeout=60)
    return "Signature Validation: Signature is Valid." in r.stdout


def fails(exception, call):
    def run(doc, tmp_path):
        with pytest.raises(exception):
            call(doc, tmp_path)
    return run


# Editing calls that change nothing. Each may load the editable document, yet
# every writing call then writes what it would before any edit.
UNCHANGING = {
    "redact_text of an absent word": lambda doc, _: (
        doc.redact_text("Zyzzogeton").matches_found == 0 or pytest.fail("found")),
    "redact_text that fails": fails(RuntimeError, lambda doc, _: doc.redact_text("a", page=99)),
    "add_annotation past the last page": fails(
        RuntimeError, lambda doc, _: doc.add_annotation(99, "highlight", (10, 10, 90, 30))),
    "add_annotation with a NaN rect": fails(
        RuntimeError, lambda doc, _: doc.add_annotation(0, "freetext", (10, float("nan"), 90, 30))),
    "set_form_field of no field": lambda doc, _: (
        doc.set_form_field("no such field", "x") is False or pytest.fail("filled")),
    "encrypt with a password SASLprep refuses": fails(
        RuntimeError, lambda doc, tmp: doc.encrypt(str(tmp / "never.pdf"), "bell\x07")),
}


@pytest.mark.parametrize("call", UNCHANGING)
def test_a_call_that_changes_nothing_leaves_a_signed_file_signed(tmp_path, corpus, call):
    src = corpus / SIGNED
    doc = Document(str(src))
    UNCHANGING[call](doc, tmp_path)
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    assert out.read_bytes() == src.read_bytes()
    assert not (tmp_path / "never.pdf").exists()
    assert signature_valid(out)


def decrypted(tmp_path, path, password, name):
    """The file decrypted, its file identifier (random where encrypt made one)
    blanked."""
    out = tmp_path / name
    tarnwick.decrypt_pdf(str(path), str(out), password)
    return re.sub(rb"/ID\s*\[\s*<[0-9A-Fa-f]*>\s*<[0-9A-Fa-f]*>\s*\]", b"/ID[]", out.read_bytes())


@needs_oracles
@pytest.mark.parametrize("name, password", [(SIGNED, None), ("qpdf/c-r4.pdf", "user2")])
def test_after_calls_that_change_nothing_every_writing_call_writes_as_before(tmp_path, corpus,
                                                                              name, password):
    src = corpus / name
    doc, fresh = Document(str(src), password), lambda: Document(str(src), password)
    for call in UNCHANGING.values():
        call(doc, tmp_path)
    saved = tmp_path / "saved.pdf"
    doc.save(str(saved))
    assert saved.read_bytes() == src.read_bytes()
    # decrypt writes the file as opened, decrypted: what it writes before any edit.
    for document, out in ((doc, "decrypt-after.pdf"), (fresh(), "decrypt-fresh.pdf")):
        document.decrypt(str(tmp_path / out), password or "")
    assert (tmp_path / "decrypt-after.pdf").read_bytes() == \
        (tmp_path / "decrypt-fresh.pdf").read_bytes()
    # encrypt seals the file as opened (its salts and keys are new each time).
    for document, out in ((doc, "encrypt-after.pdf"), (fresh(), "encrypt-fresh.pdf")):
        document.encrypt(str(tmp_path / out), "new")
    assert decrypted(tmp_path, tmp_path / "encrypt-after.pdf", "new", "a.pdf") == \
        decrypted(tmp_path, tmp_path / "encrypt-fresh.pdf", "new", "b.pdf")
    # The encrypted document is what save writes from then on.
    doc.save(str(saved))
    assert encrypted(saved) and check(saved, "new") == check(src, password)


@needs_oracles
def test_a_change_then_a_call_that_fails_writes_the_change(tmp_path, corpus):
    src = corpus / SIGNED
    doc = Document(str(src))
    doc.add_annotation(0, "freetext", (50, 50, 250, 80), "Edit marker 7Q")
    for call in UNCHANGING.values():
        call(doc, tmp_path)
    for method in ("save", "decrypt"):
        out = tmp_path / f"{method}.pdf"
        doc.save(str(out)) if method == "save" else doc.decrypt(str(out), "")
        assert out.read_bytes() != src.read_bytes()
        assert check(out) == 1
        assert "Edit marker 7Q" in [a.contents for a in Document(str(out)).get_annotations(0)]
    # The whole file is rewritten: the signature no longer covers it.
    assert not signature_valid(tmp_path / "save.pdf")


@needs_oracles
@pytest.mark.parametrize("user, owner", [("u", None), ("u", "o"), ("", "o"), ("garçon", "Ωmega")])
def test_encrypt_opens_with_user_and_owner_passwords(tmp_path, user, owner):
    fitz = pytest.importorskip("fitz")
    plain = tmp_path / "plain.pdf"
    plain.write_bytes(TWO)
    out = tmp_path / "enc.pdf"
    assert Document(TWO).encrypt(str(out), user, owner_password=owner) is None
    r = qpdf(f"--password={user}", "--json", "--json-key=encrypt", str(out))
    assert r.returncode == 0, r.stderr  # no warning either (a file identifier is written)
    parameters = json.loads(r.stdout)["encrypt"]["parameters"]
    assert {k: parameters[k] for k in ("V", "R", "P", "streammethod", "stringmethod")} == {
        "V": 5, "R": 6, "P": -4, "streammethod": "AESv3", "stringmethod": "AESv3"}
    assert b"/StmF/StdCF/StrF/StdCF" in out.read_bytes()
    for password in {user, owner or user}:
        assert Document(str(out), password).page_count == 2
        assert qpdf(f"--password={password}", "--check", str(out)).returncode == 0
        assert check(out, password) == 2
        assert text(out, password) == text(plain)
        f = fitz.open(str(out))
        assert f.needs_pass == (user != "") and f.authenticate(password)
        assert f.page_count == 2 and "Saved page 1" in f[1].get_text()
    if user:
        with pytest.raises(PermissionError):
            Document(str(out), user + "x")


@needs_oracles
def test_encrypt_changes_the_document_in_place(tmp_path):
    doc = Document(TWO)
    first = tmp_path / "first.pdf"
    doc.encrypt(str(first), "u", None)
    # save now writes the encrypted form, and a second encrypt writes nothing.
    saved = tmp_path / "saved.pdf"
    doc.save(str(saved))
    assert encrypted(saved) and Document(str(saved), "u").page_count == 2
    with pytest.raises(PermissionError):
        Document(str(saved))
    with pytest.raises(RuntimeError) as e:
        doc.encrypt(str(tmp_path / "second.pdf"), "v")
    assert e.value.args == ("encryption failed: PDF document is already encrypted",)
    assert not (tmp_path / "second.pdf").exists()


# (file, password, the password qpdf and the Document open it with): RC4 40 and
# 128 bits, AES-128 with object streams, AES-256, an owner password, a Latin-1
# password at revision 3, and an empty user password, which opens the file
# whatever password decrypt is given.
DECRYPT = [
    ("qpdf/enc-R2,V1,U=view,O=view.pdf", "view", "view"),
    ("qpdf/enc-R3,V2,U=view,O=master.pdf", "master", "master"),
    ("qpdf/c-r4.pdf", "user2", "user2"),
    ("qpdf/enc-XI-R6,V5,U=view,O=master.pdf", "view", "view"),
    ("poppler/Gday garçon - open.pdf", "garçon", "garçon"),
    ("pdfjs/empty_protected.pdf", "any text at all", ""),
]


@needs_oracles
@pytest.mark.parametrize("name, password, opens_with", DECRYPT)
def test_decrypt_matches_qpdf(tmp_path, corpus, name, password, opens_with):
    src = corpus / name
    reference = tmp_path / "ref.pdf"
    assert qpdf(f"--password={opens_with}", "--decrypt", str(src), str(reference)).returncode \
        in (0, 3)
    expected = text(reference)
    pages = check(reference)
    by_function = tmp_path / "function.pdf"
    assert tarnwick.decrypt_pdf(str(src), str(by_function), password) is None
    by_method = tmp_path / "method.pdf"
    Document(str(src), opens_with).decrypt(output_path=str(by_method), password=password)
    for out in (by_function, by_method):
        assert not encrypted(out)
        assert b"/Encrypt" not in out.read_bytes().rsplit(b"trailer", 1)[-1]
        assert check(out) == pages
        assert text(out) == expected
        assert Document(str(out)).page_count == pages


def test_wrong_passwords(tmp_path, corpus):
    src = corpus / "poppler/encrypted-256.pdf"
    doc = Document(str(src), "user-secret")
    expected = ("failed to open with password: invalid password for encrypted PDF",)
    with pytest.raises(ValueError) as e:
        doc.decrypt(str(tmp_path / "out.pdf"), "nope")
    assert e.value.args == expected
    with pytest.raises(ValueError) as e:
        tarnwick.decrypt_pdf(str(src), str(tmp_path / "out.pdf"), "")
    assert e.value.args == expected
    assert not (tmp_path / "out.pdf").exists()
    with pytest.raises(PermissionError) as e:
        Document(str(src), "nope")
    assert e.value.args == ("PDF is encrypted: PasswordProtected",)


def test_os_errors(tmp_path):
    missing = str(tmp_path / "missing.pdf")
    bad_out = str(tmp_path / "no-dir" / "out.pdf")
    src = tmp_path / "in.pdf"
    src.write_bytes(TWO)
    # (call, expected message): the input path prefixes only read failures.
    cases = [
        (lambda: tarnwick.decrypt_pdf(missing, str(tmp_path / "o.pdf"), "x"),
         f"{missing}: {NO_SUCH_DIR}"),
        (lambda: tarnwick.decrypt_pdf(str(src), bad_out, "x"), NO_SUCH_DIR),
        (lambda: Document(TWO).save(bad_out), NO_SUCH_DIR),
        (lambda: Document(TWO).decrypt(bad_out, ""), NO_SUCH_DIR),
        (lambda: Document(TWO).encrypt(bad_out, "u"), NO_SUCH_DIR),
    ]
    for call, message in cases:
        with pytest.raises(OSError) as e:
            call()
        assert e.value.args == (message,)
    # A failed write after encrypt leaves the document encrypted.
    doc = Document(TWO)
    with pytest.raises(OSError):
        doc.encrypt(bad_out, "u")
    with pytest.raises(RuntimeError, match="already encrypted"):
        doc.encrypt(str(tmp_path / "again.pdf"), "u")


@pytest.mark.parametrize("method, arguments, message", [
    ("save", (pathlib.Path("o.pdf"),), "argument 'path': must be str, not PosixPath"),
    ("encrypt", (1, "p"), "argument 'output_path': must be str, not int"),
    ("encrypt", ("o.pdf", b"p"), "argument 'password': must be str, not bytes"),
    ("encrypt", ("o.pdf", "p", 3), "argument 'owner_password': must be str, not int"),
    ("decrypt", ("o.pdf", None), "argument 'password': must be str, not NoneType"),
    (None, ("i.pdf", "o.pdf", 0), "argument 'password': must be str, not int"),
])
def test_argument_types(method, arguments, message):
    call = getattr(Document(TWO), method) if method else tarnwick.decrypt_pdf
    with pytest.raises(TypeError) as e:
        call(*arguments)
    assert e.value.args == (message,)


@needs_oracles
def test_broken_cross_reference_data_is_editable(tmp_path):
    # A startxref that points nowhere: the editable model takes the objects
    # where the reading model's repair finds them.
    head, sep, rest = TWO.rpartition(b"startxref\n")
    broken = head + sep + b"999999" + rest[rest.index(b"\n"):]
    src = tmp_path / "in.pdf"
    src.write_bytes(broken)
    enc, dec = round_trip(tmp_path, broken)
    assert poppler_text(enc, "Secret 1") == text(src)
    assert check_clean(dec) == 2
    assert text(dec) == text(src)


# Files the reading model opens whose cross-reference data the editable model
# cannot read as written: bytes before the header, a startxref past the end of
# the file, a wrong /Length in /Encrypt (the key length V 2 R 3 means).
REPAIRED = ["qpdf/leading-junk.pdf", "pdfjs/issue9252.pdf", "qpdf/bad-encryption-length.pdf"]


@needs_oracles
@pytest.mark.parametrize("name", REPAIRED)
def test_files_the_module_opens_are_editable(tmp_path, corpus, name):
    src = corpus / name
    pages = Document(str(src)).page_count
    enc, dec = round_trip(tmp_path, str(src))
    assert check_clean(dec) == pages == check(src)
    expected = text(src, "" if "encryption" in name else None)
    assert text(dec) == expected
    assert poppler_text(enc, "Secret 1") == expected


def with_length(entry):
    """TWO with every content stream's "/Length 43" replaced by `entry` (same
    width, so that no offset moves)."""
    assert len(entry) == len(b"/Length 43")
    return TWO.replace(b"/Length 43", entry)


@needs_oracles
@pytest.mark.parametrize("entry", [b" " * 10, b"/Length 9 ", b"/Length 99", b"/Length -1"],
                         ids=["missing", "too short", "too long", "negative"])
def test_streams_with_a_wrong_length_keep_their_data(tmp_path, entry):
    # The data runs to "endstream", and the saved stream carries its true /Length.
    plain = tmp_path / "plain.pdf"
    plain.write_bytes(TWO)
    enc, dec = round_trip(tmp_path, with_length(entry))
    assert poppler_text(enc, "Secret 1") == text(plain)
    assert check_clean(dec) == 2
    assert text(dec) == text(plain)
    assert dec.read_bytes().count(b"/Length 43>>stream") == 2


@pytest.mark.parametrize("name, opened_with", [
    # Opened with the user password: the editable document is loaded with it.
    ("qpdf/enc-R3,V2,U=view,O=master.pdf", "view"),
    ("qpdf/enc-XI-R6,V5,U=view,O=master.pdf", "master"),
    # The empty user password opens both models without a password.
    ("pdfjs/empty_protected.pdf", None),
    ("poppler/Gday garçon - open.pdf", "garçon"),
])
def test_encrypting_an_encrypted_file_uses_the_opening_password(tmp_path, corpus, name,
                                                                opened_with):
    doc = Document(str(corpus / name), opened_with)
    out = tmp_path / "re.pdf"
    doc.encrypt(str(out), "new")
    again = Document(str(out), "new")
    assert again.page_count == doc.page_count
    assert again[0].extract_text() == doc[0].extract_text()


MARKER = "Edit marker 7Q"
# Each editing call, and what its edit looks like when the written file is reopened.
EDITS = {
    "redact_text": (lambda doc: doc.redact_text("F page 1").matches_found == 1,
                    lambda doc: "F page 1" not in doc.extract_text(0)),
    "set_form_field": (lambda doc: doc.set_form_field("name", MARKER),
                       lambda doc: [f.value for f in doc.get_form_fields()
                                    if f.name == "name"] == [MARKER]),
    "add_annotation": (lambda doc: doc.add_annotation(0, "freetext", (50, 50, 250, 80), MARKER)
                       is None,
                       lambda doc: MARKER in [a.contents for a in doc.get_annotations(0)]),
}


def write_with(doc, method, out, password):
    """Writes `doc` to `out` with `method`; gives the password `out` opens with."""
    if method == "save":
        doc.save(str(out))
        return password
    if method == "decrypt":
        doc.decrypt(str(out), password or "any")
        return None
    doc.encrypt(str(out), "new")
    if method == "encrypt":
        return "new"
    # Once encrypt() has sealed the edited document, decrypt still writes its edits.
    doc.decrypt(str(out), password or "any")
    return None


@needs_oracles
@pytest.mark.parametrize("method", ["save", "encrypt", "decrypt", "encrypt, then decrypt"])
@pytest.mark.parametrize("edit", EDITS)
@pytest.mark.parametrize("password", [None, "u"], ids=["plain", "aes256"])
def test_every_writing_method_writes_the_edits(tmp_path, method, edit, password):
    src = tmp_path / "src.pdf"
    src.write_bytes(form_pdf("F", "Helvetica"))
    if password:
        plain = tmp_path / "plain.pdf"
        plain.write_bytes(src.read_bytes())
        assert qpdf("--encrypt", password, "o", "256", "--", str(plain), str(src)).returncode \
            in (0, 3)
    make, holds = EDITS[edit]
    doc = Document(str(src), password)
    assert make(doc)
    out = tmp_path / "out.pdf"
    if password and "decrypt" in method:
        # The password is still checked against the file as opened.
        with pytest.raises(ValueError, match="^failed to open with password: invalid password"):
            doc.decrypt(str(out), "wrong")
        assert not out.exists()
    opens_with = write_with(doc, method, out, password)
    assert encrypted(out) == (opens_with is not None)
    assert holds(Document(str(out), opens_with))
    # The Document itself still saves as before.
    again = tmp_path / "again.pdf"
    doc.save(str(again))
    assert holds(Document(str(again), "new" if "encrypt" in method else password))
