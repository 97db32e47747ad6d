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
};

}  // namespace pdf_syntax::crypto
