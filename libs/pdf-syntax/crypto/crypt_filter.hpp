// Crypt filters of a /V 4 or /V 5 encryption dictionary.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pdf-syntax/crypto/encrypt_dict.hpp"

namespace pdf_syntax::crypto {

enum class CryptMethod : std::uint8_t { Identity = 0, Rc4 = 1, Aes128 = 2, Aes256 = 3 };

struct DecryptorData {
  CryptMethod method = CryptMethod::Identity;
  std::uint16_t key_length = 0;  // bytes

  // (stream filter, string filter) from /CF, /StmF and /StrF. A name that
  // /CF does not define means Identity (named_crypt_filter), and so does a
  // missing /StmF or /StrF: the format's default.
  // `default_bits` is the key length of RC4 and Identity filters without /Length.
  static std::pair<DecryptorData, DecryptorData> from_dict(const EncryptDict& dict,
                                                           std::uint16_t default_bits);

  friend bool operator==(const DecryptorData&, const DecryptorData&) = default;
};

// Every filter /CF defines with a method this handler knows, by the text of
// its name (see crypt_filter_key).
std::map<std::string, DecryptorData> crypt_filters(const EncryptDict& dict,
                                                   std::uint16_t default_bits);

// The key under which a crypt filter name is looked up: its bytes, or a
// placeholder when they are not valid UTF-8.
std::string crypt_filter_key(std::string_view name);

// The filter a crypt-filter name given in the file (/StmF, /StrF, /EFF, a
// stream's own Crypt filter) selects among those /CF defines, keyed by
// crypt_filter_key. None where /CF defines no filter of a known method under
// it (the empty name, Identity and a filter of an unknown method included):
// the data is then stored as is. Both document models choose by it; an
// absent entry names nothing, and its caller's default applies.
template <class Filter>
const Filter* named_crypt_filter(const std::map<std::string, Filter>& defined,
                                 std::string_view name) {
  const auto it = defined.find(crypt_filter_key(name));
  return it == defined.end() ? nullptr : &it->second;
}

}  // namespace pdf_syntax::crypto
