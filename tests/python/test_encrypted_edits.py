"""Saving an edited encrypted document keeps the security it was opened with:
the same handler, revision, permissions and passwords, with the edit inside.
Checked with qpdf, PyMuPDF and poppler over the corpus's encrypted files of
every revision, and over encrypted copies of a small form made by qpdf."""
import base64
import json
import re
import shutil
import subprocess

import pytest

import tarnwick
import mupdf_oracle
from pdfgen import form_pdf, write_pdf

needs_oracles = pytest.mark.skipif(
    not (shutil.which("qpdf") and shutil.which("pdftotext")), reason="qpdf or pdftotext missing")

MARKER = "Edit marker 7Q"


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, timeout=120)


def qpdf(path, password, *args):
    pw = [f"--password={password}"] if password is not None else []
    return run("qpdf", *pw, *args, str(path))


def writing_calls(src, term, rect=(200, 340, 300, 360)):
    """Every writing call on `src`, each writing to the path it is given: an edit
    and save, a merge, an encryption (user password "n") and a decryption."""
    def edit(change):
        def call(out):
            doc = tarnwick.Document(str(src))
            change(doc)
            doc.save(str(out))
        return call
    return {
        "annotation": edit(lambda d: d.add_annotation(0, "highlight", rect)),
        "field": edit(lambda d: d.set_form_field("address.city", MARKER)),
        "redaction": edit(lambda d: d.redact_text(term)),
        "merge": lambda out: tarnwick.merge_pdfs([str(src)], str(out)),
        "encrypt": lambda out: tarnwick.Document(str(src)).encrypt(str(out), "n"),
        "decrypt": lambda out: tarnwick.decrypt_pdf(str(src), str(out), ""),
    }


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
    # An RC4 key of 7 bits: the reading model refuses the file, while the
    # editable model, which tries the 128 bits such files mostly mean, would
    # save it under an encryption that model never opens.
    plain, src = tmp_path / "plain.pdf", tmp_path / "src.pdf"
    plain.write_bytes(form_pdf("F", "Helvetica"))
    r = run("qpdf", "--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--",
            str(plain), str(src))
    assert r.returncode in (0, 3), r.stderr
    data = src.read_bytes()
    assert data.count(b"/Length 128") == 1
    src.write_bytes(data.replace(b"/Length 128", b"/Length 7  "))
    with pytest.raises(PermissionError):
        tarnwick.Document(str(src), "u")
    assert_decrypt_refused(tmp_path, src, r"\d+")


def damage_content(data, damage):
    """`data` with a page's AES-encrypted content damaged: a byte slipped in
    after its data (no whole number of blocks), or its last cipher block
    changed (its padding no longer well formed)."""
    number = int(re.search(rb"/Contents (\d+) 0 R", data).group(1))
    start = data.index(b"stream\n", data.index(b"\n%d 0 obj" % number)) + 7
    end = data.index(b"endstream", start)
    if damage == "partial block":
        return data[:end - 1] + b"Z" + data[end - 1:]
    at = start + int(re.search(rb"/Length (\d+)", data[data.rindex(b"obj", 0, start):]).group(1)) - 8
    return data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]


@needs_oracles
@pytest.mark.parametrize("damage", ["partial block", "damaged block"])
def test_stream_that_does_not_decrypt_is_written_as_the_reader_shows_it(tmp_path, damage):
    # The reader decrypts the whole blocks and leaves a malformed padding in
    # place; every writing call writes the page as it shows it, where the
    # editable load refused the file.
    src, data = encrypted_form(tmp_path, "u", "--object-streams=disable")
    src.write_bytes(damage_content(data, damage))
    doc = tarnwick.Document(str(src), "u")
    texts = [doc.extract_text(i) for i in range(doc.page_count)]
    if damage == "partial block":
        assert all(f"F page {i + 1}" in text for i, text in enumerate(texts))
    plain, edited = tmp_path / "plain.pdf", tmp_path / "edited.pdf"
    tarnwick.decrypt_pdf(str(src), str(plain), "u")
    doc.add_annotation(1, "highlight", (200, 340, 300, 360), MARKER)
    doc.save(str(edited))
    shown = run("pdftotext", "-q", "-upw", "u", str(src), "-").stdout
    for out, password in ((plain, None), (edited, "u")):
        again = tarnwick.Document(str(out), password)
        assert [again.extract_text(i) for i in range(again.page_count)] == texts
        pw = ["-upw", password] if password else []
        assert run("pdftotext", "-q", *pw, str(out), "-").stdout == shown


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


# (pikepdf's encryption arguments): RC4, AES-128 and AES-256.
SIGNED_ENCRYPTIONS = [dict(R=3, aes=False, metadata=False), dict(R=4, aes=True),
                      dict(R=6, aes=True)]
# Binary, no whole number of AES blocks, and with bytes a literal must escape.
SIGNATURE = bytes(range(200, 237)) + b")\\(\r\n"


def signed_form(tmp_path, encryption):
    """The small form with a signature field, encrypted by pikepdf (owner
    password "o", no user password), which stores the /Contents of a /Type
    /Sig dictionary in clear."""
    pikepdf = pytest.importorskip("pikepdf")
    from pikepdf import Array, Dictionary, Name, String
    plain, src = tmp_path / "plain.pdf", tmp_path / "signed.pdf"
    plain.write_bytes(form_pdf("F", "Helvetica"))
    with pikepdf.open(plain) as pdf:
        page = pdf.pages[0].obj
        value = pdf.make_indirect(Dictionary(
            Type=Name.Sig, Filter=Name("/Adobe.PPKLite"), ByteRange=Array([0, 0, 0, 0]),
            Contents=String(SIGNATURE), Name=String("Signer")))
        field = pdf.make_indirect(Dictionary(
            FT=Name.Sig, T=String("signature"), V=value, Type=Name.Annot, Subtype=Name.Widget,
            Rect=Array([0, 0, 0, 0]), P=page))
        pdf.Root.AcroForm.Fields.append(field)
        page.Annots.append(field)
        pdf.save(src, encryption=pikepdf.Encryption(owner="o", user="", **encryption),
                 object_stream_mode=pikepdf.ObjectStreamMode.disable)
    assert SIGNATURE.hex().encode() in src.read_bytes().lower()
    return src


def signature_contents(path, password=""):
    """The /Contents of every signature dictionary, as pikepdf reads them."""
    pikepdf = pytest.importorskip("pikepdf")
    with pikepdf.open(path, password=password) as pdf:
        return [bytes(o.Contents) for o in pdf.objects
                if isinstance(o, pikepdf.Dictionary) and o.get("/Type") == "/Sig"]


def write_signed(doc, src, out, call):
    if call == "annotation":
        doc.add_annotation(0, "highlight", (200, 340, 300, 360), MARKER)
    elif call == "field":
        assert doc.set_form_field("address.city", MARKER)
    elif call == "redaction":
        assert doc.redact_text("page 1").matches_found == 1
    elif call == "merge":
        return tarnwick.merge_pdfs([str(src)], str(out))
    elif call == "encrypt":
        return doc.encrypt(str(out), "n")
    elif call == "decrypt":
        return tarnwick.decrypt_pdf(str(src), str(out), "")
    doc.save(str(out))


@pytest.mark.parametrize("encryption", SIGNED_ENCRYPTIONS, ids=["rc4", "aes128", "aes256"])
def test_signature_contents_survive_every_writing_call(tmp_path, encryption):
    # A signature's /Contents is stored in clear: decrypting it on load turned
    # it into noise (RC4) or refused the file (AES padding), and encrypting
    # it on save hid it from every other reader.
    src = signed_form(tmp_path, encryption)
    assert signature_contents(src) == [SIGNATURE]
    for call in ("annotation", "field", "redaction", "merge", "encrypt", "decrypt"):
        out = tmp_path / f"{call}.pdf"
        write_signed(tarnwick.Document(str(src)), src, out, call)
        assert signature_contents(out, "n" if call == "encrypt" else "") == [SIGNATURE], call


XMP = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
       b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description '
       b'rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" pdfaid:part="1" '
       b'pdfaid:conformance="B"/></rdf:RDF></x:xmpmeta><?xpacket end="w"?>')


def damage_header(data, number, damage, listed):
    """`data` with the header of object `number` damaged, no offset moved:
    headed "0 0 obj", headed as the `listed` number (zero-padded to the same
    width), or its "obj" keyword broken."""
    old = b"\n%d 0 obj" % number
    assert data.count(old) == 1
    new = {"headed 0": b"\n%0*d 0 obj" % (len(str(number)), 0),
           "headed as the content": b"\n%0*d 0 obj" % (len(str(number)), listed),
           "obj keyword broken": b"\n%d 0 ojb" % number}[damage]
    return data.replace(old, new)


def xmp_of(path, password=""):
    """The bytes of the catalog's /Metadata stream, as pikepdf reads them."""
    pikepdf = pytest.importorskip("pikepdf")
    with pikepdf.open(path, password=password) as pdf:
        return pdf.Root.Metadata.read_bytes() if "/Metadata" in pdf.Root else None


# (damaged object, damage): the catalog, the XMP metadata stream, a font and
# an outline item, each headed "0 0 obj", headed as another listed number
# (the page's content) or with a broken "obj" keyword, while the table lists
# it at its place.
DAMAGED_HEADERS = [("catalog", "headed 0"), ("font", "headed as the content")] + [
    (target, damage) for target in ("metadata", "font", "outline item")
    for damage in ("headed 0", "headed as the content", "obj keyword broken")
    if (target, damage) != ("font", "headed as the content")]


@needs_oracles
@pytest.mark.parametrize("encrypted", [False, True], ids=["plain", "aes256"])
@pytest.mark.parametrize("target, damage", DAMAGED_HEADERS,
                         ids=[f"{t} {d}" for t, d in DAMAGED_HEADERS])
def test_damaged_header_is_written_as_the_reader_reads_it(tmp_path, target, damage, encrypted):
    # The table's own entry stands: a header naming another listed number
    # never replaces that number's object, and a catalog headed "0 0 obj"
    # that the reader reads is kept, not replaced by a fresh one. A font, an
    # XMP stream or an outline item that the reader, like its peers, does not
    # read through a damaged header is written as read: the rest stays whole.
    pikepdf = pytest.importorskip("pikepdf")
    plain = tmp_path / "plain.pdf"
    plain.write_bytes(form_pdf("F", "Helvetica", outline=True))
    with pikepdf.open(plain, allow_overwriting_input=True) as pdf:
        pdf.Root.Metadata = pdf.make_stream(XMP, Type=pikepdf.Name.Metadata,
                                            Subtype=pikepdf.Name.XML)
        pdf.save(plain)
    src = tmp_path / "src.pdf"
    args = ["--encrypt", "", "o", "256", "--"] if encrypted else []
    r = run("qpdf", *args, "--object-streams=disable", str(plain), str(src))
    assert r.returncode in (0, 3), r.stderr
    data = src.read_bytes()
    pattern = {"catalog": rb"/Root (\d+) 0 R", "metadata": rb"/Metadata (\d+) 0 R",
               "font": rb"/F1 (\d+) 0 R", "outline item": rb"/First (\d+) 0 R"}[target]
    content = int(re.search(rb"/Contents (\d+) 0 R", data).group(1))
    src.write_bytes(damage_header(data, int(re.search(pattern, data).group(1)), damage,
                                  content))

    def shown(path, password=None):
        doc = tarnwick.Document(str(path), password)
        return ({f.name: f.value for f in doc.get_form_fields()},
                [b.title for b in doc.bookmarks],
                [" ".join(doc.extract_text(i).split()) for i in range(doc.page_count)])

    def peers(path, password=""):
        """The pages pdftotext shows text on, and whether pikepdf reads an XMP
        packet naming the PDF/A part (None where it cannot open the file)."""
        pw = ["-upw", password] if password else []
        text = run("pdftotext", "-q", *pw, str(path), "-").stdout.decode()
        pages = [n for n in (1, 2) if f"F page {n}" in text]
        try:
            packet = xmp_of(path, password)
        except pikepdf.PdfError:
            return pages, None
        return pages, bool(packet and re.search(rb'pdfaid:part(="|>)1', packet))
    before, seen = shown(src), peers(src)
    assert "address.city" in before[0] and before[2] == ["F name F page 1", "F page 2"]
    # pikepdf reads the XMP, but not through a damaged header, and opens no
    # file whose catalog is headed 0.
    assert seen[1] == {"metadata": False, "catalog": None}.get(target, True)

    calls = writing_calls(src, "page 1")
    for call, write in calls.items():
        out = tmp_path / f"{call}.pdf"
        write(out)
        password = "n" if call == "encrypt" else None
        fields, bookmarks, texts = shown(out, password)
        filled = {"address.city": MARKER} if call == "field" else {}
        assert (fields, bookmarks) == ({**before[0], **filled}, before[1]), call
        if call == "redaction":
            # Without its font the redaction takes the whole string holding the term.
            assert texts[0] in ("F name F", "F name") and texts[1:] == before[2][1:], call
        else:
            assert texts == before[2], call
        # pdftotext shows what it showed of the input, and more where the
        # output has a catalog it finds.
        pages, identified = peers(out, password or "")
        assert set(pages) >= {n for n in seen[0] if not (call == "redaction" and n == 1)}, call
        assert identified == seen[1] or seen[1] is None, call


def spell_crypt_filter(data, entry, spelling):
    """`data`, a V4 file qpdf sealed with RC4 under /StdCF, with its /StmF or
    /StrF `entry` spelled otherwise, no offset moved: absent, the empty name,
    Identity, a name /CF lacks, or a filter of a method no reader knows."""
    def same(body, old, new):
        assert body.count(old) == 1, old
        return body.replace(old, new + b" " * (len(old) - len(new)))
    if spelling == "AESV0":
        data = same(data, b"/AuthEvent /DocOpen /CFM /V2 /Length 16 >>",
                    b"/CFM /V2 >> /Odd << /CFM /AESV0 >>")
    name = {"absent": b"", "empty": b"/", "Identity": b"/Identity", "undefined": b"/Other",
            "AESV0": b"/Odd"}[spelling]
    return same(data, b"/%s /StdCF" % entry.encode(), b"/%s %s" % (entry.encode(), name)
                if name else b"")


CRYPT_FILTER_SPELLINGS = [(entry, spelling) for entry in ("StmF", "StrF")
                          for spelling in ("absent", "empty", "Identity", "undefined", "AESV0")]


@needs_oracles
@pytest.mark.parametrize("entry, spelling", CRYPT_FILTER_SPELLINGS,
                         ids=[f"{e} {s}" for e, s in CRYPT_FILTER_SPELLINGS])
def test_crypt_filter_names_are_written_as_the_reader_reads_them(tmp_path, entry, spelling):
    # A name /CF does not define, the empty one included, stores its data as
    # is for both models, and so does a missing /StmF or /StrF (the format's
    # default, Identity): what our reader shows sealed (blank pages, strings
    # as noise) stays so through every writing call, never unsealed by the
    # save's RC4.
    plain, sealed, src = tmp_path / "plain.pdf", tmp_path / "sealed.pdf", tmp_path / "src.pdf"
    plain.write_bytes(form_pdf("F", "Helvetica"))
    r = run("qpdf", "--allow-weak-crypto", "--object-streams=disable", "--encrypt", "", "o",
            "128", "--use-aes=n", "--force-V4", "--", str(plain), str(sealed))
    assert r.returncode in (0, 3), r.stderr
    src.write_bytes(spell_crypt_filter(sealed.read_bytes(), entry, spelling))

    def shown(path, password=None):
        doc = tarnwick.Document(str(path), password)
        return ([doc.extract_text(i) for i in range(doc.page_count)],
                {f.name: f.value for f in doc.get_form_fields() if f.name != "address.city"},
                [a.contents for i in range(doc.page_count) for a in doc.get_annotations(i)
                 if a.annot_type != "Highlight"])

    calls = writing_calls(src, "4711")
    before = shown(src)
    # Sealed: the pages read blank, or the field names and values as noise.
    assert ("address.city" in [f.name for f in tarnwick.Document(str(src)).get_form_fields()]
            ) == (entry == "StmF")
    assert (before[0] == ["", ""]) == (entry == "StmF")
    pages = [f"F page {n}" in "".join(before[0]) for n in (1, 2)]
    text = run("pdftotext", "-q", str(src), "-").stdout
    for call, write in calls.items():
        out = tmp_path / f"{call}.pdf"
        try:
            write(out)
        except (RuntimeError, PermissionError) as e:
            # Refused clearly, nothing written: redaction cannot read the
            # sealed content.
            assert call == "redaction" and entry == "StmF", (call, e)
            assert not out.exists(), call
            continue
        password = "n" if call == "encrypt" else None
        assert shown(out, password) == before, call
        # pdftotext cannot decrypt the input, nor a file saved with its
        # security; a file written plain or under new security it reads as
        # we do.
        pw = ["-upw", password] if password else []
        got = run("pdftotext", "-q", *pw, str(out), "-").stdout
        if call in ("annotation", "field", "redaction"):
            assert got == text, call
        else:
            assert [f"F page {n}".encode() in got for n in (1, 2)] == pages, call


# Values no 64-bit integer holds, reals past a float's range, references
# whose numbers no object identifier holds and octal escapes past \377: (as
# written, as qpdf reads the output, as json gives it).
WIDE_NUMBERS = [(b"99999999999999999999", None), (b"1" + b"0" * 45, None),
                (b"-9223372036854775809", None), (b"9" * 401, None),
                (b"[1 18446744073709551617 2]", [1, None, 2]),
                (b"1" * 40 + b".5", "huge"), (b"-" + b"9" * 401 + b".0", "-huge"),
                (b"18446744073709551620 0 R", None), (b"4 18446744073709551616 R", None),
                (b"[2147483648 0 R 4294967296 0 R 5]", [None, None, 5])]
# Written in clear, so a row of the plain file only.
ESCAPE = (b"(a\\400b\\777)", "b:610062ff")


@needs_oracles
@pytest.mark.parametrize("encrypted", [False, True], ids=["plain", "aes256"])
def test_numbers_past_their_range_are_written_as_null(tmp_path, encrypted):
    # In the catalog every writing call writes: an integer no 64-bit integer
    # holds is null for both models, as for qpdf and pikepdf, never a value
    # wrapped modulo 2^64, and so is a reference to a number no identifier
    # holds; a real too large for a float keeps its magnitude; an octal
    # escape drops its high-order overflow (\400 is a NUL byte), as qpdf
    # reads it.
    pikepdf = pytest.importorskip("pikepdf")
    plain, src = tmp_path / "plain.pdf", tmp_path / "src.pdf"
    plain.write_bytes(form_pdf("F", "Helvetica"))
    rows = WIDE_NUMBERS + ([] if encrypted else [ESCAPE])
    slot = b"/" + b"N" * 1500
    with pikepdf.open(plain) as pdf:
        pdf.Root.Wide = pikepdf.Name(slot.decode())
        pdf.save(src, object_stream_mode=pikepdf.ObjectStreamMode.disable,
                 encryption=pikepdf.Encryption(owner="o", user="") if encrypted else False)
    values = b"<<" + b"".join(b" /K%d %s" % (i, t) for i, (t, _) in enumerate(rows))
    values += b">>"
    data = src.read_bytes()
    assert data.count(slot) == 1 and len(values) <= len(slot)
    src.write_bytes(data.replace(slot, values + b" " * (len(slot) - len(values))))

    calls = writing_calls(src, "page 1", (0, 0, 9, 9))
    for call, write in calls.items():
        out = tmp_path / f"{call}.pdf"
        write(out)
        r = qpdf(out, "n" if call == "encrypt" else None, "--json=2", "--json-key=qpdf")
        objects = json.loads(r.stdout)["qpdf"][1]
        root = objects[f"obj:{objects['trailer']['value']['/Root']}"]["value"]
        wide = root["/Wide"]
        if isinstance(wide, str):  # an indirect dictionary
            wide = objects[f"obj:{wide}"]["value"]
        for i, (_, want) in enumerate(rows):
            got = wide.get(f"/K{i}")  # qpdf leaves a null value out
            if want in ("huge", "-huge"):
                assert abs(got) > 3e38 and (got < 0) == (want == "-huge"), (call, i, got)
            else:
                assert got == want, (call, i, got)
                if want is None:  # written so, the key kept
                    assert b"/K%d null" % i in out.read_bytes(), (call, i)


TERM = "4711"


def xmp_document():
    """One page of text, a text field `address.city` on it and an XMP packet
    naming PDF/A-1B, unencrypted."""
    text = f"BT /F1 12 Tf 72 700 Td (Page text {TERM}) Tj ET"
    return write_pdf([
        "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R /AcroForm << /Fields [7 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> /Annots [8 0 R] >>",
        f"<< /Length {len(text)} >>\nstream\n{text}\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n%s\nendstream" % (len(XMP), XMP),
        "<< /T (address) /Kids [8 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /P 3 0 R /Parent 7 0 R /FT /Tx /T (city) /V (Old city)"
        " /DA (/F1 12 Tf 0 g) /Rect [72 600 272 620] >>"])


# qpdf's encryption of that document, no user password: RC4 40 and 128 bits,
# AES-128 (with metadata in clear too) and AES-256.
SEALS = {"R2": ["40"], "R3": ["128", "--use-aes=n"], "R4": ["128", "--use-aes=y"],
         "R4 clear metadata": ["128", "--use-aes=y", "--cleartext-metadata"], "R6": ["256"]}


class Sealed:
    """A file qpdf sealed, as its objects (numbered from 1) and trailer, to be
    written again with its encryption dictionary spelled otherwise."""

    def __init__(self, tmp_path, seal):
        plain, self.path = tmp_path / "plain.pdf", tmp_path / "sealed.pdf"
        plain.write_bytes(xmp_document())
        r = run("qpdf", "--allow-weak-crypto", "--object-streams=disable", "--encrypt", "", "o",
                *SEALS[seal], "--", str(plain), str(self.path))
        assert r.returncode in (0, 3), r.stderr
        data = self.path.read_bytes()
        table = data.rindex(b"\nxref\n") + 1
        offsets = [int(o) for o in re.findall(rb"(\d{10}) 00000 n", data[table:])] + [table]
        self.objs = []
        for start, end in zip(offsets, offsets[1:]):
            body = data[start:end]
            self.objs.append(body[body.index(b"obj\n") + 4:body.rindex(b"endobj")].rstrip(b"\n"))
        trailer = data[data.index(b"trailer", table):]
        self.encrypt = int(re.search(rb"/Encrypt (\d+) 0 R", trailer).group(1))
        self.id = re.search(rb"/ID \[[^\]]*\]", trailer).group(0)

    def entry(self, key):
        """The value of `key` in the encryption dictionary, as qpdf wrote it."""
        body = self.objs[self.encrypt - 1]
        if key == b"CF":
            return re.search(rb"/CF (<< /StdCF << [^>]* >> >>)", body).group(1)
        return re.search(rb"/%s ([^ /<>]+|/\w+|<[0-9a-f]*>)" % key, body).group(1)

    def respell(self, old, new):
        body = self.objs[self.encrypt - 1]
        assert body.count(old) == 1, old
        self.objs[self.encrypt - 1] = body.replace(old, new)

    def add(self, entry):
        body = self.objs[self.encrypt - 1]
        self.objs[self.encrypt - 1] = body[:body.rindex(b">>")] + entry + b" >>"

    def by_reference(self, key):
        """`key`'s value moved into an object of its own."""
        value = self.entry(key)
        self.objs.append(value)
        self.respell(b"/%s %s" % (key, value), b"/%s %d 0 R" % (key, len(self.objs)))

    def clear_streams(self):
        """Every stream's data as qpdf decrypts it: stored in clear."""
        for number, body in enumerate(self.objs, 1):
            if b"\nstream\n" not in body:
                continue
            data = run("qpdf", "--password=", f"--show-object={number}", "--raw-stream-data",
                       str(self.path)).stdout
            head = re.sub(rb"/Length \d+", b"/Length %d" % len(data), body[:body.index(b"stream\n")])
            self.objs[number - 1] = head + b"stream\n" + data + b"\nendstream"

    def write(self, path):
        path.write_bytes(write_pdf(self.objs, 1, f" /Encrypt {self.encrypt} 0 R {self.id.decode()}"))
        return path


# (seal, spelling, how the dictionary is spelled, whether our reader opens it)
ENCRYPT_SPELLINGS = [
    ("R2", "as written", lambda s: None, True),
    ("R3", "as written", lambda s: None, True),
    ("R4", "as written", lambda s: None, True),
    ("R6", "as written", lambda s: None, True),
    ("R4", "EncryptMetadata true", lambda s: s.add(b"/EncryptMetadata true"), True),
    # Below revision 4 the entry means nothing: the metadata is sealed as the rest.
    ("R3", "EncryptMetadata false", lambda s: s.add(b"/EncryptMetadata false"), True),
    ("R4 clear metadata", "EncryptMetadata false", lambda s: None, True),
    ("R4", "EncryptMetadata null", lambda s: s.add(b"/EncryptMetadata null"), True),
    ("R4", "EncryptMetadata a name", lambda s: s.add(b"/EncryptMetadata /false"), True),
    ("R6", "EncryptMetadata an integer", lambda s: s.add(b"/EncryptMetadata 0"), True),
    ("R4 clear metadata", "EncryptMetadata by reference",
     lambda s: s.by_reference(b"EncryptMetadata"), True),
    ("R4", "StmF by reference", lambda s: s.by_reference(b"StmF"), True),
    ("R4", "StrF by reference", lambda s: s.by_reference(b"StrF"), True),
    ("R3", "V by reference", lambda s: s.by_reference(b"V"), True),
    ("R3", "R by reference", lambda s: s.by_reference(b"R"), True),
    ("R2", "P by reference", lambda s: s.by_reference(b"P"), True),
    ("R4", "CF by reference", lambda s: s.by_reference(b"CF"), True),
    ("R6", "CF by reference", lambda s: s.by_reference(b"CF"), True),
    # The format's default, Identity: streams stored in clear.
    ("R4", "StmF absent", lambda s: (s.respell(b"/StmF /StdCF ", b""), s.clear_streams()), True),
    # From revision 4 on it enters the key, which then opens nothing.
    ("R4", "EncryptMetadata false, key without it", lambda s: s.add(b"/EncryptMetadata false"),
     False),
    # A /Perms that does not match /P is damage, not a wrong password: qpdf
    # warns and reads on, as our reader does.
    ("R6", "Perms zeroed",
     lambda s: s.respell(b"/Perms " + s.entry(b"Perms"), b"/Perms <%s>" % (b"0" * 32)), True),
    ("R6", "P lowered by 4", lambda s: s.respell(b"/P -4 ", b"/P -8 "), True),
]
PERMS_DAMAGED = {"Perms zeroed", "P lowered by 4"}


def shown(path, password=None):
    """The page's text and the form's values as our reader shows them, the XMP
    packet as qpdf reads it, and the PDF/A level our validator takes from
    that packet (None for a file that needs a password)."""
    doc = tarnwick.Document(str(path), password)
    r = qpdf(path, password or "", "--json=2", "--json-key=qpdf", "--json-stream-data=inline",
             "--decode-level=generalized")
    assert r.returncode in (0, 3), r.stderr
    objects = json.loads(r.stdout)["qpdf"][1]
    root = objects[f"obj:{objects['trailer']['value']['/Root']}"]["value"]
    meta = objects[f"obj:{root['/Metadata']}"]["stream"] if "/Metadata" in root else None
    packet = base64.b64decode(meta["data"]) if meta else None
    level = None if password else tarnwick.validate_pdfa(str(path)).pdfa_level
    return doc.extract_text(0), {f.name: f.value for f in doc.get_form_fields()}, packet, level


@needs_oracles
@pytest.mark.parametrize("seal, spelling, spell, opens", ENCRYPT_SPELLINGS,
                         ids=[f"{s} {n}" for s, n, _, _ in ENCRYPT_SPELLINGS])
def test_encryption_dictionary_spellings_through_every_writing_call(tmp_path, seal, spelling,
                                                                   spell, opens):
    # Both models read the dictionary by one rule: each writing call writes
    # the page and the XMP packet as our reader and qpdf read the input, or
    # fails, writing nothing, where our reader refuses the input.
    sealed = Sealed(tmp_path, seal)
    spell(sealed)
    src = sealed.write(tmp_path / "src.pdf")
    calls = writing_calls(src, TERM)
    calls["Document.decrypt"] = lambda out: tarnwick.Document(str(src)).decrypt(str(out), "")
    if not opens:
        with pytest.raises(PermissionError):
            tarnwick.Document(str(src))
        assert qpdf(src, "", "--check").returncode == 2
        for call, write in calls.items():
            out = tmp_path / f"{call}.pdf"
            with pytest.raises((RuntimeError, ValueError, PermissionError)):
                write(out)
            assert not out.exists(), call
        return
    text, fields, packet, level = shown(src)
    assert f"Page text {TERM}" in text and b'pdfaid:part="1"' in packet and level == "PDF/A-1B"
    assert fields == {"address.city": "Old city"}
    security = qpdf(src, "", "--show-encryption").stdout
    perms_warning = b"/Perms field in encryption dictionary doesn't match"
    assert (perms_warning in qpdf(src, "", "--check").stderr) == (spelling in PERMS_DAMAGED)
    assert (b"stream encryption method: none" in security) == (spelling == "StmF absent")
    # qpdf reads the file as our reader does: its text shows once qpdf has
    # decrypted it.
    plain = tmp_path / "qpdf-plain.pdf"
    assert run("qpdf", "--password=", "--decrypt", str(src), str(plain)).returncode in (0, 3)
    assert f"Page text {TERM}" in run("pdftotext", str(plain), "-").stdout.decode()
    for call, write in calls.items():
        out = tmp_path / f"{call}.pdf"
        write(out)
        password = "n" if call == "encrypt" else None
        got_text, got_fields, got_packet, got_level = shown(out, password)
        filled = {"address.city": MARKER} if call == "field" else {}
        assert got_fields == {**fields, **filled}, call
        if call == "redaction":
            # The term goes; the new packet keeps the PDF/A identification.
            assert got_text.split() == text.replace(TERM, "").split(), call
            assert re.search(rb'pdfaid:part(="|>)1', got_packet), call
        else:
            assert got_text == text, call
            assert got_packet == packet, call
        assert got_level in (level, None), call
        # Saved with the security it was opened with.
        if call in ("annotation", "field", "redaction"):
            assert qpdf(out, "", "--show-encryption").stdout == security, call
        # What is written encrypted carries a /Perms that matches its /P and
        # /EncryptMetadata.
        assert perms_warning not in qpdf(out, password or "", "--check").stderr, call
