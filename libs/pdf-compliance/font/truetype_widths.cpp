// Declared widths against TrueType advances (scaled to thousandths of an em,
// 2 units of tolerance), for simple fonts and CIDFontType2 descendants.
#include <fmt/format.h>

#include "pdf-compliance/font/cid_widths.hpp"
#include "pdf-compliance/font/encodings.hpp"
#include "pdf-compliance/font/program_widths.hpp"
#include "pdf-compliance/font/truetype_program.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Stream;

namespace {
// A difference of exactly 2 still passes: a scaled advance of 500 agrees with a declared 502 and
// disagrees with 503.
constexpr int64_t kTolerance = 2;
}  // namespace

// Goes through the codes of /Widths, maps each to a character and then to a glyph, and compares
// that glyph's advance. The first wrong width of a present glyph ends the check, while absent
// glyphs let it go on. A font whose widths, program or encoding cannot be used is left without a
// finding.
void check_truetype_simple_widths(const WidthsContext& c, const Dict& descriptor) {
  auto widths = read_simple_widths(c.font, descriptor);
  if (!widths) return;
  const std::optional<CodeSet> shown = rendered_codes_for_font(c);
  auto program = truetype_program(c.run, descriptor);
  if (!program || program->units_per_em() == 0) return;
  auto range = width_range(*widths);
  if (!range) return;
  // The WinAnsi table serves both a font that names WinAnsiEncoding and a nonsymbolic font that
  // names no base encoding. Any other named encoding except MacRomanEncoding ends the check.
  auto to_char = winansi_code_to_char;
  bool mac_roman = false;
  if (auto encoding = base_encoding_name(c.font, c.xref())) {
    mac_roman = *encoding == "MacRomanEncoding";
    if (mac_roman)
      to_char = macroman_code_to_char;
    else if (*encoding != "WinAnsiEncoding")
      return;
  } else if (is_symbolic(c.font)) {
    return;
  }
  const uint16_t upem = program->units_per_em();
  bool missing_reported = false;
  for (uint64_t k = 0; k < range->count; ++k) {
    const uint64_t code = range->first + k;
    const int32_t w = widths->widths[k];
    // An entry equal to /MissingWidth is passed over before any glyph lookup, so it can raise
    // neither a width finding nor an absent-glyph finding.
    if (widths->missing_width && w == *widths->missing_width) continue;
    const auto low = static_cast<uint8_t>(code);
    if (shown && !shown->test(low)) continue;
    auto ch = to_char(low);
    if (!ch) continue;
    std::optional<uint16_t> glyph;
    // Codes 128 to 159 are looked up in the (3,1) subtable alone, and a code with no glyph there
    // is dropped without the absent-glyph finding that other codes get.
    if (code >= 128 && code <= 159) {
      glyph = program->windows_unicode_glyph(*ch);
      if (!glyph) continue;
    } else {
      glyph = program->glyph_index(*ch);
      // A program with only a Mac Roman subtable still has the glyph: its
      // code there is the MacRoman code, or the same code for ASCII.
      if (!glyph && (mac_roman || *ch < 0x80)) glyph = program->mac_roman_glyph(low);
    }
    if (glyph) {
      // With no set of shown codes a zero entry cannot be told from an unused code, so it is
      // accepted.
      if (!shown && w == 0) continue;
      auto advance = program->advance(*glyph);
      if (!advance) continue;
      // For example, an advance of 1229 at 2048 units per em scales to 600.
      const int32_t scaled = scaled_advance(*advance, upem);
      if (width_distance(scaled, w) > kTolerance) {
        c.error("6.3.5-fw", fmt::format("Font {} code {} (U+{:04X}): TrueType width {} != PDF "
                                        "/Widths[{}] {}",
                                        c.name, code, uint32_t(*ch), scaled, k, w));
        return;
      }
      continue;
    }
    // Codes outside a known set were skipped above, so this is true whenever the set exists.
    // Without the set, only a nonzero width makes an absent glyph worth reporting.
    const bool code_shown = shown && shown->test(low);
    if (!missing_reported && (w != 0 || code_shown)) {
      missing_reported = true;
      c.error("6.2.11.4.1",
              fmt::format("Font {} code {} (U+{:04X}): glyph not present in embedded font program",
                          c.name, code, uint32_t(*ch)));
    }
    if (!code_shown) continue;
    // A shown code without a glyph is held to the advance of glyph 0. There is no return here, so
    // several such codes can each add a finding, unlike the single absent-glyph report.
    if (auto notdef = program->advance(0)) {
      const int32_t scaled = scaled_advance(*notdef, upem);
      if (width_distance(scaled, w) > kTolerance)
        c.error("6.3.5-fw", fmt::format("Font {} code {} (U+{:04X}): glyph absent, .notdef "
                                        "advance {} != PDF /Widths[{}] {}",
                                        c.name, code, uint32_t(*ch), scaled, k, w));
    }
  }
}

// Returns true once a mismatch has been reported, and false both when the widths agree and when
// they cannot be compared.
bool check_cidfont_type2_widths(const WidthsContext& c, const Dict& cidfont, const Dict& descriptor,
                                std::string_view label) {
  const auto& xref = c.xref();
  auto program = truetype_program(c.run, descriptor);
  if (!program || program->units_per_em() == 0) return false;
  // The code below uses the CID itself as the glyph index, which holds only for an absent or
  // Identity map.
  if (get_resolved<Stream>(cidfont, "CIDToGIDMap", xref)) return false;
  if (auto map = get_resolved<Name>(cidfont, "CIDToGIDMap", xref); map && *map != "Identity")
    return false;
  const uint16_t upem = program->units_per_em();
  const auto [all, list] = read_cidfont_widths(cidfont);
  const bool found = any_listed_width(list, [&](uint64_t cid, int32_t w) {
    if (!c.compares_cid(cid)) return false;
    auto advance = program->advance(static_cast<uint16_t>(cid));
    if (!advance || *advance == 0) return false;
    const int32_t scaled = scaled_advance(*advance, upem);
    if (width_distance(scaled, w) <= kTolerance) return false;
    c.error("6.3.5-fw", fmt::format("Font {} CID {}: TrueType width {} != PDF /W entry {}", label,
                                    cid, scaled, w));
    return true;
  });
  if (found) return true;
  auto dw = cidfont.get<int32_t>("DW");
  // An absent /DW is not replaced by a default value: without a positive explicit one there is
  // nothing to compare.
  if (!dw || *dw <= 0 || all.size() > list.size()) return false;
  // Glyphs 0 to 3 are never held to /DW. With no /W entries the scan runs to the glyph count;
  // otherwise it fills the gaps between the lowest and highest listed CID, so entries from 10 to
  // 40 give glyphs 10 to 40.
  uint64_t from = 4, to = program->num_glyphs();
  if (!all.empty()) {
    from = std::max<uint64_t>(*all.min_cid(), 4);
    // The cap keeps the narrowing to 16 bits below from wrapping.
    to = std::min<uint64_t>(uint64_t(*all.max_cid()) + 1, 0x10000);
  }
  for (uint64_t gid = from; gid < to; ++gid) {
    if (!c.compares_cid(gid) || all.width(static_cast<uint32_t>(gid))) continue;
    auto advance = program->advance(static_cast<uint16_t>(gid));
    if (!advance || *advance == 0) continue;
    const int32_t scaled = scaled_advance(*advance, upem);
    if (width_distance(scaled, *dw) > kTolerance) {
      c.error("6.3.5-fw", fmt::format("Font {} GID {}: TrueType advance {} != /DW {} (not in /W)",
                                      label, gid, scaled, *dw));
      return true;
    }
  }
  return false;
}

}  // namespace pdf_compliance::check
