// Two readings of one page's glyphs in drawing order, the read side's and
// the positioned-text decoder's, paired character by character: they walk
// the same content in the same order and mostly read the same characters,
// while they may place glyphs apart (their fonts' widths are their own).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pdf_redact::search_redact {

inline constexpr std::uint32_t kUnpaired = 0xFFFFFFFF;

// For each character of `a`, the index of the same character in `b`, or
// kUnpaired: equal runs are paired in order, and past a difference the two
// are brought together again at the nearest place where a few characters
// agree.
std::vector<std::uint32_t> align_chars(std::span<const char32_t> a, std::span<const char32_t> b);

}  // namespace pdf_redact::search_redact
