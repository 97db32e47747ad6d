// Type 1 programs as the width check reads them: a light reader that finds
// the program's own encoding, the hsbw/sbw width of each charstring and the
// FontMatrix scale by byte searches, and the comparison of a simple font's
// /Widths with those widths.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "pdf-compliance/core/report.hpp"
#include "pdf-compliance/font/type1_names.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_compliance::check {

struct T1Parsed {
  // Code to glyph name from the "dup" lines of the clear text and of the
  // private part (the latter winning).
  std::map<uint8_t, std::string> encoding;
  // Glyph name to hsbw/sbw width in glyph units; seac-built glyphs have none.
  std::unordered_map<std::string, int32_t> widths;
  // The first number of /FontMatrix; 0.001 when none is found.
  double font_matrix_scale = 0.001;
};

// None when the program has no encrypted part to read (no "eexec", too
// short, or a PFB file that does not split).
std::optional<T1Parsed> t1_parse_program(std::span<const uint8_t> program);

// One charstring (lenIV bytes already dropped): its hsbw or sbw width, unless
// it is built by seac (directly, or through a subroutine of `seac_subrs`).
struct CharstringScan {
  std::optional<int32_t> width;
  bool seac = false;
};
CharstringScan t1_scan_charstring(std::span<const uint8_t> cs,
                                  const std::unordered_set<uint32_t>& seac_subrs);

struct SimpleFontWidths {
  std::string_view font_name;
  int32_t first_char = 0;
  int32_t last_char = 0;
  std::span<const int32_t> widths;
  std::optional<int32_t> missing_width;
  size_t page_index = 0;
  // The codes the content paints with the font; none compares every code.
  std::optional<std::bitset<256>> painted;
};

// The /Widths of a simple font against the widths of its parsed Type 1
// program, each code naming its glyph by `names`; the first disagreement is one "6.3.5-fw" finding.
void check_type1_simple_widths(const T1Parsed& program, const Type1CodeNames& names,
                               const SimpleFontWidths& w, Issues& issues);

}  // namespace pdf_compliance::check
