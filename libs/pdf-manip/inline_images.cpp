// Cutting inline images out of raw content bytes, without decoding them.
#include <cstring>

#include "mardo/parser/parser.hpp"
#include "pdf-manip/content_editor.hpp"

namespace pdf_manip::content_editor {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool is_delimiter(std::uint8_t b) {
  return tarnwick_mardo::parser::is_white(b) || tarnwick_mardo::parser::is_delimiter(b);
}

// The first two-letter keyword at or after a start position with a delimiter
// before it and a delimiter or the end after it. Whether a position qualifies
// does not depend on where the search started, and the walk asks with rising
// starts, so one answer serves every start up to it: each byte is looked at a
// bounded number of times however many "BI" lead nowhere.
class KeywordFinder {
 public:
  KeywordFinder(std::span<const std::uint8_t> bytes, char first, char second)
      : b_(bytes), first_(first), second_(second) {}

  std::size_t next(std::size_t start) {
    if (searched_ && start >= from_ && (found_ == kNone || start <= found_)) return found_;
    searched_ = true;
    from_ = start;
    found_ = search(start);
    return found_;
  }

 private:
  std::size_t search(std::size_t at) const {
    const std::size_t n = b_.size();
    while (at + 1 < n) {
      const void* hit = std::memchr(b_.data() + at, first_, n - at - 1);
      if (!hit) return kNone;
      const std::size_t q =
          static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - b_.data());
      if (b_[q + 1] == second_ && q > 0 && is_delimiter(b_[q - 1]) &&
          (q + 2 == n || is_delimiter(b_[q + 2])))
        return q;
      at = q + 1;
    }
    return kNone;
  }

  std::span<const std::uint8_t> b_;
  char first_, second_;
  bool searched_ = false;
  std::size_t from_ = 0;
  std::size_t found_ = kNone;
};

// Where an image's data starts, `at` being just past its "ID": one CR, LF
// or CR LF is skipped; any other delimiter belongs to the data.
std::size_t image_data_start(std::span<const std::uint8_t> bytes, std::size_t at) {
  const auto is = [&](std::size_t i, char c) { return i < bytes.size() && bytes[i] == c; };
  if (is(at, '\r')) return is(at + 1, '\n') ? at + 2 : at + 1;
  return is(at, '\n') ? at + 1 : at;
}

}  // namespace

// Strings and comments are not recognised: a delimited BI ... ID ... EI
// inside a string literal is cut as well. The redaction that uses this wants
// every image gone and accepts damage to such rare text.
StrippedContent strip_inline_images(std::span<const std::uint8_t> bytes) {
  StrippedContent result;
  result.content.reserve(bytes.size());
  const std::size_t n = bytes.size();
  KeywordFinder id(bytes, 'I', 'D');
  KeywordFinder ei(bytes, 'E', 'I');
  std::size_t p = 0;
  while (p < n) {
    const void* hit = std::memchr(bytes.data() + p, 'B', n - p);
    const std::size_t b =
        hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data()) : n;
    result.content.insert(result.content.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p),
                          bytes.begin() + static_cast<std::ptrdiff_t>(b));
    p = b;
    if (p == n) break;
    const bool starts = n - p >= 4 && bytes[p + 1] == 'I' &&
                        (p == 0 || is_delimiter(bytes[p - 1])) && is_delimiter(bytes[p + 2]);
    if (starts) {
      const std::size_t q = id.next(p + 2);
      if (q != kNone) {
        const std::size_t e = ei.next(image_data_start(bytes, q + 2));
        if (e != kNone) {
          result.removed.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(p),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(e + 2));
          result.content.push_back('\n');
          p = e + 2;
          continue;
        }
      }
    }
    result.content.push_back('B');
    ++p;
  }
  return result;
}

}  // namespace pdf_manip::content_editor

namespace pdf_manip::content_editor {

bool array_nesting_exceeds(std::span<const std::uint8_t> bytes, int limit) {
  const std::size_t n = bytes.size();
  KeywordFinder ei(bytes, 'E', 'I');
  int open = 0;
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = bytes[i];
    if (b == '[') {
      if (++open > limit) return true;
      ++i;
    } else if (b == ']') {
      if (open > 0) --open;
      ++i;
    } else if (b == '(') {
      // A literal string: balanced parentheses, a backslash escapes the next byte.
      int depth = 1;
      for (++i; i < n && depth > 0; ++i) {
        if (bytes[i] == '\\') {
          ++i;
        } else if (bytes[i] == '(') {
          ++depth;
        } else if (bytes[i] == ')') {
          --depth;
        }
      }
    } else if (b == '<') {
      if (i + 1 < n && bytes[i + 1] == '<') {
        i += 2;
      } else {
        const void* end = std::memchr(bytes.data() + i, '>', n - i);
        i = end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - bytes.data()) + 1
                : n;
      }
    } else if (b == '%') {
      while (i < n && bytes[i] != '\n' && bytes[i] != '\r') ++i;
    } else if (b == 'I' && i + 1 < n && bytes[i + 1] == 'D' && i > 0 && bytes[i - 1] != '/' &&
               is_delimiter(bytes[i - 1]) && (i + 2 == n || is_delimiter(bytes[i + 2]))) {
      // Inline-image data runs to the next delimited EI, as the image cutter reads it.
      const std::size_t e = ei.next(image_data_start(bytes, i + 2));
      i = e == kNone ? n : e + 2;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace pdf_manip::content_editor
