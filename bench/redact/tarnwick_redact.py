"""redact_text of one term, then save: the counterpart of pymupdf_redact.py, run as a process of its own.

    PYTHONPATH=build/python /usr/bin/python3 bench/redact/tarnwick_redact.py IN OUT TERM [PAGE]

PAGE (0-based) limits the redaction to that page. Prints "ok" with the matches, the areas
redacted and the pages changed, or "refused:" with the reason (nothing is saved then).
"""
import sys

import tarnwick

d = tarnwick.Document(sys.argv[1])
page = int(sys.argv[4]) if len(sys.argv) > 4 else None
try:
    r = d.redact_text(sys.argv[3], page=page)
except RuntimeError as e:
    print("refused:", e)
    sys.exit(0)
d.save(sys.argv[2])
print("ok", r.matches_found, r.areas_redacted, r.pages_affected)
