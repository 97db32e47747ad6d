#include "pdf-syntax/crypto/encrypt_reader.hpp"

#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/number.hpp"
#include "pdf-syntax/object/string.hpp"

namespace pdf_syntax::crypto {
namespace {

std::optional<std::string> name(const Dict& d, std::string_view key) {
  auto n = d.get<Name>(key);
  if (!n) return std::nullopt;
  return std::string(n->bytes_text());
}

}  // namespace

EncryptDict read_encrypt_dict(const Dict& dict) {
  EncryptDict e;
  e.filter = name(dict, "Filter");
  e.v = dict.get<std::uint8_t>("V");
  e.r = dict.get<std::uint8_t>("R");
  e.length = dict.get<std::uint16_t>("Length");
  e.encrypt_metadata = dict.get<bool>("EncryptMetadata");
  if (auto cf = dict.get<Dict>("CF")) {
    for (const Name& key : cf->keys()) {
      auto filter = cf->get<Dict>(key.bytes_text());
      if (!filter) continue;
      e.crypt_filters.push_back({std::string(key.bytes_text()), name(*filter, "CFM"),
                                 filter->get<std::uint16_t>("Length")});
    }
  }
  e.stm_f = name(dict, "StmF");
  e.str_f = name(dict, "StrF");
  e.eff = name(dict, "EFF");
  e.o = string_bytes(dict, "O");
  e.u = string_bytes(dict, "U");
  e.oe = string_bytes(dict, "OE");
  e.ue = string_bytes(dict, "UE");
  e.perms = string_bytes(dict, "Perms");
  e.p = dict.get<std::int64_t>("P");
  return e;
}

}  // namespace pdf_syntax::crypto
