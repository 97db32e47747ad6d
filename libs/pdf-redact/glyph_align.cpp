#include "pdf-redact/glyph_align.hpp"

#include <algorithm>

namespace pdf_redact::search_redact {

namespace {

// How far past a difference the two are looked at for a place they agree
// again, and how many characters make one.
constexpr std::size_t kReach = 64;
constexpr std::size_t kAgree = 4;
// Places one alignment tries in all: readings that differ throughout are
// left unpaired past it.
constexpr std::size_t kMaxTries = std::size_t{1} << 22;

}  // namespace

std::vector<std::uint32_t> align_chars(std::span<const char32_t> a, std::span<const char32_t> b) {
  std::vector<std::uint32_t> out(a.size(), kUnpaired);
  const auto agree = [&](std::size_t i, std::size_t j) {
    const std::size_t n = std::min({kAgree, a.size() - i, b.size() - j});
    if (n == 0) return false;
    // At the end of either, what is left agrees or not as a whole.
    if (n < kAgree && n != a.size() - i && n != b.size() - j) return false;
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(i),
                      a.begin() + static_cast<std::ptrdiff_t>(i + n),
                      b.begin() + static_cast<std::ptrdiff_t>(j));
  };
  std::size_t i = 0, j = 0, tries = 0;
  while (i < a.size() && j < b.size() && tries < kMaxTries) {
    if (a[i] == b[j]) {
      out[i++] = static_cast<std::uint32_t>(j++);
      continue;
    }
    // The nearest place, by the characters passed over on both sides
    // together, where the two agree again.
    bool found = false;
    for (std::size_t step = 1; step <= 2 * kReach && !found; ++step)
      for (std::size_t di = 0; di <= std::min(step, kReach); ++di) {
        const std::size_t dj = step - di;
        if (dj > kReach || i + di >= a.size() || j + dj >= b.size()) continue;
        ++tries;
        if (agree(i + di, j + dj)) {
          i += di;
          j += dj;
          found = true;
          break;
        }
      }
    if (!found) {
      // Read otherwise over the whole reach: passed over as a pair.
      ++i;
      ++j;
    }
  }
  return out;
}

}  // namespace pdf_redact::search_redact
