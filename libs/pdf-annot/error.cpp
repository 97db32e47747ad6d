#include "pdf-annot/error.hpp"

#include <fmt/core.h>

namespace pdf_annot::error {

namespace {

// Double quotes around the text, with quote, backslash and control characters
// escaped.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (b < 0x20 || b == 0x7F)
          out += fmt::format("\\u{{{:x}}}", b);
        else
          out += ch;
    }
  }
  return out + "\"";
}

}  // namespace

std::string to_string(const AnnotBuildError& e) {
  switch (e.kind) {
    case AnnotBuildErrorKind::PageOutOfRange:
      return fmt::format("PageOutOfRange({}, {})", e.page, e.page_count);
    case AnnotBuildErrorKind::AppearanceEncode:
      return fmt::format("AppearanceEncode({})", quoted(e.text));
    case AnnotBuildErrorKind::InvalidRect:
      return "InvalidRect";
    case AnnotBuildErrorKind::PageMutationFailed:
      return "PageMutationFailed";
  }
  return "InvalidRect";
}

}  // namespace pdf_annot::error
