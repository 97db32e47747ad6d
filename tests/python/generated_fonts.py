"""Fonts for generated pages: the standard 14 with WinAnsi, MacRoman or
/Differences codes, Type 0 fonts (Identity-H with or without /W, Identity-V)
and simple TrueType fonts embedding a subset of Liberation Sans, and Type 3
fonts read only through their ToUnicode. Each font shows the letters of
LETTERS and the space, and knows its glyphs' advances in 1000ths of the size."""
import functools
import io
import shutil
import subprocess
import zlib

LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
CHARS = LETTERS + " "
_STANDARD = ["Helvetica", "Helvetica-Bold", "Times-Roman", "Times-Italic", "Courier",
             "Courier-BoldOblique"]
# Codes 1.. name the characters: text drawn through them reads only by the differences.
_DIFFERENCES = ("<< /Type /Encoding /Differences [1 "
                + " ".join("/space" if c == " " else f"/{c}" for c in CHARS) + "] >>")


class Font:
    """kind names the shape; show(text) gives the string operand drawing text;
    adv(c) the advance the glyph takes on the page; vertical fonts advance down
    by the size; without widths every glyph advances 1000 and the showing
    operation adds 1000 - adv(c) after it, as producers of such fonts do."""

    def __init__(self, kind, ref, show, adv, vertical=False, no_widths=False):
        self.kind, self.ref, self.show, self.adv = kind, ref, show, adv
        self.vertical, self.no_widths = vertical, no_widths


def _literal(codes):
    return "(" + "".join(chr(b) if chr(b).isalpha() or b == 32 else f"\\{b:03o}"
                         for b in codes) + ")"


def _hex(codes, width=1):
    return "<" + "".join(f"{b:0{2 * width}X}" for b in codes) + ">"


def _to_unicode(pairs, width):
    """A ToUnicode CMap mapping each code (of width bytes) to its character."""
    lo, hi = "00" * width, "FF" * width
    entries = "\n".join(f"<{code:0{2 * width}X}> <{ord(c):04X}>" for code, c in pairs)
    return ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
            f"1 begincodespacerange <{lo}> <{hi}> endcodespacerange\n"
            f"{len(pairs)} beginbfchar\n{entries}\nendbfchar\n"
            "endcmap CMapName currentdict /CMap defineresource pop end end")


@functools.lru_cache(maxsize=None)
def liberation():
    """The subset of Liberation Sans holding CHARS: (program with a Unicode
    cmap, program with a symbolic cmap naming CHARS by codes 1.., glyph id
    and advance per character), or None where the font or fontTools is
    missing. Names, hinting and layout tables are dropped, so no word of the
    font's own texts is in the file."""
    if not shutil.which("fc-match"):
        return None
    path = subprocess.run(["fc-match", "-f", "%{file}", "Liberation Sans"],
                          capture_output=True, text=True).stdout
    if not path.lower().endswith(".ttf"):
        return None
    try:
        from fontTools import subset
        from fontTools.ttLib import TTFont
        from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
    except ImportError:
        return None
    options = subset.Options()
    options.hinting = False
    options.name_IDs = []
    options.name_languages = []
    options.glyph_names = False
    options.layout_features = []
    options.notdef_outline = True
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "kern", "gasp", "DSIG", "FFTM"]
    font = TTFont(path)
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=CHARS)
    subsetter.subset(font)
    best = font.getBestCmap()
    upem = font["head"].unitsPerEm
    glyphs = {c: (font.getGlyphID(best[ord(c)]),
                  round(font["hmtx"][best[ord(c)]][0] * 1000 / upem)) for c in CHARS}

    def program():
        out = io.BytesIO()
        font.save(out)
        return out.getvalue()

    unicode_program = program()
    symbolic = []
    for platform, encoding, fmt, first in ((3, 0, 4, 0xF001), (1, 0, 6, 1)):
        table = CmapSubtable.newSubtable(fmt)
        table.platformID, table.platEncID, table.language = platform, encoding, 0
        table.cmap = {first + i: best[ord(c)] for i, c in enumerate(CHARS)}
        symbolic.append(table)
    font["cmap"].tables = symbolic
    return unicode_program, program(), glyphs


@functools.lru_cache(maxsize=None)
def _compressed(program):
    return zlib.compress(program)


def _font_file(pdf, program):
    """The program as a compressed /FontFile2 stream, one per document."""
    key = ("fontfile", program)
    if key not in pdf.shared:
        pdf.shared[key] = pdf.add(pdf.stream(_compressed(program),
                                             f" /Length1 {len(program)} /Filter /FlateDecode"))
    return pdf.shared[key]


def _descriptor(pdf, name, flags, program):
    return pdf.add(f"<< /Type /FontDescriptor /FontName /{name} /Flags {flags}"
                   " /FontBBox [-200 -250 1100 950] /ItalicAngle 0 /Ascent 905"
                   f" /Descent -212 /CapHeight 716 /StemV 80"
                   f" /FontFile2 {_font_file(pdf, program)} 0 R >>")


def _standard(rng, pdf, glyphs):
    name = rng.choice(_STANDARD)
    encoding = rng.choice(["", "/Encoding /WinAnsiEncoding", "/Encoding /MacRomanEncoding",
                           "/Encoding " + _DIFFERENCES])
    ref = pdf.add(f"<< /Type /Font /Subtype /Type1 /BaseFont /{name} {encoding} >>")
    if "Differences" in encoding:
        show = lambda text: _literal([CHARS.index(c) + 1 for c in text])
    else:
        show = lambda text: _literal([ord(c) for c in text])
    # Helvetica's advances are Liberation Sans's; elsewhere they are near enough.
    adv = (lambda c: 600) if name.startswith("Courier") else (lambda c: glyphs[c][1])
    return Font("standard-14", ref, show, adv)


def _type0(rng, pdf, lib, kind):
    unicode_program, _, glyphs = lib
    vertical, no_widths = kind == "cid-v", kind == "cid-h-no-w"
    widths = "" if no_widths else (
        " /W [" + " ".join(f"{g} [{w}]" for g, w in sorted(glyphs.values())) + "]")
    cid = pdf.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /QXZJKW+GenSans"
                  " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                  f" /FontDescriptor {_descriptor(pdf, 'QXZJKW+GenSans', 32, unicode_program)} 0 R"
                  f" /CIDToGIDMap /Identity{widths} >>")
    cmap = pdf.add(pdf.stream(_to_unicode([(g, c) for c, (g, _) in glyphs.items()], 2)))
    ref = pdf.add(f"<< /Type /Font /Subtype /Type0 /BaseFont /QXZJKW+GenSans"
                  f" /Encoding /Identity-{'V' if vertical else 'H'}"
                  f" /DescendantFonts [{cid} 0 R] /ToUnicode {cmap} 0 R >>")
    return Font(kind, ref, lambda text: _hex([glyphs[c][0] for c in text], 2),
                lambda c: glyphs[c][1], vertical, no_widths)


def _truetype(rng, pdf, lib):
    """A simple TrueType font: WinAnsi codes through a Unicode cmap (with or
    without a ToUnicode), or codes 1.. through a symbolic cmap, read by the
    ToUnicode only."""
    unicode_program, symbolic_program, glyphs = lib
    variant = rng.choice(["winansi", "winansi+tounicode", "symbolic+tounicode"])
    if variant.startswith("winansi"):
        codes = {c: ord(c) for c in CHARS}
        program, flags, encoding = unicode_program, 32, " /Encoding /WinAnsiEncoding"
    else:
        codes = {c: i + 1 for i, c in enumerate(CHARS)}
        program, flags, encoding = symbolic_program, 4, ""
    first, last = min(codes.values()), max(codes.values())
    by_code = {code: glyphs[c][1] for c, code in codes.items()}
    widths = " ".join(str(by_code.get(code, 0)) for code in range(first, last + 1))
    tounicode = ""
    if variant.endswith("tounicode"):
        cmap = pdf.add(pdf.stream(_to_unicode(sorted((v, c) for c, v in codes.items()), 1)))
        tounicode = f" /ToUnicode {cmap} 0 R"
    ref = pdf.add(f"<< /Type /Font /Subtype /TrueType /BaseFont /QXZJKV+GenSans{encoding}"
                  f" /FirstChar {first} /LastChar {last} /Widths [{widths}]"
                  f" /FontDescriptor {_descriptor(pdf, 'QXZJKV+GenSans', flags, program)} 0 R"
                  f"{tounicode} >>")
    show = lambda text: (_literal if variant.startswith("winansi") else _hex)(
        [codes[c] for c in text])
    return Font("truetype-" + variant, ref, show, lambda c: glyphs[c][1])


def _type3(rng, pdf):
    """Glyphs of simple paths, named /g1.. so that only the ToUnicode reads them."""
    procs, widths = [], []
    for i, c in enumerate(CHARS):
        w = 250 if c == " " else 420 + (i * 37) % 300
        widths.append(w)
        if c == " ":
            body = f"{w} 0 d0"
        else:
            apex, bar = 60 + (i * 53) % (w - 120), 100 + (i * 71) % 450
            body = (f"{w} 0 0 0 {w} 700 d1 40 0 m {apex} 700 l {w - 40} 0 l h f"
                    f" 60 {bar} {w - 120} 60 re f")
        procs.append(pdf.add(pdf.stream(body)))
    names = " ".join(f"/g{i + 1}" for i in range(len(CHARS)))
    char_procs = " ".join(f"/g{i + 1} {p} 0 R" for i, p in enumerate(procs))
    cmap = pdf.add(pdf.stream(_to_unicode([(i + 1, c) for i, c in enumerate(CHARS)], 1)))
    ref = pdf.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000]"
                  " /FontMatrix [0.001 0 0 0.001 0 0] /Resources << >>"
                  f" /CharProcs << {char_procs} >>"
                  f" /Encoding << /Type /Encoding /Differences [1 {names}] >>"
                  f" /FirstChar 1 /LastChar {len(CHARS)} /Widths [{' '.join(map(str, widths))}]"
                  f" /ToUnicode {cmap} 0 R >>")
    adv = dict(zip(CHARS, widths))
    return Font("type3", ref, lambda text: _hex([CHARS.index(c) + 1 for c in text]),
                lambda c: adv[c])


def make_font(rng, pdf):
    """A font of a kind drawn by rng, its objects added to pdf (liberation()
    must be there)."""
    lib = liberation()
    kind = rng.choices(["standard-14", "cid-h", "cid-h-no-w", "cid-v", "truetype", "type3"],
                       [30, 15, 10, 10, 20, 15])[0]
    if kind == "standard-14":
        return _standard(rng, pdf, lib[2])
    if kind == "type3":
        return _type3(rng, pdf)
    if kind == "truetype":
        return _truetype(rng, pdf, lib)
    return _type0(rng, pdf, lib, kind)
