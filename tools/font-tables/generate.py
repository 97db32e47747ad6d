#!/usr/bin/env python3
"""Writes the embedded font tables. For the font library: the glyph list, the
base encodings, the built-in encodings of Symbol and ZapfDingbats, and the
characters of the WinAnsi and Mac OS Roman codes. For the interpreter: the 14
standard substitute programs (bare CFF taken from Debian's fonts-urw-base35
OpenType files) and their AFM metrics.

Usage: generate.py <urw opentype dir> <urw afm dir> <encodings out.cpp> <fonts out.cpp>
"""
import codecs
import struct
import sys

import fontTools.agl as agl

# StandardFont order: (OpenType file stem, AFM stem).
STANDARD_FONTS = [
    "NimbusSans-Regular", "NimbusSans-Bold", "NimbusSans-Italic", "NimbusSans-BoldItalic",
    "NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-Italic",
    "NimbusMonoPS-BoldItalic", "NimbusRoman-Regular", "NimbusRoman-Bold",
    "NimbusRoman-Italic", "NimbusRoman-BoldItalic", "D050000L", "StandardSymbolsPS",
]

# MacExpertEncoding (PDF reference, Annex D): code -> glyph name.
MAC_EXPERT = dict((int(c), n) for c, n in (e.split(":") for e in """
32:space 33:exclamsmall 34:Hungarumlautsmall 35:centoldstyle 36:dollaroldstyle
37:dollarsuperior 38:ampersandsmall 39:Acutesmall 40:parenleftsuperior 41:parenrightsuperior
42:twodotenleader 43:onedotenleader 44:comma 45:hyphen 46:period 47:fraction 48:zerooldstyle
49:oneoldstyle 50:twooldstyle 51:threeoldstyle 52:fouroldstyle 53:fiveoldstyle 54:sixoldstyle
55:sevenoldstyle 56:eightoldstyle 57:nineoldstyle 58:colon 59:semicolon 61:threequartersemdash
63:questionsmall 68:Ethsmall 71:onequarter 72:onehalf 73:threequarters 74:oneeighth
75:threeeighths 76:fiveeighths 77:seveneighths 78:onethird 79:twothirds 86:ff 87:fi 88:fl
89:ffi 90:ffl 91:parenleftinferior 93:parenrightinferior 94:Circumflexsmall 95:hypheninferior
96:Gravesmall 97:Asmall 98:Bsmall 99:Csmall 100:Dsmall 101:Esmall 102:Fsmall 103:Gsmall
104:Hsmall 105:Ismall 106:Jsmall 107:Ksmall 108:Lsmall 109:Msmall 110:Nsmall 111:Osmall
112:Psmall 113:Qsmall 114:Rsmall 115:Ssmall 116:Tsmall 117:Usmall 118:Vsmall 119:Wsmall
120:Xsmall 121:Ysmall 122:Zsmall 123:colonmonetary 124:onefitted 125:rupiah 126:Tildesmall
129:asuperior 130:centsuperior 135:Aacutesmall 136:Agravesmall 137:Acircumflexsmall
138:Adieresissmall 139:Atildesmall 140:Aringsmall 141:Ccedillasmall 142:Eacutesmall
143:Egravesmall 144:Ecircumflexsmall 145:Edieresissmall 146:Iacutesmall 147:Igravesmall
148:Icircumflexsmall 149:Idieresissmall 150:Ntildesmall 151:Oacutesmall 152:Ogravesmall
153:Ocircumflexsmall 154:Odieresissmall 155:Otildesmall 156:Uacutesmall 157:Ugravesmall
158:Ucircumflexsmall 159:Udieresissmall 161:eightsuperior 162:fourinferior 163:threeinferior
164:sixinferior 165:eightinferior 166:seveninferior 167:Scaronsmall 169:centinferior
170:twoinferior 172:Dieresissmall 174:Caronsmall 175:osuperior 176:fiveinferior
178:commainferior 179:periodinferior 180:Yacutesmall 182:dollarinferior 185:Thornsmall
187:nineinferior 188:zeroinferior 189:Zcaronsmall 190:AEsmall 191:Oslashsmall
192:questiondownsmall 193:oneinferior 194:Lslashsmall 201:Cedillasmall 207:OEsmall
208:figuredash 209:hyphensuperior 214:exclamdownsmall 216:Ydieresissmall 218:onesuperior
219:twosuperior 220:threesuperior 221:foursuperior 222:fivesuperior 223:sixsuperior
224:sevensuperior 225:ninesuperior 226:zerosuperior 228:esuperior 229:rsuperior 230:tsuperior
233:isuperior 234:ssuperior 235:dsuperior 241:lsuperior 242:Ogoneksmall 243:Brevesmall
244:Macronsmall 245:bsuperior 246:nsuperior 247:msuperior 248:commasuperior
249:periodsuperior 250:Dotaccentsmall 251:Ringsmall
""".split()))

# The ZapfDingbats glyph names (a1 … a206) to Unicode, by the number after the
# "a"; the ornamental brackets at codes 128–141 of the built-in encoding are
# added from the encoding below (U+2768 onwards, in code order).
ZAPF_DINGBATS_UNICODE = dict((int(n), int(u, 16)) for n, u in (e.split(":") for e in """
1:2701 2:2702 3:2704 4:260E 5:2706 6:271D 7:271E 8:271F 9:2720 10:2721 11:261B 12:261E
13:270C 14:270D 15:270E 16:270F 17:2711 18:2712 19:2713 20:2714 21:2715 22:2716 23:2717
24:2718 25:2719 26:271A 27:271B 28:271C 29:2722 30:2723 31:2724 32:2725 33:2726 34:2727
35:2605 36:2729 37:272A 38:272B 39:272C 40:272D 41:272E 42:272F 43:2730 44:2731 45:2732
46:2733 47:2734 48:2735 49:2736 50:2737 51:2738 52:2739 53:273A 54:273B 55:273C 56:273D
57:273E 58:273F 59:2740 60:2741 61:2742 62:2743 63:2744 64:2745 65:2746 66:2747 67:2748
68:2749 69:274A 70:274B 71:25CF 72:274D 73:25A0 74:274F 75:2751 76:25B2 77:25BC 78:25C6
79:2756 81:25D7 82:2758 83:2759 84:275A 97:275B 98:275C 99:275D 100:275E 101:2761 102:2762
103:2763 104:2764 105:2710 106:2765 107:2766 108:2767 109:2660 110:2665 111:2666 112:2663
117:2709 118:2708 119:2707 120:2460 121:2461 122:2462 123:2463 124:2464 125:2465 126:2466
127:2467 128:2468 129:2469 130:2776 131:2777 132:2778 133:2779 134:277A 135:277B 136:277C
137:277D 138:277E 139:277F 140:2780 141:2781 142:2782 143:2783 144:2784 145:2785 146:2786
147:2787 148:2788 149:2789 150:278A 151:278B 152:278C 153:278D 154:278E 155:278F 156:2790
157:2791 158:2792 159:2793 160:2794 161:2192 162:27A3 163:2194 164:2195 165:2799 166:279B
167:279C 168:279D 169:279E 170:279F 171:27A0 172:27A1 173:27A2 174:27A4 175:27A5 176:27A6
177:27A7 178:27A8 179:27A9 180:27AB 181:27AD 182:27AF 183:27B2 184:27B3 185:27B5 186:27B8
187:27BA 188:27BB 189:27BC 190:27BD 191:27BE 192:279A 193:27AA 194:27B6 195:27B9 196:2798
197:27B4 198:27B7 199:27AC 200:27AE 201:27B1 202:2703 203:2750 204:2752
""".split()))

# Codes the Mac OS Roman character set adds to MacRomanEncoding.
MAC_OS_ROMAN = {173: "notequal", 176: "infinity", 178: "lessequal", 179: "greaterequal",
                182: "partialdiff", 183: "summation", 184: "product", 185: "pi",
                186: "integral", 189: "Omega", 195: "radical", 197: "approxequal",
                198: "Delta", 215: "lozenge", 219: "Euro", 240: "apple"}


def glyph_list():
    """The Adobe Glyph List: name -> code points."""
    out = {}
    for line in agl._aglText.splitlines():
        if not line or line.startswith("#"):
            continue
        name, cps = line.split(";")
        out[name] = [int(c, 16) for c in cps.split()]
    return out


def preferred_names():
    """Code point -> the glyph list's preferred name for new fonts."""
    out = {}
    for line in agl._aglfnText.splitlines():
        if not line or line.startswith("#"):
            continue
        cp, name, _ = line.split(";")
        out[int(cp, 16)] = name
    return out


def from_codec(codec, codes, overrides):
    pref = preferred_names()
    single = {cps[0]: n for n, cps in glyph_list().items() if len(cps) == 1}
    table = {}
    for c in codes:
        if c in overrides:
            table[c] = overrides[c]
            continue
        cp = ord(codecs.decode(bytes([c]), codec))
        table[c] = pref[cp] if cp in pref else single[cp]
    return table


def win_ansi():
    codes = [c for c in list(range(32, 127)) + list(range(128, 256))
             if c not in (129, 141, 143, 144, 157)]
    return from_codec("cp1252", codes, {39: "quotesingle", 45: "hyphen", 96: "grave",
                                        160: "nbspace", 173: "sfthyphen", 175: "macron",
                                        181: "mu", 183: "periodcentered"})


def mac_roman():
    codes = [c for c in list(range(32, 127)) + list(range(128, 256))
             if c not in MAC_OS_ROMAN or c == 219]
    return from_codec("mac_roman", codes, {39: "quotesingle", 45: "hyphen", 96: "grave",
                                           202: "nbspace", 219: "currency", 181: "mu",
                                           225: "periodcentered", 218: "fraction"})


def read_afm(path):
    metrics, encoding = {}, {}
    for line in open(path, encoding="latin-1"):
        if not line.startswith("C "):
            continue
        fields = dict(f.strip().split(None, 1) for f in line.split(";") if f.strip())
        code, name, width = int(fields["C"]), fields["N"], float(fields["WX"])
        metrics[name] = width
        if 0 <= code < 256:
            encoding[code] = name
    return metrics, encoding


def cff_table(path):
    data = open(path, "rb").read()
    num = struct.unpack(">H", data[4:6])[0]
    for i in range(num):
        tag, _, off, length = struct.unpack(">4sIII", data[12 + i * 16:28 + i * 16])
        if tag == b"CFF ":
            return data[off:off + length]
    raise SystemExit(f"no CFF table in {path}")


def literal_byte(b):
    c = chr(b)
    if 32 <= b < 127 and c not in '"\\?':
        return c
    return f"\\{b:03o}"


class Pool:
    def __init__(self):
        self.text = ""
        self.offsets = {}

    def add(self, name):
        if name not in self.offsets:
            self.offsets[name] = len(self.text)
            self.text += name
        return self.offsets[name]


def cstr(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def emit_encoding(out, name, table):
    out.append(f"const std::array<std::string_view, 256> {name} = {{")
    out.append(",".join(cstr(table.get(c, "")) for c in range(256)))
    out.append("};")


def code_chars(codec):
    """Code -> character of a code page; 0 where it defines none."""
    out = []
    for c in range(256):
        try:
            out.append(ord(codecs.decode(bytes([c]), codec)))
        except UnicodeDecodeError:
            out.append(0)
    return out


def emit_pool(out, pool, fn):
    out.append(f"static const char kPool[{len(pool.text) + 1}] =")
    for j in range(0, len(pool.text), 100):
        out.append(cstr(pool.text[j:j + 100]))
    out.append(";")
    out.append(f"std::string_view {fn}(std::uint32_t offset, std::uint8_t len) {{")
    out.append("  return std::string_view(kPool + offset, len);")
    out.append("}")


def encodings_file(afm_dir):
    out = ["// Generated by tools/font-tables/generate.py; do not edit.",
           '#include "pdf-font/font/encodings.hpp"', "",
           "namespace pdf_font::font::encodings {", ""]
    # Names live in one character pool; the tables hold plain integers, which
    # compile far faster than aggregates of views.
    pool = Pool()
    gl = glyph_list()
    out.append(f"static const GlyphNameEntry kGlyphNames[{len(gl)}] = {{")
    for name in sorted(gl):
        cps = gl[name][:4]
        arr = ",".join(f"0x{c:X}" for c in cps + [0] * (4 - len(cps)))
        out.append(f"{{{pool.add(name)},{len(name)},{len(cps)},{{{arr}}}}},")
    out.append("};")
    out.append("std::span<const GlyphNameEntry> glyph_names() { return kGlyphNames; }")

    emit_encoding(out, "MAC_ROMAN", mac_roman())
    emit_encoding(out, "MAC_OS_ROMAN", MAC_OS_ROMAN)
    emit_encoding(out, "WIN_ANSI", win_ansi())
    emit_encoding(out, "MAC_EXPERT", MAC_EXPERT)
    for name, codec in (("WIN_ANSI_CHARS", "cp1252"), ("MAC_OS_ROMAN_CHARS", "mac_roman")):
        out.append(f"const std::array<char32_t, 256> {name} = {{")
        out.append(",".join(f"0x{c:X}" for c in code_chars(codec)))
        out.append("};")

    _, encoding = read_afm(f"{afm_dir}/D050000L.afm")
    emit_encoding(out, "ZAPF_DING_BATS", encoding)
    dingbats = dict(ZAPF_DINGBATS_UNICODE)
    for code in range(128, 142):
        dingbats.setdefault(int(encoding[code][1:]), 0x2768 + code - 128)
    out.append("const std::array<char32_t, 256> ZAPF_DINGBATS_UNICODE = {")
    out.append(",".join(f"0x{dingbats.get(n, 0):X}" for n in range(256)))
    out.append("};")
    _, encoding = read_afm(f"{afm_dir}/StandardSymbolsPS.afm")
    emit_encoding(out, "SYMBOL", encoding)

    emit_pool(out, pool, "pool_text")
    out.append("")
    out.append("}  // namespace pdf_font::font::encodings")
    return out


def fonts_file(otf_dir, afm_dir):
    out = ["// Generated by tools/font-tables/generate.py; do not edit.",
           '#include "pdf-interpret/font/generated.hpp"', "",
           "namespace pdf_interpret::font::generated {", ""]
    pool = Pool()
    metric_names = []
    for i, stem in enumerate(STANDARD_FONTS):
        metrics, _ = read_afm(f"{afm_dir}/{stem}.afm")
        out.append(f"static const Metric kMetrics{i}[{len(metrics)}] = {{")
        out.append(",".join(f"{{{pool.add(n)},{len(n)},{float(metrics[n])!r}f}}"
                            for n in sorted(metrics)))
        out.append("};")
        metric_names.append(f"kMetrics{i}")
        prog = cff_table(f"{otf_dir}/{stem}.otf")
        # A string literal compiles far faster than a list of integers.
        out.append(f"alignas(8) static const char kProgram{i}[{len(prog) + 1}] =")
        for j in range(0, len(prog), 64):
            out.append('"' + "".join(literal_byte(b) for b in prog[j:j + 64]) + '"')
        out.append(";")

    out.append("std::span<const Metric> metrics(std::size_t font) {")
    out.append(f"  static const std::span<const Metric> all[] = {{{','.join(metric_names)}}};")
    out.append("  return font < std::size(all) ? all[font] : std::span<const Metric>{};")
    out.append("}")
    progs = ",".join(f"as_bytes(kProgram{i})" for i in range(len(STANDARD_FONTS)))
    out.append("template <std::size_t N> static std::span<const std::uint8_t> as_bytes(const char (&s)[N]) {")
    out.append("  return {reinterpret_cast<const std::uint8_t*>(s), N - 1};")
    out.append("}")
    out.append("std::span<const std::uint8_t> standard_program(std::size_t font) {")
    out.append(f"  static const std::span<const std::uint8_t> all[] = {{{progs}}};")
    out.append("  return font < std::size(all) ? all[font] : std::span<const std::uint8_t>{};")
    out.append("}")
    emit_pool(out, pool, "metric_pool_text")
    out.append("")
    out.append("}  // namespace pdf_interpret::font::generated")
    return out


def main():
    otf_dir, afm_dir, encodings_path, fonts_path = sys.argv[1:5]
    for path, lines in ((encodings_path, encodings_file(afm_dir)),
                        (fonts_path, fonts_file(otf_dir, afm_dir))):
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
