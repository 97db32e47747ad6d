/*
 * Reads fields at fixed offsets straight from the bytes of an ICC profile and decides whether two
 * byte strings hold the same profile. The field readers do not check the length, so callers must
 * do so first, while the comparison checks it for itself.
 */
#include "pdf-compliance/color/icc_header.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "pdf-compliance/color/output_intent.hpp"
#include "support/crypto.hpp"

namespace pdf_compliance::check {

// Each byte is widened to unsigned before the shift, since a first byte of 0x80 or more would
// overflow a signed int. Bytes 00 00 02 0C give 524.
uint32_t icc_declared_size(ProfileBytes p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

ProfileBytes icc_device_class(ProfileBytes p) { return p.subspan(kIccClassOffset, 4); }
ProfileBytes icc_color_space(ProfileBytes p) { return p.subspan(kIccColorSpaceOffset, 4); }

// The match is on all four bytes, case and padding blanks included, so "RGB " matches and "RGB"
// does not.
std::optional<unsigned> icc_signature_components(ProfileBytes sig) {
  struct Row {
    std::string_view sig;
    unsigned count;
  };
  static constexpr Row kRows[] = {
      {"GRAY", 1}, {"2CLR", 2}, {"RGB ", 3}, {"Lab ", 3}, {"Luv ", 3}, {"XYZ ", 3},  {"Yxy ", 3},
      {"YCbr", 3}, {"HLS ", 3}, {"HSV ", 3}, {"3CLR", 3}, {"CMY ", 3}, {"CMYK", 4},  {"4CLR", 4},
      {"5CLR", 5}, {"6CLR", 6}, {"7CLR", 7}, {"8CLR", 8}, {"9CLR", 9}, {"ACLR", 10}, {"BCLR", 0},
      {"CCLR", 0}, {"DCLR", 0}, {"ECLR", 0}, {"FCLR", 0}, {"ncl ", 0}};
  std::string_view s(reinterpret_cast<const char*>(sig.data()), sig.size());
  for (const Row& r : kRows)
    if (r.sig == s) return r.count;
  return std::nullopt;
}

namespace {

std::array<uint8_t, 16> profile_id(ProfileBytes p) {
  std::array<uint8_t, 16> id;
  std::copy(p.begin() + kIccIdOffset, p.begin() + kIccIdEnd, id.begin());
  if (std::any_of(id.begin(), id.end(), [](uint8_t b) { return b != 0; })) return id;
  // The input is a read-only view, so the fields are cleared in a copy. The ID field is already
  // zero when this point is reached and needs no clearing.
  std::vector<uint8_t> zeroed(p.begin(), p.end());
  std::fill(zeroed.begin() + 44, zeroed.begin() + 48, 0);  // profile flags
  std::fill(zeroed.begin() + 64, zeroed.begin() + 68, 0);  // rendering intent
  const support::crypto::Buffer digest = support::crypto::md5({support::crypto::Span(zeroed)});
  std::copy_n(digest.begin(), std::min<size_t>(16, digest.size()), id.begin());
  return id;
}

}  // namespace

bool same_profile_by_id(ProfileBytes a, ProfileBytes b) {
  // One short profile is enough to choose the byte comparison, which also requires equal lengths.
  if (a.size() < kIccIdEnd || b.size() < kIccIdEnd)
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  return profile_id(a) == profile_id(b);
}

}  // namespace pdf_compliance::check
