import subprocess
import sys
import textwrap

import tarnwick
import tarnwick._native as native

TABLE = [
    "Document", "Page", "RenderedImage", "TextBlock", "TextSpan", "DocumentInfo",
    "Bookmark", "PageGeometry", "ComplianceIssue", "ComplianceReport", "FormField",
    "Annotation", "RedactReport", "open_pdf", "merge_pdfs", "validate_pdfa", "decrypt_pdf",
]


def test_module_doc_text():
    assert native.__doc__ == (
        "High-performance PDF engine \u2014 rendering, text extraction, forms, signatures.")
    assert tarnwick.__doc__ == native.__doc__


def test_registered_names_follow_table_order():
    names = list(getattr(native, "__all__", []))
    assert names == [n for n in TABLE if n in names]
    for n in names:
        assert getattr(native, n).__name__ == n
    assert not hasattr(native, "PyPageIterator")


def test_reimport_gives_identical_module():
    again = __import__("tarnwick._native", fromlist=["_native"])
    assert again is native
    del sys.modules["tarnwick._native"]
    try:
        import importlib
        fresh = importlib.import_module("tarnwick._native")
        assert fresh is native
    finally:
        sys.modules["tarnwick._native"] = native


def test_second_interpreter_import_fails():
    # Runs in a child process so this interpreter's module stays untouched.
    code = textwrap.dedent("""
        import sys, _xxsubinterpreters as subs
        import tarnwick._native
        interp = subs.create()
        try:
            subs.run_string(interp, "import tarnwick._native")
        except Exception as e:
            print("failed:", e)
        import tarnwick._native as again
        print("first still works:", again.__doc__ is not None)
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env={"PYTHONPATH": ":".join(sys.path)}, check=True).stdout
    assert "failed:" in out and "ImportError" in out
    assert "first still works: True" in out


def test_import_warns_nothing_and_types_name_their_module():
    # A type built without a module in its name makes the interpreter warn at
    # class creation; importing under -W error turns any such warning fatal.
    code = textwrap.dedent("""
        import tarnwick._native as n
        from pdfgen import make_pdf
        it = type(iter(n.Document(make_pdf([{}]))))
        print([(t.__module__, t.__qualname__) for t in (n.Document, n.Page, n.RenderedImage, it)])
    """)
    r = subprocess.run([sys.executable, "-W", "error", "-c", code], capture_output=True,
                       text=True, env={"PYTHONPATH": ":".join(sys.path)})
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == str([("tarnwick._native", "Document"), ("tarnwick._native", "Page"),
                                    ("tarnwick._native", "RenderedImage"),
                                    ("tarnwick._native", "PyPageIterator")])
