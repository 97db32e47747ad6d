// Token scanner for the PostScript syntax of text CMaps. It reads one object at
// a time from borrowed bytes, executes nothing and refuses procedures.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "pdf-font/postscript/object.hpp"

namespace pdf_font::postscript {

class Scanner {
 public:
  explicit Scanner(std::span<const std::uint8_t> data) : r_(data) {}

  std::expected<PsObject, ScanError> parse_object() { return object::read(r_); }
  std::expected<name::Name, ScanError> parse_name();
  std::expected<Number, ScanError> parse_number();
  std::expected<string::String, ScanError> parse_string();
  // Skips whitespace and comments (not "<<" or ">>") and answers whether the
  // offset has reached the end.
  bool at_end();

  std::size_t offset() const { return r_.offset(); }

 private:
  reader::Reader r_;
};

}  // namespace pdf_font::postscript
