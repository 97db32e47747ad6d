/*
 * Answers the glyph-to-SID question for the three predefined charsets, which take no bytes from
 * the font, and instantiates the charset reader and its lookups for LenientPolicy.
 */
#include "pdf-font/font/cff/charset.hpp"

#include "pdf-font/font/cff/charset_impl.hpp"
#include "pdf-font/font/cff/policy.hpp"
#include "pdf-font/font/cff/tables.hpp"

namespace pdf_font::font::cff::charset {

std::optional<std::uint16_t> predefined_gid_to_sid(CharsetKind kind, std::uint16_t gid) {
  switch (kind) {
    case CharsetKind::IsoAdobe:
      // The SID equals the glyph id for 0 to 228; glyphs beyond that have none.
      if (gid <= 228) return gid;
      return std::nullopt;
    case CharsetKind::Expert:
      if (gid < tables::kExpertCharset.size()) return tables::kExpertCharset[gid];
      return std::nullopt;
    case CharsetKind::ExpertSubset:
      if (gid < tables::kExpertSubsetCharset.size()) return tables::kExpertSubsetCharset[gid];
      return std::nullopt;
    // Stored formats are looked up in the charset's own data by gid_to_sid.
    default:
      return std::nullopt;
  }
}

template struct BasicCharset<LenientPolicy>;
template std::optional<BasicCharset<LenientPolicy>> parse_charset<LenientPolicy>(std::uint16_t,
                                                                                 Stream&);

}  // namespace pdf_font::font::cff::charset
