/*
 * Finds the end of an unclosed stream by scanning raw bytes, without parsing objects. One pass
 * finds the nearest object boundary, and a second looks for a stream keyword before it, so the
 * earlier of the two wins. Both share one word search and differ only in the test that accepts a
 * hit.
 */
#include "pdf-syntax/stream_bound.hpp"

#include <cstring>
#include <optional>
#include <string_view>

#include "pdf-syntax/trivia.hpp"

namespace pdf_syntax {

namespace {

// The first `word` in [from, to) for which `accept(position)` gives a place.
template <class Accept>
std::optional<std::size_t> find_word(std::span<const std::uint8_t> buf, std::size_t from,
                                     std::size_t to, std::string_view word, Accept accept) {
  while (from < to) {
    const void* hit = ::memmem(buf.data() + from, to - from, word.data(), word.size());
    if (!hit) return std::nullopt;
    const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - buf.data());
    if (auto found = accept(at)) return found;
    // A refused hit moves the search on by one byte, not to the end of the range.
    from = at + 1;
  }
  return std::nullopt;
}

}  // namespace

std::size_t stream_data_bound(std::span<const std::uint8_t> buf, std::size_t start) {
  if (start >= buf.size()) return buf.size();
  const auto after_end = [&](std::size_t at) {
    return at >= start + 3 && std::memcmp(buf.data() + at - 3, "end", 3) == 0;
  };
  const auto header_or_endobj = [&](std::size_t at) -> std::optional<std::size_t> {
    if (after_end(at)) return at - 3;
    // Back over the header's white space, generation, white space, number.
    std::size_t p = at;
    const auto back = [&](bool (*pred)(std::uint8_t)) {
      const std::size_t was = p;
      while (p > start && pred(buf[p - 1])) --p;
      return p < was;
    };
    back(is_white_space);
    // With "12 0 obj" at offset 100, "obj" is at 105 and p steps back through 104, 103 and 102 to
    // 100. White space before "obj" may be missing, but both numbers and the gap between them are
    // required.
    if (!back(is_digit) || !back(is_white_space) || !back(is_digit)) return std::nullopt;
    return p;
  };
  const auto stream_keyword = [&](std::size_t at) -> std::optional<std::size_t> {
    if (after_end(at)) return std::nullopt;
    std::size_t p = at + 6;
    while (p < buf.size() && (buf[p] == ' ' || buf[p] == '\t')) ++p;
    // Blanks may follow the keyword, but a line break must come next, so "stream" inside running
    // text or at the very end of the buffer is refused.
    if (p >= buf.size() || (buf[p] != '\n' && buf[p] != '\r')) return std::nullopt;
    return at;
  };
  const std::size_t object =
      find_word(buf, start, buf.size(), "obj", header_or_endobj).value_or(buf.size());
  return find_word(buf, start, object, "stream", stream_keyword).value_or(object);
}

}  // namespace pdf_syntax
