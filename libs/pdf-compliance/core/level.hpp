// The eleven PDF/A levels, their part families and the reading of a declared
// part and conformance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pdf_compliance {

// The values are relied on: part 2 and later are the values from 2 up, part 4
// the values from 8 up.
enum class PdfALevel : uint8_t { A1a, A1b, A2a, A2b, A2u, A3a, A3b, A3u, A4, A4f, A4e };

inline constexpr int kLevelCount = 11;

// 1 to 4.
uint8_t part_of(PdfALevel level);

// "1a" ... "4e"; plain "4" for PDF/A-4.
std::string_view level_name(PdfALevel level);
// The inverse of level_name, case-insensitive; none for any other text.
std::optional<PdfALevel> parse_level_name(std::string_view text);
// "PDF/A-2B"; "PDF/A-4" for plain PDF/A-4.
std::string display_name(PdfALevel level);

// The level a declared part and conformance name. A conformance counts only as
// one letter (ASCII case folded); parts 1 to 3 fall back to their b level and
// part 4 to plain 4. None for any part outside 1 to 4.
std::optional<PdfALevel> from_parts(uint8_t part, std::string_view conformance);

// A set of levels, one bit a level value.
using LevelMask = uint16_t;
constexpr LevelMask mask_of(PdfALevel l) { return LevelMask(1u << static_cast<unsigned>(l)); }
inline constexpr LevelMask kAllLevels = 0x7FF;
inline constexpr LevelMask kPart1 = 0x003;
inline constexpr LevelMask kParts2And3 = 0x0FC;
inline constexpr LevelMask kPart3 = 0x0E0;
inline constexpr LevelMask kPart4 = 0x700;
inline constexpr LevelMask kParts2To4 = kParts2And3 | kPart4;
inline constexpr LevelMask kALevels =
    mask_of(PdfALevel::A1a) | mask_of(PdfALevel::A2a) | mask_of(PdfALevel::A3a);
inline constexpr LevelMask kUnicodeLevels =
    mask_of(PdfALevel::A2u) | mask_of(PdfALevel::A3u) | kPart4;
constexpr bool in(LevelMask m, PdfALevel l) { return (m & mask_of(l)) != 0; }

}  // namespace pdf_compliance
