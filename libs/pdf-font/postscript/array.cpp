/*
 * Finds where PostScript arrays and literal strings end without interpreting their elements. The
 * array scan keeps a bracket depth and steps over strings and comments whole, since a bracket
 * inside them does not count. On failure the reader stays where the scan stopped.
 */
#include "pdf-font/postscript/array.hpp"

namespace pdf_font::postscript::array {
namespace {

// Skips from the position up to and including the first `close`, which must
// be followed by `close2` when that is not 0. False when not found.
bool skip_past(reader::Reader& r, std::uint8_t close, std::uint8_t close2) {
  while (!r.at_end_raw()) {
    int b = r.peek();
    r.skip();
    if (b != close) continue;
    if (close2 == 0) return true;
    // A '~' followed by anything but '>' fails at once; the search does not go on to a later "~>".
    if (r.peek() != close2) return false;
    r.skip();
    return true;
  }
  return false;
}

}  // namespace

bool skip_literal_string(reader::Reader& r) {
  r.skip();  // '('
  std::size_t depth = 1;
  while (!r.at_end_raw()) {
    int b = r.peek();
    if (b == '\\') {
      if (r.peek(1) < 0) return false;
      // Skips the escaped byte too, so "\)" and "\(" leave the depth alone.
      r.skip(2);
      continue;
    }
    r.skip();
    if (b == '(') {
      ++depth;
    } else if (b == ')') {
      if (--depth == 0) return true;
    }
  }
  return false;
}

std::expected<Array, ScanError> parse(reader::Reader& r) {
  r.skip();  // '['
  const std::size_t start = r.offset();
  std::size_t depth = 1;
  while (!r.at_end_raw()) {
    int b = r.peek();
    switch (b) {
      case '[':
        ++depth;
        r.skip();
        break;
      case ']':
        if (--depth == 0) {
          // Sliced before the skip, so the closing bracket is left out: "[1 [2] (])]" gives "1 [2]
          // (])".
          Array a{r.slice(start, r.offset())};
          r.skip();
          return a;
        }
        r.skip();
        break;
      case '(':
        if (!skip_literal_string(r)) return std::unexpected(ScanError{});
        break;
      case '%':
        r.skip_whitespace_and_comments();
        break;
      case '<':
        if (r.peek(1) == '<') {
          // Both bytes go together, otherwise the second '<' would start a hex string.
          r.skip(2);
        } else if (r.peek(1) == '~') {
          r.skip(2);
          if (!skip_past(r, '~', '>')) return std::unexpected(ScanError{});
        } else {
          r.skip();
          if (!skip_past(r, '>', 0)) return std::unexpected(ScanError{});
        }
        break;
      default:
        r.skip();
    }
  }
  return std::unexpected(ScanError{});
}

}  // namespace pdf_font::postscript::array
