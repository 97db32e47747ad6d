// Lexical pieces the content and byte scans share: their white space, token
// splitting, number reading, and results kept per content so that pages
// sharing one content are scanned once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"

namespace pdf_compliance::check {

using Bytes = std::span<const uint8_t>;

constexpr bool is_ws(uint8_t b) { return bytes::is_white(b); }
constexpr bool is_hex_digit(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
}
constexpr uint8_t hex_value(uint8_t b) {
  return b <= '9' ? b - '0' : static_cast<uint8_t>((b | 0x20) - 'a' + 10);
}
constexpr bool is_ascii_letter(uint8_t b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}
constexpr bool is_ascii_digit(uint8_t b) { return b >= '0' && b <= '9'; }

inline std::string_view as_text(Bytes b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Calls `f(token)` for every maximal run of bytes that are not white space.
template <class F>
void for_each_token(Bytes b, F&& f) {
  bytes::for_each_non_white_run(b, [&](size_t from, size_t to) { f(b.subspan(from, to - from)); });
}

// The first private-use code point of UTF-16BE units from `from`: a unit of
// U+E000 to U+F8FF, or a surrogate pair at U+F0000 or above (`supplementary`).
// A pair below U+F0000 is stepped over whole; any other unit alone.
struct PrivateUse {
  uint32_t code;
  bool supplementary;
};
std::optional<PrivateUse> first_private_use(Bytes units, size_t from);

// A token read as a 64-bit float the way a plain decimal reader takes it: an
// optional sign, then digits with at most one point and an optional exponent,
// or inf, infinity or nan in any case; nothing else. Too large a value is
// infinite, too small a one zero.
std::optional<double> parse_real(std::string_view s);

// The position after the literal string opening at `open`, nested
// parentheses counted and a backslash skipping the byte after it; the end of
// the bytes when it is not closed.
size_t skip_literal(Bytes b, size_t open);

// Results of a pure scan of content bytes, kept for each distinct content
// the run's decode cache holds (an address it keeps is not reused within the
// run); contents the cache did not keep are scanned each time.
template <class T>
class ContentMemo {
 public:
  template <class Scan>
  T get(const DecodedBytes& bytes, Scan&& scan) {
    if (bytes.use_count() < 2) return scan(Bytes(*bytes));
    auto it = memo_.find(bytes.get());
    if (it != memo_.end()) return it->second.second;
    T result = scan(Bytes(*bytes));
    memo_.emplace(bytes.get(), std::pair{bytes, result});
    return result;
  }

 private:
  std::unordered_map<const void*, std::pair<DecodedBytes, T>> memo_;
};

// A page's content at most `limit` bytes long, or null.
inline DecodedBytes page_content_within(RunContext& run, size_t index, size_t limit) {
  auto c = run.page_content(index);
  return c && c->size() <= limit ? c : nullptr;
}

}  // namespace pdf_compliance::check
