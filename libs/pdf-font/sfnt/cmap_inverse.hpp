// The characters a program's glyphs stand for, read back from its `cmap`:
// one reading for every reader of the glyphs' text (the content
// interpreter's fonts and redaction's search), so that they name each
// glyph alike.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "pdf-font/sfnt/font.hpp"

namespace pdf_font::sfnt {

// Glyph id → code point over every subtable of the program's cmap (face 0).
// A glyph takes the subtable of the highest priority that maps it ((3,10),
// (0,6), (0,4), (3,1), (0,3), other Unicode-platform ones, then the rest;
// of equal priority the later record), and within it the lowest code point
// that selects it: the ordinary character where a subset maps U+002D and
// U+00AD, or U+0020 and U+00A0, to one glyph. Code points that are no
// Unicode scalar and glyph 0 are passed over; empty for bytes that are no
// sfnt or have no cmap.
std::unordered_map<std::uint16_t, char32_t> cmap_inverse(Bytes program);

}  // namespace pdf_font::sfnt
