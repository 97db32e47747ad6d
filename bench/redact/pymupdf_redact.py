"""PyMuPDF's redaction of one term on every page: the peer of bench_redact_book.py and areas_check.py.

    /usr/bin/python3 bench/redact/pymupdf_redact.py IN OUT TERM

search_for + add_redact_annot + apply_redactions (images as pixels) on each page, then
save. Prints the matches, the areas redacted and the pages changed.
"""
import sys

import fitz


def main(argv):
    src, out, term = argv[1:4]
    doc = fitz.open(src)
    n = pages = 0
    for page in doc:
        rects = page.search_for(term)
        n += len(rects)
        for r in rects:
            page._add_redact_annot(fitz.Rect(r).quad, text=None, da_str="0 0 0 rg /Helv 11 Tf",
                                   align=0, fill=(0, 0, 0))
        if rects:
            pages += 1
            page._apply_redactions(fitz.PDF_REDACT_IMAGE_PIXELS)
    doc.save(out)
    print(n, n, pages)


if __name__ == "__main__":
    main(sys.argv)
