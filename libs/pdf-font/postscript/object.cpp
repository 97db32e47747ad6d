/*
 * Reads one PostScript object by looking at its first byte and handing over to the array, string
 * or number reader; other regular bytes form an executable name. Results borrow the reader's bytes
 * and stay encoded, so strings and names are decoded later, if at all.
 */
#include "pdf-font/postscript/object.hpp"

namespace pdf_font::postscript::object {
namespace {

std::expected<PsObject, ScanError> fail() { return std::unexpected(ScanError{}); }

}  // namespace

std::expected<PsObject, ScanError> read(reader::Reader& r) {
  // "<<" and ">>" are skipped like whitespace: their contents read as plain objects.
  for (;;) {
    r.skip_whitespace_and_comments();
    if ((r.peek() == '<' && r.peek(1) == '<') || (r.peek() == '>' && r.peek(1) == '>')) {
      r.skip(2);
      continue;
    }
    break;
  }
  // The end of input gives the same error as malformed text, so a caller that must tell them apart
  // has to test for the end beforehand.
  if (r.at_end_raw()) return fail();

  const std::uint8_t b = static_cast<std::uint8_t>(r.peek());
  switch (b) {
    case '<': {
      const bool a85 = r.peek(1) == '~';
      r.skip(a85 ? 2 : 1);
      const std::size_t start = r.offset();
      const std::uint8_t close = a85 ? '~' : '>';
      while (!r.at_end_raw() && r.peek() != close) r.skip();
      // Reaching the end here means that the closing byte was not found.
      if (r.at_end_raw()) return fail();
      const std::size_t end = r.offset();
      r.skip();
      if (a85) {
        if (r.peek() != '>') return fail();
        r.skip();
      }
      return string::String{a85 ? string::Kind::Ascii85 : string::Kind::Hex, r.slice(start, end)};
    }
    case '>':
      return fail();
    case '/': {
      r.skip();
      // A '/' with no regular byte after it gives an empty literal name, not an error.
      return name::Name{r.forward_while(is_regular), true};
    }
    case '(': {
      const std::size_t start = r.offset() + 1;
      if (!array::skip_literal_string(r)) return fail();
      // The offset is now past the ')', hence the -1: "(ab)" at offset 0 gives the slice from 1 to
      // 3.
      return string::String{string::Kind::Literal, r.slice(start, r.offset() - 1)};
    }
    case '[': {
      auto a = array::parse(r);
      if (!a) return std::unexpected(a.error());
      return *a;
    }
    case '{':
      r.skip();
      return std::unexpected(ScanError{ScanError::kProcedure});
    default:
      break;
  }
  if ((b >= '0' && b <= '9') || b == '+' || b == '-' || b == '.') {
    auto n = number::read(r);
    // Text that starts like a number is not retried as a name, so "1abc" fails.
    if (!n) return fail();
    return *n;
  }
  auto run = r.forward_while(is_regular);
  // Reached for a stray ')', ']' or '}'. The byte is not consumed, so reading again gives the same
  // error.
  if (run.empty()) return fail();
  return name::Name{run, false};
}

}  // namespace pdf_font::postscript::object
