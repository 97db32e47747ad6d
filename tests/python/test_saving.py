"""Saving, encryption and decryption, checked against qpdf, poppler's
pdftotext and PyMuPDF as independent readers."""
import json
import pathlib
import shutil
import subprocess
import tempfile

import pytest

import tarnwick
from tarnwick import Document
from pdfgen import make_pdf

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
    """pdftotext's text; an encrypted file goes through `qpdf --decrypt` first
    (poppler wants a /Length in an AES-256 /Encrypt dictionary, which is
    optional there and which the files written here leave out)."""
    with tempfile.TemporaryDirectory() as tmp:
        if password is not None:
            plain = pathlib.Path(tmp) / "plain.pdf"
            assert qpdf(f"--password={password}", "--decrypt", str(path), str(plain)).returncode \
                in (0, 3)
            path = plain
        r = subprocess.run(["pdftotext", "-q", str(path), "-"], capture_output=True, timeout=60)
    return r.stdout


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


@needs_oracles
@pytest.mark.parametrize("name", [None, "pdfjs/tracemonkey.pdf", "qpdf/c-r4.pdf"])
def test_save_after_the_editable_load_rewrites_the_file(tmp_path, corpus, name):
    # A password SASLprep refuses fails after the editable document is built,
    # so the following save writes the re-serialised (plain) document.
    src = tmp_path / "in.pdf"
    src.write_bytes(TWO if name is None else (corpus / name).read_bytes())
    password = "user2" if name == "qpdf/c-r4.pdf" else None
    doc = Document(str(src), password)
    with pytest.raises(RuntimeError) as e:
        doc.encrypt(str(tmp_path / "never.pdf"), "bell\x07")
    assert e.value.args[0].startswith("encryption setup failed: ")
    assert not (tmp_path / "never.pdf").exists()
    out = tmp_path / "out.pdf"
    doc.save(str(out))
    assert out.read_bytes() != src.read_bytes() and not encrypted(out)
    assert check(out) == check(src, password) == doc.page_count
    assert text(out) == text(src, password)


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


def test_failed_editable_load_then_retry(tmp_path):
    # A startxref that points nowhere: the reading model repairs it by
    # scanning, the editable model refuses the file.
    head, sep, rest = TWO.rpartition(b"startxref\n")
    broken = head + sep + b"999999" + rest[rest.index(b"\n"):]
    doc = Document(broken)
    assert doc.page_count == 2
    for _ in range(2):  # each editing call tries the load again
        with pytest.raises(RuntimeError) as e:
            doc.encrypt(str(tmp_path / "enc.pdf"), "u")
        assert e.value.args[0].startswith("failed to load PDF for mutation: ")
        # The slot stays empty and its lock free: save copies the bytes as opened.
        doc.save(str(tmp_path / "out.pdf"))
        assert (tmp_path / "out.pdf").read_bytes() == broken
    assert not (tmp_path / "enc.pdf").exists()
    # The same document with its cross-reference data intact loads and encrypts.
    Document(TWO).encrypt(str(tmp_path / "enc.pdf"), "u")
    assert Document(str(tmp_path / "enc.pdf"), "u").page_count == 2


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
