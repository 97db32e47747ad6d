/*
 * Converts between level values, their names and declared part and conformance pairs. The two
 * tables are indexed by the numeric value of PdfALevel, so their entries must keep the order of
 * the enumerators.
 */
#include "pdf-compliance/core/level.hpp"

#include <array>

namespace pdf_compliance {

namespace {

constexpr std::array<uint8_t, kLevelCount> kParts = {1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
constexpr std::array<std::string_view, kLevelCount> kNames = {"1a", "1b", "2a", "2b", "2u", "3a",
                                                              "3b", "3u", "4",  "4f", "4e"};

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

uint8_t part_of(PdfALevel level) { return kParts[static_cast<size_t>(level)]; }

std::string_view level_name(PdfALevel level) { return kNames[static_cast<size_t>(level)]; }

std::optional<PdfALevel> parse_level_name(std::string_view text) {
  std::string folded;
  // Folds ASCII letters only, independent of the locale, so "2B" finds "2b".
  for (char c : text) folded += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == folded) return static_cast<PdfALevel>(i);
  return std::nullopt;
}

std::string display_name(PdfALevel level) {
  std::string out = "PDF/A-";
  for (char c : level_name(level)) out += ascii_upper(c);
  return out;
}

std::optional<PdfALevel> from_parts(uint8_t part, std::string_view conformance) {
  // Anything but a single character becomes NUL, which matches no letter below and so takes the
  // part's fallback. For example, part 2 with "u" gives A2u, while part 2 with "AB" gives A2b.
  char letter = conformance.size() == 1 ? ascii_upper(conformance[0]) : '\0';
  using L = PdfALevel;
  switch (part) {
    case 1:
      return letter == 'A' ? L::A1a : L::A1b;
    case 2:
      return letter == 'A' ? L::A2a : letter == 'U' ? L::A2u : L::A2b;
    case 3:
      return letter == 'A' ? L::A3a : letter == 'U' ? L::A3u : L::A3b;
    case 4:
      return letter == 'F' ? L::A4f : letter == 'E' ? L::A4e : L::A4;
    default:
      return std::nullopt;
  }
}

}  // namespace pdf_compliance
