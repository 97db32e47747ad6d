// The values of a standard-handler encryption dictionary, as typed reads give
// them. An entry that is missing, or does not read as its type, is absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pdf_syntax::crypto {

using Buffer = std::vector<std::uint8_t>;

// One dictionary-valued entry of /CF (other entries are not kept).
struct CryptFilterEntry {
  std::string key;                      // the entry's name bytes
  std::optional<std::string> cfm;       // /CFM name bytes
  std::optional<std::uint16_t> length;  // /Length
  friend bool operator==(const CryptFilterEntry&, const CryptFilterEntry&) = default;
};

struct EncryptDict {
  std::optional<std::string> filter;  // /Filter name bytes
  std::optional<std::uint8_t> v;
  std::optional<std::uint8_t> r;
  std::optional<std::uint16_t> length;  // bits
  std::optional<bool> encrypt_metadata;
  std::vector<CryptFilterEntry> crypt_filters;  // /CF, in dictionary order
  std::optional<std::string> stm_f;
  std::optional<std::string> str_f;
  std::optional<std::string> eff;  // /EFF, the filter of embedded files
  std::optional<Buffer> o;
  std::optional<Buffer> u;
  std::optional<Buffer> oe;
  std::optional<Buffer> ue;
  // Kept for permission reporting; opening neither decrypts nor checks it.
  std::optional<Buffer> perms;
  std::optional<std::int64_t> p;
  friend bool operator==(const EncryptDict&, const EncryptDict&) = default;
};

// Whether streams of /Type /Metadata are stored in clear. /EncryptMetadata
// counts from revision 4 on, and only where crypt filters choose the method
// (V 4 and 5): before that every stream is encrypted alike.
inline bool metadata_in_clear(const EncryptDict& d) {
  return d.v.value_or(0) >= 4 && d.r.value_or(0) >= 4 && !d.encrypt_metadata.value_or(true);
}

}  // namespace pdf_syntax::crypto
