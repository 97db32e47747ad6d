/*
 * Narrows the generic object read to one expected type and passes scan errors through unchanged.
 * An object of another type is a malformed error, and it has been consumed by then, so the next
 * call reads what follows it.
 */
#include "pdf-font/postscript/scanner.hpp"

namespace pdf_font::postscript {
namespace {

template <class T>
std::expected<T, ScanError> typed(std::expected<PsObject, ScanError> o) {
  if (!o) return std::unexpected(o.error());
  if (auto* v = std::get_if<T>(&*o)) return *v;
  return std::unexpected(ScanError{});
}

}  // namespace

std::expected<name::Name, ScanError> Scanner::parse_name() {
  return typed<name::Name>(parse_object());
}
std::expected<Number, ScanError> Scanner::parse_number() { return typed<Number>(parse_object()); }
std::expected<string::String, ScanError> Scanner::parse_string() {
  return typed<string::String>(parse_object());
}

bool Scanner::at_end() {
  r_.skip_whitespace_and_comments();
  return r_.at_end_raw();
}

}  // namespace pdf_font::postscript
