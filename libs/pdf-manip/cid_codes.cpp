/*
 * Splits the strings of a Type 0 font into codes and maps codes to CIDs, using a CMap taken from a
 * predefined name or parsed from the font's /Encoding stream. A caller steps through a string by
 * the length read_code returns, which is at least 1, so the walk advances even over bytes that
 * match nothing. read_code accepts a null CMap; cid_of needs a real one.
 */
#include "pdf-manip/cid_codes.hpp"

#include <algorithm>

#include "pdf-font/cmap/name.hpp"
#include "pdf-font/cmap/parse.hpp"
#include "pdf-font/cmap/resolver.hpp"

namespace pdf_manip::cid_codes {

namespace {

// A code of `n` bytes inside one of the CMap's code-space ranges.
bool in_codespace(const CMap& m, std::uint32_t code, std::size_t n) {
  for (const auto& r : m.codespace_ranges) {
    if (r.byte_count != n) continue;
    bool inside = true;
    // Each byte is held against its own bounds rather than the code as one number. With a range of
    // 8140 to 9FFC (hex), 8220 lies between the two ends as a number but is outside, because its
    // second byte 20 is below 40.
    for (std::size_t i = 0; i < n && inside; ++i) {
      const auto shift = static_cast<unsigned>(8 * (n - 1 - i));
      const std::uint32_t b = (code >> shift) & 0xFF;
      inside = b >= ((r.low >> shift) & 0xFF) && b <= ((r.high >> shift) & 0xFF);
    }
    if (inside) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<const CMap> predefined_cmap(std::string_view name) {
  static const auto identity_h = std::make_shared<const CMap>(CMap::identity_h());
  static const auto identity_v = std::make_shared<const CMap>(CMap::identity_v());
  if (name == "Identity-H") return identity_h;
  if (name == "Identity-V") return identity_v;
  return pdf_font::cmap::embedded_cmap(pdf_font::cmap::CMapName::from_str(name));
}

std::shared_ptr<const CMap> encoding_cmap(const tarnwick_mardo::Document& doc,
                                          const tarnwick_mardo::Dictionary& font) {
  const tarnwick_mardo::Object* value = font.find("Encoding");
  if (value && value->reference()) {
    auto target = doc.get_object(*value->reference());
    value = target ? *target : nullptr;
  }
  if (!value) return nullptr;
  if (const auto* n = value->name()) return predefined_cmap(n->bytes);
  if (const auto* s = value->stream()) {
    if (auto m = pdf_font::cmap::parse::parse_inner(s->decoded_or_stored()))
      return std::make_shared<const CMap>(std::move(*m));
  }
  return nullptr;
}

std::pair<std::uint32_t, std::size_t> read_code(const CMap* cmap,
                                                std::span<const std::uint8_t> bytes,
                                                std::size_t offset) {
  if (offset >= bytes.size()) return {0, 1};
  if (!cmap) {
    if (offset + 1 >= bytes.size()) return {bytes[offset], 1};
    return {static_cast<std::uint32_t>(bytes[offset] << 8 | bytes[offset + 1]), 2};
  }
  const std::size_t avail = std::min<std::size_t>(4, bytes.size() - offset);
  // Keeps the value of each prefix, so the code-space pass below need not rebuild them.
  std::uint32_t codes[4] = {};
  std::uint32_t code = 0;
  for (std::size_t n = 1; n <= avail; ++n) {
    code = code << 8 | bytes[offset + n - 1];
    codes[n - 1] = code;
    if (cmap->lookup_cid_code(code, static_cast<std::uint8_t>(n))) return {code, n};
  }
  // A code the CMap leaves unmapped still spans its code-space width, so
  // the codes after it keep their alignment.
  for (std::size_t n = 1; n <= avail; ++n)
    if (in_codespace(*cmap, codes[n - 1], n)) return {codes[n - 1], n};
  return {0, 1};
}

std::optional<std::uint32_t> cid_of(const CMap& cmap, std::uint32_t code) {
  // The code arrives without its length, so each is tried, shortest first: 0x41 is looked up as
  // the one byte 41, then as 00 41, and so on.
  for (std::uint8_t n = 1; n <= 4; ++n)
    if (auto c = cmap.lookup_cid_code(code, n)) return c;
  return std::nullopt;
}

}  // namespace pdf_manip::cid_codes
