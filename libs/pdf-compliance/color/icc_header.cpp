#include "pdf-compliance/color/icc_header.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "pdf-compliance/color/output_intent.hpp"

namespace pdf_compliance::check {

uint32_t icc_declared_size(ProfileBytes p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

ProfileBytes icc_device_class(ProfileBytes p) { return p.subspan(kIccClassOffset, 4); }
ProfileBytes icc_color_space(ProfileBytes p) { return p.subspan(kIccColorSpaceOffset, 4); }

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

bool same_profile_ignoring_id(ProfileBytes a, ProfileBytes b) {
  if (a.size() != b.size()) return false;
  const size_t n = a.size();
  if (n <= kIccIdOffset) return std::equal(a.begin(), a.end(), b.begin());
  const size_t tail = std::min(n, kIccIdEnd);
  return std::equal(a.begin(), a.begin() + kIccIdOffset, b.begin()) &&
         std::equal(a.begin() + tail, a.end(), b.begin() + tail);
}

}  // namespace pdf_compliance::check
