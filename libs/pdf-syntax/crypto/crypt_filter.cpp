/*
 * Turns the /CF entries of an encryption dictionary into a map from filter name to method and key
 * length, then picks the stream and string filters out of it. Names go through one key function
 * both when the map is built and when it is searched, so the two sides agree. Entries whose method
 * is missing or unknown do not enter the map, so a /StmF or /StrF that names one ends up as
 * Identity.
 */
#include "pdf-syntax/crypto/crypt_filter.hpp"

#include <map>
#include <string>
#include <string_view>

namespace pdf_syntax::crypto {
namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the last continuation byte, so a sequence cut off by the end of
    // the text fails before it is read.
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Indexed by the number of continuation bytes: the smallest code point that needs that many.
    // C0 AF decodes to 0x2F, below 0x80, and is refused as overlong; surrogates are refused too.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// /Length of an RC4 or Identity filter counts bytes, yet some writers give
// bits: a value above 16 (the longest RC4 key used) is read as bits.
std::uint16_t declared_bytes(std::uint16_t length) {
  // 16 stays 16, while 40 becomes 5 and 128 becomes 16.
  return length <= 16 ? length : static_cast<std::uint16_t>(length / 8);
}

}  // namespace

std::string crypt_filter_key(std::string_view name) {
  return valid_utf8(name) ? std::string(name) : std::string("{non-ascii key}");
}

std::map<std::string, DecryptorData> crypt_filters(const EncryptDict& dict,
                                                   std::uint16_t default_bits) {
  std::map<std::string, DecryptorData> filters;
  for (const auto& entry : dict.crypt_filters) {
    if (!entry.cfm) continue;
    DecryptorData data;
    const std::string& cfm = *entry.cfm;
    if (cfm == "V2") {
      data.method = CryptMethod::Rc4;
    } else if (cfm == "None" || cfm == "Identity") {
      data.method = CryptMethod::Identity;
    } else if (cfm == "AESV2") {
      data.method = CryptMethod::Aes128;
    } else if (cfm == "AESV3") {
      data.method = CryptMethod::Aes256;
    } else {
      continue;
    }
    // The AES methods fix their key size, so /Length counts just for RC4 and Identity; without it,
    // 128 default bits give 16 bytes.
    switch (data.method) {
      case CryptMethod::Aes128:
        data.key_length = 16;
        break;
      case CryptMethod::Aes256:
        data.key_length = 32;
        break;
      default:
        data.key_length = entry.length ? declared_bytes(*entry.length)
                                       : static_cast<std::uint16_t>(default_bits / 8);
    }
    // A later entry replaces an earlier one with the same key.
    filters[crypt_filter_key(entry.key)] = data;
  }
  return filters;
}

std::pair<DecryptorData, DecryptorData> DecryptorData::from_dict(const EncryptDict& dict,
                                                                 std::uint16_t default_bits) {
  const auto filters = crypt_filters(dict, default_bits);
  auto pick = [&](const std::optional<std::string>& name) {
    const DecryptorData* f = name ? named_crypt_filter(filters, *name) : nullptr;
    return f ? *f : DecryptorData{};
  };
  return std::pair{pick(dict.stm_f), pick(dict.str_f)};
}

}  // namespace pdf_syntax::crypto
