// PDF names: decoded bytes without the slash, #xx escapes resolved.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pdf-syntax/reader.hpp"
#include "pdf-syntax/small.hpp"

namespace pdf_syntax {

// Moves over a name (with_slash) or a name-like token without slash
// (operators, bare keywords); fails with the reader unmoved.
bool skip_name_like(Reader& r, bool with_slash);

class Name {
 public:
  Name() = default;
  // Decodes the raw bytes of a name as they stand after the slash.
  static Name create(Bytes raw);
  static Name from_text(std::string_view s) { return create(pdf_syntax::as_bytes(s)); }

  static std::optional<Name> read(Reader& r, const ReaderContext& ctx);

  Bytes as_bytes() const { return bytes_.view(); }
  std::string_view bytes_text() const { return bytes_.text(); }
  // The name as text, or "{non-ascii key}" when it is not valid UTF-8.
  std::string_view as_str() const;
  bool on_heap() const { return bytes_.on_heap(); }

  friend bool operator==(const Name& a, const Name& b) { return a.bytes_ == b.bytes_; }
  friend bool operator==(const Name& a, std::string_view b) { return a.bytes_text() == b; }
  friend auto operator<=>(const Name& a, const Name& b) {
    return a.bytes_text() <=> b.bytes_text();
  }

 private:
  SmallBytes bytes_;
};

bool is_valid_utf8(Bytes b);
// Quoted text with escapes, as a debug form shows names and keys.
std::string debug_quoted(std::string_view s);

}  // namespace pdf_syntax
