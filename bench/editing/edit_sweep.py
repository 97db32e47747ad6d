"""Every writing call over the whole corpus: each file `Document` opens gets
add_annotation + save, decrypt_pdf, merge_pdfs([f]), redact_text of a word
of page 1 (+ save), encrypt (user password "pw") and, where it has a text
field, set_form_field of its first one (+ save). Each output must reopen with
the input's page count and the input's text as pdftotext reads it, page by
page in the same order (for redaction: less the word; for the filled field:
less its old and new value), the annotated one with one more annotation on
page 1, or the call must have raised. Each output's catalog is held to the
input's as pikepdf reads them: the catalog's keys, and the number of objects
reachable from the catalog, before and after (a tally of their own). Prints
one line per outcome class and the files of the bad classes, and the
structure figures.

    PYTHONPATH=build/python /usr/bin/python3 bench/editing/edit_sweep.py [corpus] [-j N] [--ops redact,...]

The structure figures need a Python that imports pikepdf (looked for as
this one, then python3 on PATH); without one they are left out.

Each file runs in a child process of its own with a time limit, so a hang
or crash counts against that file only."""

import argparse
import collections
import concurrent.futures
import functools
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import common  # noqa: E402

TIMEOUT = 120
OPS = ("annotate", "decrypt_pdf", "merge", "redact", "encrypt", "form")
# The user password encrypt gives its output.
ENCRYPT_PASSWORD = "pw"
FILLED = "Filled"
# Reachable objects counted at most, per file.
MAX_REACHABLE = 2_000_000


@functools.cache
def pikepdf_python():
    """A Python that imports pikepdf (the module's own may not)."""
    for exe in (sys.executable, "python3", "/usr/bin/python3"):
        try:
            if subprocess.run([exe, "-c", "import pikepdf"], capture_output=True,
                              timeout=60).returncode == 0:
                return exe
        except (OSError, subprocess.TimeoutExpired):
            pass
    return None



def structure_child(path, password):
    """Runs under pikepdf: the catalog's keys and the number of indirect
    objects reachable from the catalog (itself included)."""
    import pikepdf

    with pikepdf.open(path, password=password or "") as pdf:
        root = pdf.Root
        seen = set()
        kinds = collections.Counter()
        todo = [root]
        while todo and len(seen) < MAX_REACHABLE:
            o = todo.pop()
            if isinstance(o, (pikepdf.Dictionary, pikepdf.Array, pikepdf.Stream)) and o.is_indirect:
                if o.objgen in seen:
                    continue
                seen.add(o.objgen)
                kinds[kind_of(o)] += 1
            if isinstance(o, pikepdf.Array):
                todo.extend(o)
            elif isinstance(o, (pikepdf.Dictionary, pikepdf.Stream)):
                todo.extend(o[k] for k in o.keys())
        return {"keys": sorted(str(k) for k in root.keys()), "reachable": len(seen),
                "kinds": dict(kinds)}


def kind_of(o):
    """A reachable object's kind for the tally: its /Type and /Subtype, or
    array, dictionary or stream."""
    import pikepdf

    if isinstance(o, pikepdf.Array):
        return "array"
    names = [str(o.get(k)) for k in ("/Type", "/Subtype") if isinstance(o.get(k), pikepdf.Name)]
    return " ".join(names) or ("stream" if isinstance(o, pikepdf.Stream) else "dictionary")


def structure(path, password=None):
    """structure_child's figures for `path`; None where pikepdf reads none."""
    if not pikepdf_python():
        return None
    try:
        r = subprocess.run([pikepdf_python(), __file__, "--structure", str(path), password or ""],
                           capture_output=True, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    if r.returncode != 0 or not r.stdout.strip():
        return None
    return json.loads(r.stdout.strip().splitlines()[-1])


def passwords(corpus):
    out = {}
    for tsv in corpus.glob("*/passwords.tsv"):
        for line in tsv.read_text().splitlines()[1:]:
            if "\t" in line:
                name, pw = line.split("\t", 1)
                out[str(tsv.parent.relative_to(corpus) / name)] = pw
    return out


def text_of(path, password=None):
    """pdftotext's text of each page, white space left out; None when it
    reads no page."""
    argv = ["pdftotext", "-q"]
    if password:
        argv += ["-upw", password]
    try:
        r = subprocess.run(argv + [str(path), "-"], capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None
    if r.returncode != 0 or b"\f" not in r.stdout:
        return None
    return [re.sub(rb"\s+", b"", page) for page in r.stdout.split(b"\f")[:-1]]


def child(path, password, workdir, ops=OPS):
    """Runs in the child: the outcome of each call, as JSON on stdout."""
    import tarnwick

    try:
        doc = tarnwick.Document(path, password=password) if password else tarnwick.Document(path)
        pages = doc.page_count
        words = re.findall(r"[A-Za-z]{5,}", doc[0].extract_text()) if pages else []
    except Exception as e:  # noqa: BLE001 - not opened: not swept
        return {"skipped": f"{type(e).__name__}: {e}"}
    try:
        fields = [f for f in doc.get_form_fields() if f.field_type == "text"]
    except Exception:  # noqa: BLE001 - no field to fill
        fields = []
    result = {"pages": pages, "word": words[0] if words else None,
              "annots": len(doc.get_annotations(0)) if pages else 0,
              "field": [fields[0].name, fields[0].value or ""] if fields else None}
    work = pathlib.Path(workdir)

    def attempt(name, fn):
        out = work / f"{name}.pdf"
        try:
            fn(str(out))
            result[name] = {"ok": True, "out": str(out) if out.exists() else None}
        except Exception as e:  # noqa: BLE001
            result[name] = {"ok": False, "error": f"{type(e).__name__}: {e}"[:300],
                            "written": out.exists()}

    def annotate(out):
        d = tarnwick.Document(path, password=password) if password else tarnwick.Document(path)
        d.add_annotation(0, "highlight", (10, 10, 100, 40))
        d.save(out)

    def redact(out):
        d = tarnwick.Document(path, password=password) if password else tarnwick.Document(path)
        d.redact_text(result["word"], page=0)
        d.save(out)

    if pages and "annotate" in ops:
        attempt("annotate", annotate)
    if "decrypt_pdf" in ops:
        attempt("decrypt_pdf", lambda out: tarnwick.decrypt_pdf(path, out, password or ""))
    if not password and "merge" in ops:
        attempt("merge", lambda out: tarnwick.merge_pdfs([path], out))
    if result["word"] and "redact" in ops:
        attempt("redact", redact)

    def encrypt(out):
        d = tarnwick.Document(path, password=password) if password else tarnwick.Document(path)
        d.encrypt(out, ENCRYPT_PASSWORD)

    def fill(out):
        d = tarnwick.Document(path, password=password) if password else tarnwick.Document(path)
        d.set_form_field(result["field"][0], FILLED)
        d.save(out)

    if "encrypt" in ops:
        attempt("encrypt", encrypt)
    if result["field"] and "form" in ops:
        attempt("form", fill)
    return result


def held(before, after):
    """How an output's catalog holds the input's: the keys lost, and the
    reachable objects before and after where fewer."""
    if before is None or after is None:
        return "no pikepdf reading"
    # The /Root pikepdf follows names no page tree (the trailer of what is
    # left of a file spliced after a whole one): pikepdf reads no page of the
    # input, and its keys are no catalog's for an output to hold.
    if "/Pages" not in before["keys"]:
        return "no pikepdf catalog"
    lost = sorted(set(before["keys"]) - set(after["keys"]))
    out = []
    if lost:
        out.append("keys lost " + " ".join(lost))
    if after["reachable"] < before["reachable"]:
        lost = collections.Counter(before["kinds"]) - collections.Counter(after["kinds"])
        out.append(f"fewer reachable objects {before['reachable']} -> {after['reachable']} (lost: "
                   + ", ".join(f"{k} {n}" for k, n in sorted(lost.items())) + ")")
    return "; ".join(out) or "held"


def judge(path, password, result, structures):
    """Per call: ok, error (raised, nothing written) or a fault class. The
    structure figures of each output go into `structures`."""
    verdicts = {}
    source_text = text_of(path, password)
    source_structure = structure(path, password)
    for op in OPS:
        r = result.get(op)
        if r is None:
            continue
        if not r["ok"]:
            verdicts[op] = "error-but-written" if r.get("written") else "error"
            continue
        out = r.get("out")
        if not out:
            verdicts[op] = "success-no-file"
            continue
        # Outputs keep the input's encryption only for annotate, redact and
        # the filled field; encrypt's has its own.
        pw = ENCRYPT_PASSWORD if op == "encrypt" else (
            password if op in ("annotate", "redact", "form") else None)
        after = structure(out, pw)
        structures[op] = {"before": source_structure, "after": after,
                          "held": held(source_structure, after)}
        reopened = subprocess.run(
            [sys.executable, "-c",
             "import sys, tarnwick; d = tarnwick.Document(sys.argv[1], password=sys.argv[2] or None);"
             "print(d.page_count, len(d.get_annotations(0)) if d.page_count else 0)", out, pw or ""],
            capture_output=True, text=True, timeout=TIMEOUT)
        if reopened.returncode != 0:
            verdicts[op] = "unreadable"
            continue
        pages, annots = map(int, reopened.stdout.split())
        if pages != result["pages"]:
            verdicts[op] = "pages-differ"
            continue
        if op == "annotate" and annots != result["annots"] + 1:
            verdicts[op] = "annotation-lost"
            continue
        text = text_of(out, pw)
        if source_text is None or text is None:
            verdicts[op] = "ok-pages (no pdftotext text)"
            continue
        want = source_text
        if op == "form":
            # The field's appearance may show its value, which pdftotext reads.
            gone = [v.encode() for v in (result["field"][1], FILLED) if v.strip()]
            want, text = ([strip(t, gone) for t in pages_text] for pages_text in (want, text))
        if op == "redact":
            word = result["word"].encode()
            want = [t.replace(word, b"") for t in want]
            text = [t.replace(word, b"") for t in text]
            if text != want and b"".join(text) != b"".join(want):
                verdicts[op] = f"text-differs ({differs_how(b''.join(want), b''.join(text), word)})"
                continue
        if op == "form" and text != want:
            # Fields computed from the filled one are drawn anew too.
            how = differs_how(b"".join(want), b"".join(text), FILLED.encode())
            verdicts[op] = f"text-differs ({how})"
            continue
        if text == want:
            verdicts[op] = "ok"
        else:
            verdicts[op] = "pages-reordered" if sorted(text) == sorted(want) else "text-differs"
    return verdicts


def strip(text, words):
    """`text` less every occurrence of each of `words` (white space left out)."""
    for w in words:
        text = text.replace(re.sub(rb"\s+", b"", w), b"")
    return text


def differs_how(want, got, word):
    """What a redaction's text difference is: the other characters in another
    order; nothing lost, text added (a field's value scrubbed to X's, say);
    control characters (not text) gone; only characters of the word gone
    (pieces pdftotext reads apart from the rest of it, or the hyphen of the
    word hyphenated at a line's end); as many characters as the word has,
    where pdftotext reads its glyphs as other characters; or other text lost."""
    a, b, w = want.decode(errors="replace"), got.decode(errors="replace"), word.decode()
    if sorted(a) == sorted(b):
        return "order only"
    lost = collections.Counter(a) - collections.Counter(b)
    gained = collections.Counter(b) - collections.Counter(a)
    if not lost:
        return "nothing lost, text added"
    if not gained:
        if all(ord(c) < 0x20 for c in lost):
            return "only control characters"
        if set(lost) <= set(w) | {"-", "\u00ad"}:
            return "only pieces of the term"
        if sum(lost.values()) == len(w):
            return "term read otherwise"
    return "other text lost"


def one(args):
    corpus, rel, password, ops = args
    path = str(corpus / rel)
    with tempfile.TemporaryDirectory() as work:
        try:
            r = subprocess.run(
                [sys.executable, __file__, "--child", path, password or "", work, ",".join(ops)],
                capture_output=True, text=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return rel, {"crash": "timeout"}, {}, {}
        if r.returncode != 0:
            return rel, {"crash": f"exit {r.returncode}: {r.stderr[-200:]}"}, {}, {}
        result = json.loads(r.stdout.strip().splitlines()[-1])
        if "skipped" in result:
            return rel, result, {}, {}
        structures = {}
        try:
            return rel, result, judge(path, password, result, structures), structures
        except subprocess.TimeoutExpired:
            return rel, result, {"judge": "timeout"}, structures


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--structure":
        print(json.dumps(structure_child(sys.argv[2], sys.argv[3] or None)))
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        print(json.dumps(child(sys.argv[2], sys.argv[3] or None, sys.argv[4],
                               tuple(sys.argv[5].split(",")))))
        return
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", nargs="?")
    ap.add_argument("-j", type=int, default=3)
    ap.add_argument("--ops", default=",".join(OPS), help="the calls to sweep, comma-separated")
    a = ap.parse_args()
    ops = tuple(o for o in a.ops.split(",") if o in OPS)
    corpus = common.corpus_dir(a.corpus)
    pw = passwords(corpus)
    files = sorted(str(p.relative_to(corpus)) for p in corpus.rglob("*.pdf"))
    tally = collections.Counter()
    bad = collections.defaultdict(list)
    held_tally = collections.Counter()
    not_held = collections.defaultdict(list)
    errors = collections.defaultdict(list)
    reachable = collections.defaultdict(lambda: [0, 0])
    skipped = crashed = 0
    with concurrent.futures.ThreadPoolExecutor(a.j) as pool:
        for rel, result, verdicts, structures in pool.map(
                one, [(corpus, f, pw.get(f), ops) for f in files]):
            for op, st in structures.items():
                kind = st["held"] if st["held"] in (
                    "held", "no pikepdf reading", "no pikepdf catalog") else "not held"
                held_tally[(op, kind)] += 1
                if kind == "not held":
                    not_held[op].append(f"{rel}: {st['held']}")
                if st["before"] and st["after"]:
                    reachable[op][0] += st["before"]["reachable"]
                    reachable[op][1] += st["after"]["reachable"]
            if "crash" in result:
                crashed += 1
                bad["crash"].append(f"{rel}: {result['crash']}")
                continue
            if "skipped" in result:
                skipped += 1
                continue
            for op, v in verdicts.items():
                tally[(op, v)] += 1
                if v.startswith("error"):
                    errors[op].append(f"{rel}: {result[op]['error'][:160]}")
                if v not in ("ok", "error") and not v.startswith("ok-pages"):
                    bad[f"{op} {v}"].append(rel)
    print(f"files: {len(files)}, not opened: {skipped}, crashed or timed out: {crashed}")
    for op in ops:
        row = {v: n for (o, v), n in sorted(tally.items()) if o == op}
        print(f"{op}: {row}")
    for k, names in sorted(bad.items()):
        print(f"-- {k} ({len(names)}):")
        for n in names:
            print(f"   {n}")
    for op, names in sorted(errors.items()):
        print(f"-- {op} raised ({len(names)}):")
        for n in names:
            print(f"   {n}")
    print("catalog keys and objects reachable from the catalog (pikepdf), before -> after:")
    for op in ops:
        row = {v: n for (o, v), n in sorted(held_tally.items()) if o == op}
        before, after = reachable[op]
        print(f"{op}: {row}; reachable objects in all {before} -> {after}")
    for op, names in sorted(not_held.items()):
        print(f"-- {op} not held ({len(names)}):")
        for n in names:
            print(f"   {n}")


if __name__ == "__main__":
    main()
