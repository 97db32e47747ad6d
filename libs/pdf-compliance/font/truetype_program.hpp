// Embedded TrueType programs as the font checks read them: units per em,
// glyph count, cmap lookups and advances, through the sfnt table reader.
// Parsed once a run per stream object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-font/sfnt/cmap.hpp"
#include "pdf-font/sfnt/font.hpp"
#include "pdf-font/sfnt/metrics.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance::check {

class TrueTypeProgram {
 public:
  // Font number 0 of the bytes; none without a readable table directory,
  // `head` or `maxp`. A missing cmap or metrics table leaves lookups empty.
  static std::optional<TrueTypeProgram> parse(DecodedBytes bytes);

  uint16_t units_per_em() const { return units_per_em_; }
  uint16_t num_glyphs() const { return num_glyphs_; }
  const DecodedBytes& bytes() const { return bytes_; }

  // The glyph of a character through the Unicode subtables (platform 0, or
  // platform 3 with encoding 1 or 10), the first in record order that maps
  // it to a glyph other than 0.
  // Answers are kept: a program asked for the same characters on many pages
  // searches its subtables once.
  std::optional<uint16_t> glyph_index(char32_t c) const;
  // The glyph of a character in the first (3,1) subtable; none when there is
  // no such subtable, its format has no lookup, or it maps to glyph 0.
  std::optional<uint16_t> windows_unicode_glyph(char32_t c) const;
  // The glyph of a one-byte code in the first (1,0) subtable (Mac Roman);
  // none as above.
  std::optional<uint16_t> mac_roman_glyph(uint8_t code) const;
  std::optional<uint16_t> advance(uint16_t gid) const;
  // Whether the glyph has outline data in `glyf` (a subset keeps empty slots
  // for the glyphs it drops); none without a readable `loca`, or past the
  // glyph count.
  std::optional<bool> has_outline(uint16_t gid) const;

 private:
  explicit TrueTypeProgram(DecodedBytes bytes) : bytes_(std::move(bytes)) {}
  DecodedBytes bytes_;  // what the tables view
  uint16_t units_per_em_ = 0;
  uint16_t num_glyphs_ = 0;
  // The Unicode subtables in record order, one per distinct offset.
  std::vector<pdf_font::sfnt::CmapSubtable> unicode_;
  // The first (3,1) record's subtable (none when it does not read).
  std::optional<pdf_font::sfnt::CmapSubtable> windows_;
  // The first (1,0) record's subtable.
  std::optional<pdf_font::sfnt::CmapSubtable> mac_;
  std::optional<pdf_font::sfnt::HorizontalMetrics> metrics_;
  std::span<const uint8_t> loca_;
  bool long_loca_ = false;
  mutable std::unordered_map<char32_t, uint16_t> glyphs_;  // 0: none
};

// `advance` × 1000 ÷ units per em, to the nearest integer (halves away from
// zero), held to the signed 32-bit range.
int32_t scaled_advance(uint16_t advance, uint16_t units_per_em);

// Parsed programs kept for a run, together at most this many decoded bytes;
// past it a program is parsed afresh on each request.
inline constexpr uint64_t kTrueTypeKeepBudget = uint64_t{64} << 20;

// The descriptor's /FontFile2 decoded and parsed, once a run per object; null
// when it is absent, does not decode or does not parse.
std::shared_ptr<const TrueTypeProgram> truetype_program(RunContext& run,
                                                        const pdf_syntax::Dict& descriptor);

}  // namespace pdf_compliance::check
