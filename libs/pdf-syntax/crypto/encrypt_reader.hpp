// The one reading of an /Encrypt dictionary: both object models hand it their
// dictionary through EncryptSource, and both take the handler's values from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf-syntax/crypto/encrypt_dict.hpp"

namespace pdf_syntax {
class Dict;
}

namespace pdf_syntax::crypto {

// One value as an object model holds it, a reference followed once: what
// that reference names. A reference again, or anything the reading takes no
// value from, is Other.
struct EncryptValue {
  enum class Kind : std::uint8_t { Other, Boolean, Integer, Real, Name, String };
  Kind kind = Kind::Other;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;  // a name's or a string's
};

// The /Encrypt dictionary, /CF or one of its filters, in either object model.
class EncryptSource {
 public:
  virtual ~EncryptSource() = default;
  // The value of `key`; Other when absent.
  virtual EncryptValue value(std::string_view key) const = 0;
  // The dictionary `key` holds or names; none otherwise.
  virtual std::unique_ptr<EncryptSource> dict(std::string_view key) const = 0;
  virtual std::vector<std::string> keys() const = 0;
};

// Each entry read as its type: a number as an integer in the entry's range
// (a real truncated), and anything else, or a number out of range, absent.
// Strings are taken as stored: no decryptor exists yet.
EncryptDict read_encrypt_dict(const EncryptSource& source);

// The read-only model's dictionary, a reference followed once; a dictionary
// named many times is read once.
EncryptDict read_encrypt_dict(const Dict& dict);

}  // namespace pdf_syntax::crypto
