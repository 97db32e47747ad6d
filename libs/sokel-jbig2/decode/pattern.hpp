// Pattern dictionary segments: a collective bitmap cut into equal patterns.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sokel-jbig2/bitmap.hpp"
#include "sokel-jbig2/error.hpp"

namespace tarnwick_jbig2::decode::pattern {

inline constexpr std::uint32_t kMaxPatterns = 1u << 20;

struct PatternDictionaryHeader {
  bool hdmmr = false;
  std::uint8_t hdtemplate = 0;
  std::uint8_t hdpw = 0;
  std::uint8_t hdph = 0;
  std::uint32_t graymax = 0;
  std::span<const std::uint8_t> data{};
};

struct PatternDictionary {
  std::vector<Bitmap> patterns;
  std::uint32_t hdpw = 0;
  std::uint32_t hdph = 0;
};

// The first 7 bytes of the segment data; short data or an empty pattern size is
// Parse(UnexpectedEof).
Result<PatternDictionaryHeader> parse(std::span<const std::uint8_t> data);
Result<PatternDictionary> decode(const PatternDictionaryHeader& header);

}  // namespace tarnwick_jbig2::decode::pattern
