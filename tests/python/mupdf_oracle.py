"""PyMuPDF as an oracle, run in a child process. The Debian build breaks
every later call of the process once a widget, annotation or link object it
handed out is freed, so each reading runs in a process of its own that keeps
everything it touched; and it gives a GoTo link to an explicit destination
with a fit mode other than XYZ as a named link "page=N&view=...", read here
as page N."""
import json
import re
import subprocess
import sys

_READ = r"""
import json, re, sys
import fitz
path, password, whole = sys.argv[1], json.loads(sys.argv[2]), sys.argv[3] == "whole"
doc = fitz.open(path)
kept = []
out = {"needs_pass": bool(doc.needs_pass), "opened": not doc.needs_pass}
if doc.needs_pass and password is not None:
    out["opened"] = bool(doc.authenticate(password))
if out["opened"]:
    pages = []
    for page in doc:
        kept.append(page)
        widgets, w = [], page.first_widget
        while w:
            kept.append(w)
            widgets.append([w.field_name, w.field_value])
            w = w.next
        annots, a = [], page.first_annot
        while a:
            kept.append(a)
            annots.append(a.info["content"])
            a = a.next
        links = []
        for link in page.get_links():
            target = link.get("page")
            m = re.match(r"page=(\d+)", link.get("name", ""))
            if target is None and m:
                target = int(m.group(1)) - 1
            links.append(target)
        pages.append({"widgets": widgets, "annots": annots, "links": links,
                      "text": page.get_text(clip=fitz.INFINITE_RECT() if whole else None)})
    out["pages"] = pages
    out["toc"] = doc.get_toc()
print(json.dumps(out))
"""


def read(path, password=None, whole=False):
    """What PyMuPDF sees: needs_pass, opened, and once opened its pages
    (widgets as [name, value], annotation contents, link target pages, text;
    with `whole` the text drawn anywhere, not only inside the page's box)
    and its outline."""
    r = subprocess.run([sys.executable, "-c", _READ, str(path), json.dumps(password),
                        "whole" if whole else "box"],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout.splitlines()[-1])
