#!/usr/bin/env python3
"""Seeds for the font and image targets from real documents (read with qpdf).

Usage: extract_seeds.py <font out> <image out> <max per kind> <pdf>...

Font seeds: each embedded TrueType or OpenType program (FontFile2, FontFile3
/OpenType), and each font dictionary with what it refers to laid out as
object bodies (the dictionary first, as object 3). Image seeds: each image
XObject the same way, preferring images with an SMask, a Mask, a stencil or
SMaskInData. Object bodies are separated by "\\nendobj\\n" lines, at most 16,
references renumbered from 3 and those past the 16th made null.
"""
import json
import os
import subprocess
import sys
import tempfile
import zlib

MAX_LEN = 262144


def load(path, tmp):
    out = os.path.join(tmp, "out.json")
    r = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=file",
                        "--json-stream-prefix=" + os.path.join(tmp, "s"), "--decode-level=none",
                        path, out], capture_output=True, timeout=60)
    if r.returncode not in (0, 3) or not os.path.exists(out):
        return {}
    with open(out) as f:
        return json.load(f)["qpdf"][1]


def is_ref(v):
    return isinstance(v, str) and v.endswith(" R") and v[:1].isdigit()


def pdf_value(v, refs):
    if isinstance(v, bool):
        return "true" if v else "false"
    if v is None:
        return "null"
    if isinstance(v, (int, float)):
        return repr(v)
    if isinstance(v, list):
        return "[" + " ".join(pdf_value(x, refs) for x in v) + "]"
    if isinstance(v, dict):
        return "<<" + "".join(k + " " + pdf_value(x, refs) for k, x in v.items()) + ">>"
    if is_ref(v):
        n = refs(v)
        return f"{n} 0 R" if n else "null"
    if v.startswith("u:"):
        return "<" + v[2:].encode("utf-16-be").hex() + ">" if any(ord(c) > 126 for c in v[2:]) \
            else "(" + v[2:].replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"
    if v.startswith("b:"):
        return "<" + v[2:] + ">"
    return v  # a name


def lay_out(objects, root):
    """Object bodies rooted at `root`, as bytes; None when a stream holds the separator."""
    order, numbers = [], {}

    def number(ref):
        if ref not in numbers and len(order) < 16 and "obj:" + ref in objects:
            numbers[ref] = len(order) + 3
            order.append(ref)
        return numbers.get(ref)

    number(root)
    bodies, i = [], 0
    while i < len(order):
        o = objects["obj:" + order[i]]
        i += 1
        if "stream" in o:
            s = o["stream"]
            data = b""
            if s.get("datafile") and os.path.exists(s["datafile"]):
                with open(s["datafile"], "rb") as f:
                    data = f.read()
            if b"\nendobj\n" in data:
                return None
            d = dict(s["dict"])
            d["/Length"] = len(data)
            bodies.append(pdf_value(d, number).encode("latin-1", "replace") + b"stream\n" + data +
                          b"\nendstream")
        else:
            bodies.append(pdf_value(o.get("value"), number).encode("latin-1", "replace"))
    return b"\nendobj\n".join(bodies)


def stream_data(objects, ref):
    o = objects.get("obj:" + ref, {}).get("stream")
    if not o or not os.path.exists(o.get("datafile", "")):
        return None
    with open(o["datafile"], "rb") as f:
        data = f.read()
    flt = o["dict"].get("/Filter")
    if flt in ("/FlateDecode", ["/FlateDecode"]):
        try:
            data = zlib.decompressobj().decompress(data, MAX_LEN + 1)
        except zlib.error:
            return None
    elif flt is not None:
        return None
    return data


def main():
    font_out, image_out, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
    counts = {"program": 0, "font": 0, "image": 0, "masked": 0}
    for path in sys.argv[4:]:
        if all(counts[k] >= limit for k in counts):
            break
        with tempfile.TemporaryDirectory() as tmp:
            try:
                objects = load(path, tmp)
            except (subprocess.SubprocessError, ValueError, KeyError, IndexError):
                continue
            base = os.path.basename(path).replace(" ", "_")[:40]
            for key, o in objects.items():
                d = o.get("value") if "value" in o else o.get("stream", {}).get("dict")
                if not isinstance(d, dict):
                    continue
                ref = key[4:]
                tag = ref.split()[0]
                kind = None
                if d.get("/Type") == "/Font" and counts["font"] < limit:
                    kind, folder = "font", font_out
                elif d.get("/Subtype") == "/Image" and "stream" in o:
                    masked = any(k in d for k in ("/SMask", "/Mask", "/SMaskInData")) or \
                        d.get("/ImageMask") is True
                    kind = "masked" if masked else "image"
                    folder = image_out
                if d.get("/Type") == "/FontDescriptor" and counts["program"] < limit:
                    for ff in ("/FontFile2", "/FontFile3"):
                        if is_ref(d.get(ff)):
                            data = stream_data(objects, d[ff])
                            if data and len(data) <= MAX_LEN and data[:4] in (
                                    b"\0\1\0\0", b"true", b"OTTO", b"ttcf"):
                                with open(os.path.join(font_out, f"{base}-{tag}.ttf"), "wb") as f:
                                    f.write(data)
                                counts["program"] += 1
                if kind is None or counts[kind] >= limit:
                    continue
                body = lay_out(objects, ref)
                if body and len(body) <= MAX_LEN:
                    with open(os.path.join(folder, f"{base}-{tag}.obj"), "wb") as f:
                        f.write(body)
                    counts[kind] += 1
    print(" ".join(f"{k} {v}" for k, v in counts.items()))


if __name__ == "__main__":
    main()
