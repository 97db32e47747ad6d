import shutil
import subprocess

import pytest

import tarnwick
from tarnwick import Document, open_pdf
from pdfgen import make_pdf

needs_oracles = pytest.mark.skipif(
    not (shutil.which("qpdf") and shutil.which("pdftotext")), reason="qpdf or pdftotext missing")

# (file, password or None, opens)
CASES = [
    ("qpdf/enc-R3,V2,U=view,O=master.pdf", None, False),
    ("qpdf/enc-R3,V2,U=view,O=master.pdf", "wrong", False),
    ("qpdf/enc-R3,V2,U=view,O=master.pdf", "view", True),
    ("qpdf/enc-R3,V2,U=view,O=master.pdf", "master", True),
    ("qpdf/enc-R3,V2,O=master.pdf", None, True),
    ("poppler/encrypted-256.pdf", None, False),
    ("poppler/encrypted-256.pdf", "owner-secret", True),
    ("poppler/encrypted-256.pdf", "user-secret", True),
    ("qpdf/enc-XI-R6,V5,U=view,O=master.pdf", "", False),
    ("qpdf/enc-XI-R6,V5,U=view,O=master.pdf", "view", True),
    ("qpdf/enc-XI-R6,V5,U=view,O=master.pdf", "master", True),
    # Revision 3 with a Latin-1 password: its PDFDocEncoding bytes open the file.
    ("poppler/Gday garçon - open.pdf", "garçon", True),
    ("poppler/Gday garçon - open.pdf", "garcon", False),
    ("poppler/Gday garçon - owner.pdf", "garçon", True),
]


@pytest.mark.parametrize("name, password, opens", CASES)
def test_passwords(corpus, name, password, opens):
    path = corpus / name
    if not opens:
        with pytest.raises(PermissionError) as e:
            Document(str(path), password=password)
        assert e.value.args[0].startswith("PDF is encrypted: ")
        assert not isinstance(e.value, ValueError)
        return
    doc = open_pdf(str(path), password)
    assert doc.page_count >= 1
    assert Document(path.read_bytes(), password).page_count == doc.page_count
    assert isinstance(doc[0].extract_text(), str)


def test_wrong_password_names_the_failure(corpus):
    with pytest.raises(PermissionError) as e:
        Document(str(corpus / "poppler/encrypted-256.pdf"), "nope")
    assert e.value.args == ("PDF is encrypted: PasswordProtected",)


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, timeout=60)


def pdftotext(path, password=None):
    pw = ["-upw", password] if password is not None else []
    r = run("pdftotext", "-q", *pw, str(path), "-")
    assert r.returncode == 0, r.stderr
    return r.stdout


@needs_oracles
@pytest.mark.parametrize("name", ["pdfjs/tracemonkey.pdf", "pdf20/Simple PDF 2.0 file.pdf",
                                  "qpdf/c-r4.pdf"])
def test_encrypted_copies_open_in_poppler(tmp_path, corpus, name):
    # The /Encrypt dictionary carries /Length 256, without which poppler
    # derives a 40-bit key and reads nothing.
    src = corpus / name
    password = "user2" if name == "qpdf/c-r4.pdf" else None
    out = tmp_path / "enc.pdf"
    Document(str(src), password).encrypt(str(out), "Secret 1", "Owner 1")
    assert b"/Length 256" in out.read_bytes()
    assert pdftotext(out, "Secret 1") == pdftotext(src, password)
    r = run("pdftotext", "-q", "-opw", "Owner 1", str(out), "-")
    assert r.returncode == 0 and r.stdout == pdftotext(src, password)


# (password, whether SASLprep leaves it unchanged): ASCII, Latin-1, a letter
# outside PDFDocEncoding, a fullwidth letter and a character unassigned in
# Unicode 3.2, a ligature NFKC makes 18 characters long, a soft hyphen mapped
# to nothing, and 127 bytes (the longest password revision 6 hashes whole).
PASSWORDS = [
    ("plain ascii", True),
    ("garçon", True),
    ("Ωmega", True),
    ("Ａ😀", False),
    ("ﷺﷺ", False),
    ("I\u00adX", False),
    ("é" * 63 + "x", True),
]


@needs_oracles
@pytest.mark.parametrize("revision", [4, 6])
@pytest.mark.parametrize("password, unchanged", PASSWORDS)
def test_one_password_preparation(tmp_path, password, unchanged, revision):
    # Both document models prepare a password alike: what one writes, the
    # other opens. `encrypt` writes revision 6 only; revision 4 copies come
    # from qpdf, which writes PDFDocEncoding bytes where it can and UTF-8
    # bytes otherwise, as the common preparation does.
    plain = tmp_path / "plain.pdf"
    plain.write_bytes(make_pdf([{"text": [(72, 700, 12, "Kept text")]}]))
    out = tmp_path / "enc.pdf"
    if revision == 6:
        Document(str(plain)).encrypt(str(out), password)
    else:
        r = run("qpdf", "--encrypt", password, password, "128", "--use-aes=y", "--", str(plain),
                str(out))
        assert r.returncode in (0, 3), r.stderr
    assert Document(str(out), password).page_count == 1
    dec = tmp_path / "dec.pdf"
    tarnwick.decrypt_pdf(str(out), str(dec), password)
    assert pdftotext(dec) == pdftotext(plain)
    # qpdf prepares no password: it opens revision 6 copies only when SASLprep
    # leaves the password as it is.
    if revision == 4 or unchanged:
        assert run("qpdf", f"--password={password}", "--check", str(out)).returncode == 0
