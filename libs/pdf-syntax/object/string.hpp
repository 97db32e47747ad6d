// PDF string objects: the final bytes, escapes resolved and decrypted.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf-syntax/reader.hpp"
#include "pdf-syntax/small.hpp"

namespace pdf_syntax {

class Dict;

class String {
 public:
  String() = default;
  explicit String(Bytes b) : bytes_(b) {}

  static std::optional<String> read(Reader& r, const ReaderContext& ctx);
  static bool skip(Reader& r, bool in_content_stream);

  Bytes as_bytes() const { return bytes_.view(); }
  std::string_view text() const { return bytes_.text(); }
  friend bool operator==(const String& a, const String& b) { return a.bytes_ == b.bytes_; }

 private:
  SmallBytes bytes_;
};

// The bytes of the string under `key` (a reference resolved); nothing when
// the entry is missing or not a string.
std::optional<std::vector<uint8_t>> string_bytes(const Dict& d, std::string_view key);

// Decrypts `data` as a string or stream of the indirect object named by the
// context, when the context calls for it; nothing when no decryption applies.
enum class DecryptKind : uint8_t;
std::optional<std::vector<uint8_t>> decrypt_for_context(const ReaderContext& ctx, Bytes data,
                                                        DecryptKind kind, bool* failed);

}  // namespace pdf_syntax
