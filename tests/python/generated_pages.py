"""Two-page documents drawn from a seed: page 1 shows a given word plainly,
page 2 holds lines of random words in the shapes producers write. Each line
draws its own font (generated_fonts), container (the page, a form XObject
drawn once, twice or through another form, a FreeText or Square annotation's
appearance), placing (turned by a quarter or any angle, mirrored, scaled by
Tz), spacing (Tc, TJ tracking, space glyphs, kerned pieces), clip (a box
cutting the line, render mode 7), render mode 3, /ActualText spans and
drawing order (later words first, a piece drawn over the line)."""
import math

from generated_fonts import LETTERS, make_font
from pdfgen import write_pdf


class Pdf:
    """Object bodies numbered from 1; `shared` keeps what a document holds once."""

    def __init__(self):
        self.objs, self.shared = [], {}

    def add(self, body):
        self.objs.append(body)
        return len(self.objs)

    def set(self, num, body):
        self.objs[num - 1] = body

    @staticmethod
    def stream(data, extra=""):
        if isinstance(data, str):
            data = data.encode("latin-1")
        return f"<< /Length {len(data)}{extra} >>\nstream\n".encode() + data + b"\nendstream"


def word(rng):
    return "".join(rng.choice(LETTERS[:26] if rng.random() < 0.8 else LETTERS)
                   for _ in range(rng.randint(3, 7)))


def _num(v):
    return f"{v:.4f}".rstrip("0").rstrip(".") if isinstance(v, float) else str(v)


def _matrix(m):
    return " ".join(_num(round(v, 4)) for v in m)


def _mul(a, b):
    """a then b, both [a b c d e f]."""
    return [a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
            a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3],
            a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]]


def _apply(m, x, y):
    return m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]


def _text_string(text, rng):
    """A text string as a literal or as UTF-16BE with its byte order mark."""
    if rng.random() < 0.5:
        return f"({text})"
    return "<FEFF" + "".join(f"{ord(c):04X}" for c in text) + ">"


class _Line:
    """One line of words in a font, drawn in its own frame: text space runs
    along the writing direction from the origin (down for vertical fonts)."""

    def __init__(self, rng, font, name):
        self.rng, self.font, self.name = rng, font, name
        self.size = rng.choice([8, 10, 12, 12, 16])
        self.words = [word(rng) for _ in range(rng.randint(1, 4))]
        self.tags = {font.kind}
        self.texts = [" ".join(self.words), "".join(self.words)]
        spacing = rng.choices(["none", "tc", "tracking"], [70, 15, 15])[0]
        self.tc = rng.choice([0.5, 1, 2, 3]) if spacing == "tc" else 0
        tracking = rng.choice([-50, -100, -200]) if spacing == "tracking" else 0
        self.th = rng.choice([70, 130]) if rng.random() < 0.1 else 100
        self.mirror = rng.random() < 0.1
        for tag, on in (("tc", self.tc), ("tracking", tracking), ("tz", self.th != 100),
                        ("mirrored", self.mirror)):
            if on:
                self.tags.add(tag)
        self.groups = self._groups(tracking)

    def _groups(self, tracking):
        """Per word its showing operations, each a list of text and nominal TJ
        numbers (negative moves on, in both writing modes), and the gap after it."""
        rng = self.rng
        spaced = rng.random() < 0.25
        if spaced:
            self.tags.add("spaces")
        groups = []
        for k, w in enumerate(self.words):
            kind = rng.random()
            if tracking:
                ops = [[x for c in w for x in (c, tracking)][:-1]]
            elif kind < 0.4:
                ops = [[w]]
            elif kind < 0.7:
                ops = [[x for c in w for x in (c, rng.choice([0, -10, 15, 40, -60]))]]
            else:
                cut = rng.randint(1, len(w) - 1)
                ops = [[w[:cut]], [rng.choice([-30, 0, 20, -90]), w[cut:]]]
            if spaced:
                gap = [[" "]] if k + 1 < len(self.words) else []
            else:
                gap = [[rng.choice([-250, -300, -450, -700])]]
            groups.append({"ops": ops, "gap": gap})
        return groups

    def _advance(self, op):
        """How far an operation moves along the writing direction."""
        font, size, th = self.font, self.size, 1 if self.font.vertical else self.th / 100
        d = 0.0
        for e in op:
            if isinstance(e, str):
                for c in e:
                    d += ((1000 if font.vertical else font.adv(c)) / 1000 * size + self.tc) * th
            else:
                d -= e / 1000 * size * th
        return d

    def _show(self, op):
        font, out = self.font, []
        for e in op:
            if isinstance(e, str) and font.no_widths:
                for c in e:
                    out += [c, 1000 - font.adv(c)]
            else:
                out.append(-e if font.vertical and not isinstance(e, str) else e)
        merged = []
        for e in out:
            if merged and isinstance(e, str) == isinstance(merged[-1], str):
                merged[-1] += e
            else:
                merged.append(e)
        if len(merged) == 1 and isinstance(merged[0], str):
            return f"{font.show(merged[0])} Tj"
        return "[" + " ".join(font.show(e) if isinstance(e, str) else _num(e)
                              for e in merged) + "] TJ"

    def _move(self, d):
        return f"0 {_num(round(-d, 3))} Td" if self.font.vertical else f"{_num(round(d, 3))} 0 Td"

    def text_matrix(self, d=0.0):
        """The matrix placing text space in the line's frame, d along the writing."""
        sx = -1 if self.mirror else 1
        return [sx, 0, 0, 1, 0, -d] if self.font.vertical else [sx, 0, 0, 1, sx * d, 0]

    def extent(self):
        """A box in the line's frame holding what it draws (pieces included)."""
        s, length = self.size, self.length
        if self.font.vertical:
            return -s, -length - s, s, 0.5 * s + 20
        x0, x1 = -25, length
        return (-x1, -0.4 * s, -x0, 1.2 * s) if self.mirror else (x0, -0.4 * s, x1, 1.2 * s)

    def content(self, placing):
        """The line's operators; placing, when given, goes into Tm (no frame of its own)."""
        rng, size = self.rng, self.size
        # Where each word starts along the writing direction.
        starts, d = [], 0.0
        for g in self.groups:
            starts.append(d)
            for op in g["ops"] + g["gap"]:
                d += self._advance(op)
        self.length = d
        order = list(range(len(self.groups)))
        split = 0
        if len(order) >= 2 and rng.random() < 0.12:
            split = rng.randint(1, len(order) - 1)
            self.tags.add("reordered")
        spans = {}
        if rng.random() < 0.15:
            j = rng.randrange(len(self.words))
            two = not split and j + 1 < len(self.words) and rng.random() < 0.3
            shown = " ".join(self.words[j:j + 2 if two else j + 1])
            replaced = rng.random() < 0.35
            actual = " ".join(word(rng) for _ in shown.split()) if replaced else shown
            self.texts.append(actual)
            self.tags.add("actualtext-replaced" if replaced else "actualtext")
            spans[j] = (j + 1 if two else j, actual)

        def shows(indices):
            out, closing = [], None
            for i in indices:
                g = self.groups[i]
                if i in spans:
                    out.append(f"/Span << /ActualText {_text_string(spans[i][1], rng)} >> BDC")
                    closing = spans[i][0]
                out += [self._show(op) for op in g["ops"]]
                if closing == i:
                    out.append("EMC")
                    closing = None
                out += [self._show(op) for op in g["gap"]]
            return out

        body = shows(order)
        if split:
            body = ([self._move(starts[split])] + shows(order[split:])
                    + [self._move(-starts[split])] + shows(order[:split]))
        tm = self.text_matrix() if placing is None else _mul(self.text_matrix(), placing)
        mode = rng.choices([0, 3, 7], [82, 9, 9])[0] if placing is None else 0
        head = [f"/{self.name} {size} Tf"]
        if self.tc:
            head.append(f"{_num(-self.tc if self.font.vertical else self.tc)} Tc")
        if self.th != 100:
            head.append(f"{self.th} Tz")
        if mode:
            head.append(f"{mode} Tr")
            self.tags.add(f"render-{mode}")
        ops = ["BT"] + head + [f"{_matrix(tm)} Tm"] + body + ["ET"]
        if rng.random() < 0.3:
            # A piece drawn back over the line's start, or just before it.
            piece = word(rng)
            self.texts.append(piece)
            self.tags.add("overlap")
            at = self.text_matrix(rng.choice([-20, -6, -2, 1.5, 3]))
            at = at if placing is None else _mul(at, placing)
            ops += ["BT", f"/{self.name} {size} Tf", f"{_matrix(at)} Tm",
                    self._show([piece]), "ET"]
        x0, y0, x1, y1 = self.extent()
        clip = ""
        if placing is None and rng.random() < 0.12:
            # A box keeping only the first or the last part of the line, or half of each glyph.
            self.tags.add("clip")
            cut = rng.uniform(0.2, 0.8)
            keep = rng.choice(["start", "end", "half"])
            if self.font.vertical:
                mid = y1 - cut * (y1 - y0)
                box = {"start": (x0, mid, x1, y1), "end": (x0, y0, x1, mid),
                       "half": (0, y0, x1, y1)}[keep]
            else:
                lo, hi = (x1 - cut * (x1 - x0), x1) if self.mirror else (x0, x0 + cut * (x1 - x0))
                if keep == "end":
                    lo, hi = (x0, lo) if self.mirror else (hi, x1)
                box = (lo, y0, hi, y1) if keep != "half" else (x0, y0, x1, 0.35 * size)
            clip = "{} {} {} {} re W n ".format(*(_num(round(v, 2)) for v in (
                box[0], box[1], box[2] - box[0], box[3] - box[1])))
        after = ""
        if mode == 7:
            # What the text clips shows.
            after = " 0.8 g {} {} {} {} re f".format(*(_num(round(v, 2)) for v in (
                x0, y0, x1 - x0, y1 - y0)))
        return "q " + clip + "\n".join(ops) + after + " Q"


def _placing(rng, line):
    turn = rng.choices([0, 90, 180, 270, rng.uniform(0, 360)], [55, 5, 5, 5, 30])[0]
    if turn:
        line.tags.add("turned" if turn % 90 else "turned-quarter")
    a = math.radians(turn)
    return [math.cos(a), math.sin(a), -math.sin(a), math.cos(a),
            rng.uniform(60, 300), rng.uniform(60, 340)]


def _form(pdf, content, resources, matrix):
    return pdf.add(pdf.stream(content, " /Type /XObject /Subtype /Form"
                              " /BBox [-2000 -2000 2000 2000]"
                              f" /Matrix [{_matrix(matrix)}] /Resources {resources}"))


def _bbox(placing, box):
    corners = [_apply(placing, x, y) for x in (box[0], box[2]) for y in (box[1], box[3])]
    xs, ys = [c[0] for c in corners], [c[1] for c in corners]
    return [round(min(xs) - 10, 2), round(min(ys) - 10, 2),
            round(max(xs) + 10, 2), round(max(ys) + 10, 2)]


def document(rng, first_word):
    """The two pages' file and page 2's lines (each with its tags and the
    texts a reader may read from it)."""
    pdf = Pdf()
    pdf.add("<< /Type /Catalog /Pages 2 0 R >>")
    pdf.add("<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>")
    pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R"
            " /Resources << /Font << /F1 5 0 R >> >> >>")
    pdf.add(pdf.stream(f"BT /F1 12 Tf 72 350 Td ({first_word} plan) Tj ET"))
    pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    page = pdf.add(None)
    fonts = [make_font(rng, pdf) for _ in range(rng.choice([1, 1, 2]))]
    font_dict = pdf.add("<< " + " ".join(f"/F{i + 1} {f.ref} 0 R" for i, f in enumerate(fonts))
                        + " >>")
    resources = f"<< /Font {font_dict} 0 R >>"
    content, xobjects, annots, lines = [], {}, [], []
    for _ in range(rng.randint(1, 4)):
        i = rng.randrange(len(fonts))
        line = _Line(rng, fonts[i], f"F{i + 1}")
        lines.append(line)
        placing = _placing(rng, line)
        where = rng.choices(["page", "form", "annot"], [70, 15, 15])[0]
        if where == "page":
            if rng.random() < 0.5:
                content.append(line.content(placing))
            else:
                content.append(f"q {_matrix(placing)} cm {line.content(None)} Q")
            continue
        if where == "annot":
            drawn = f"q {_matrix(placing)} cm {line.content(None)} Q"
            rect = " ".join(map(_num, _bbox(placing, line.extent())))
            ap = pdf.add(pdf.stream(drawn, f" /Type /XObject /Subtype /Form /BBox [{rect}]"
                                           f" /Resources {resources}"))
            if rng.random() < 0.5:
                line.tags.add("annot-freetext")
                annots.append(pdf.add(
                    f"<< /Type /Annot /Subtype /FreeText /Rect [{rect}] /F 4"
                    f" /DA (/Helv 10 Tf 0 g) /Contents ({' '.join(line.words)})"
                    f" /AP << /N {ap} 0 R >> >>"))
            else:
                line.tags.add("annot-square")
                annots.append(pdf.add(f"<< /Type /Annot /Subtype /Square /Rect [{rect}] /F 4"
                                      f" /C [0 0 1] /AP << /N {ap} 0 R >> >>"))
            continue
        form = _form(pdf, line.content(None), resources, placing)
        shape = rng.choices(["form", "form-twice", "form-nested"], [60, 20, 20])[0]
        line.tags.add(shape)
        if shape == "form-nested":
            name = f"Fm{form}"
            form = _form(pdf, f"q /{name} Do Q", f"<< /XObject << /{name} {form} 0 R >> >>",
                         [1, 0, 0, 1, rng.uniform(-20, 20), rng.uniform(-20, 20)])
        xobjects[f"Fm{form}"] = form
        content.append(f"q /Fm{form} Do Q")
        if shape == "form-twice":
            content.append("q 1 0 0 1 {} {} cm /Fm{} Do Q".format(
                _num(round(rng.uniform(-60, 60), 2)), _num(round(rng.uniform(-60, 60), 2)), form))
    xobject = ""
    if xobjects:
        xobject = " /XObject << " + " ".join(f"/{k} {v} 0 R" for k, v in xobjects.items()) + " >>"
    pdf.set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400]"
            f" /Contents {pdf.add(pdf.stream(chr(10).join(content)))} 0 R"
            f" /Resources << /Font {font_dict} 0 R{xobject} >>"
            + (" /Annots [" + " ".join(f"{a} 0 R" for a in annots) + "]" if annots else "")
            + " >>")
    return write_pdf(pdf.objs), lines
