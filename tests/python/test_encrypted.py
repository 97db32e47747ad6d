import pytest

from tarnwick import Document, open_pdf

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
