"""validate_pdfa: the detected level and its text, the report and issue
classes (attributes, reprs, copies), and the errors of unreadable files."""
import pytest

import tarnwick
from tarnwick import ComplianceIssue, ComplianceReport, validate_pdfa


def pdfa_file(part=None, conformance=None, extra_page=""):
    """A one-page file whose XMP packet declares `part` and `conformance`."""
    conf = f"<pdfaid:conformance>{conformance}</pdfaid:conformance>" if conformance else ""
    xmp = ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
           '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
           '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
           '<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">\n'
           f'<pdfaid:part>{part}</pdfaid:part>{conf}\n'
           '</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end="w"?>').encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R" + (b" /Metadata 4 0 R" if part else b"") + b" >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + extra_page.encode() + b" >>",
        b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(xmp) + xmp +
        b"\nendstream",
    ]
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += (b"trailer\n<< /Size %d /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
            b"<00112233445566778899AABBCCDDEEFF>] >>\nstartxref\n%d\n%%%%EOF\n"
            % (len(objects) + 1, xref))
    return bytes(out)


@pytest.mark.parametrize("part, conformance, text", [
    ("1", "A", "PDF/A-1A"), ("1", "B", "PDF/A-1B"), ("2", "A", "PDF/A-2A"),
    ("2", "B", "PDF/A-2B"), ("2", "U", "PDF/A-2U"), ("3", "A", "PDF/A-3A"),
    ("3", "B", "PDF/A-3B"), ("3", "U", "PDF/A-3U"), ("4", None, "PDF/A-4"),
    ("4", "F", "PDF/A-4F"), ("4", "E", "PDF/A-4E"), (None, None, "PDF/A-2B"),
])
def test_detected_level_text(tmp_path, part, conformance, text):
    path = tmp_path / "a.pdf"
    path.write_bytes(pdfa_file(part, conformance))
    report = validate_pdfa(str(path))
    assert type(report) is ComplianceReport
    assert report.pdfa_level == text


def test_report_counts_issues_and_copies(tmp_path):
    path = tmp_path / "a.pdf"
    # No metadata: the short road's critical error, at PDF/A-2B.
    path.write_bytes(pdfa_file())
    report = validate_pdfa(path=str(path))
    issues = report.issues
    assert not report.is_compliant
    assert report.error_count == sum(i.severity == "error" for i in issues) >= 1
    assert report.warning_count == sum(i.severity == "warning" for i in issues)
    assert repr(report) == (f"ComplianceReport(compliant=false, errors={report.error_count}, "
                            f"warnings={report.warning_count})")
    for i in issues:
        assert type(i) is ComplianceIssue
        assert i.severity in ("error", "warning", "info")
        assert isinstance(i.rule, str) and isinstance(i.message, str)
        assert i.location is None or isinstance(i.location, str)
    # Each read is a new list of new objects; changing one changes nothing else.
    again = report.issues
    assert again is not issues and again[0] is not issues[0]
    assert [repr(i) for i in again] == [repr(i) for i in issues]
    issues.clear()
    assert len(report.issues) == len(again)
    with pytest.raises(AttributeError):
        again[0].rule = "x"
    with pytest.raises(AttributeError):
        report.is_compliant = True


def test_issue_repr_quotes_its_texts(tmp_path):
    path = tmp_path / "a.pdf"
    path.write_bytes(pdfa_file())
    issue = validate_pdfa(str(path)).issues[0]
    quote = lambda s: '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'
    assert repr(issue) == (f"ComplianceIssue(severity={quote(issue.severity)}, "
                           f"rule={quote(issue.rule)}, message={quote(issue.message)})")


def test_classes_and_function_texts():
    assert ComplianceIssue.__doc__ == "A single compliance issue found during PDF/A validation."
    assert ComplianceReport.__doc__.startswith("Result of a PDF/A compliance validation.\n")
    assert validate_pdfa.__text_signature__ == "(path)"
    assert validate_pdfa.__doc__.startswith(
        "Validate a PDF file against PDF/A conformance requirements.\n\n"
        "Auto-detects the declared PDF/A level from XMP metadata.\n"
        "Falls back to PDF/A-2B if no level is declared.")
    assert [n for n in vars(ComplianceIssue) if not n.startswith("_")] == [
        "rule", "severity", "message", "location"]
    assert [n for n in vars(ComplianceReport) if not n.startswith("_")] == [
        "is_compliant", "error_count", "warning_count", "issues", "pdfa_level"]
    for cls in (ComplianceIssue, ComplianceReport):
        with pytest.raises(TypeError):
            cls()
    assert tarnwick.validate_pdfa is validate_pdfa


def test_errors(tmp_path):
    with pytest.raises(OSError, match="No such file"):
        validate_pdfa(str(tmp_path / "missing.pdf"))
    bad = tmp_path / "bad.pdf"
    bad.write_bytes(b"not a pdf at all")
    with pytest.raises(ValueError, match=r"^invalid PDF: "):
        validate_pdfa(str(bad))
    with pytest.raises(TypeError):
        validate_pdfa(3)
    with pytest.raises(TypeError):
        validate_pdfa()
