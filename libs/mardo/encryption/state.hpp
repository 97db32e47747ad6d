// The working state of the standard security handler and object encryption.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "mardo/encryption/crypt_filters.hpp"
#include "mardo/error.hpp"
#include "mardo/object.hpp"
#include "mardo/signature_value.hpp"

namespace tarnwick_mardo {
class Document;
}

namespace tarnwick_mardo::encryption {

using CryptFilterMap = std::map<std::string, std::shared_ptr<const CryptFilter>>;

// Input of a new AES-256 encryption (revision 5 or 6).
struct EncryptionVersion {
  std::int64_t revision = 6;
  bool encrypt_metadata = true;
  CryptFilterMap crypt_filters;
  Bytes file_key;
  std::optional<std::string> stream_filter, string_filter;
  std::string owner_password, user_password;
  std::uint64_t permissions = 0;
};

struct EncryptionState {
  std::int64_t version = 0;
  std::int64_t revision = 0;
  std::optional<std::size_t> key_length;
  // Whether streams of /Type /Metadata are encrypted: /EncryptMetadata false
  // counts only where the read-only model takes it (metadata_in_clear).
  bool encrypt_metadata = true;
  // Keyed as the read-only model keys them (crypt_filter_key).
  CryptFilterMap crypt_filters;
  Bytes file_key;
  // /StmF and /StrF. Absent: the version's default, RC4 before crypt filters
  // (V 1 and 2) and Identity from V 4 on. A name crypt_filters lacks, the
  // empty one included, stores its data as is, as the read-only model reads it.
  std::optional<std::string> stream_filter, string_filter;
  // /EFF: the filter of embedded-file streams; absent, they follow stream_filter.
  std::optional<std::string> embedded_file_filter;
  Bytes o_value, oe_value, u_value, ue_value;
  std::uint64_t permissions = 0;
  Bytes perms_value;
  // For a document decrypted on load: its /Encrypt dictionary as stored and
  // the object number it had. Saving writes them back, so that the file keeps
  // the security it was opened with (entries this state does not model
  // included); empty for a new encryption, which writes encode().
  Dictionary dictionary;
  std::optional<ObjectId> dictionary_id;

  // Keeps `stored` as the dictionary to write back, with the /Perms of this
  // state where decode() replaced one that did not match.
  void keep_dictionary(const Dictionary& stored, std::optional<ObjectId> id);

  static Result<EncryptionState> try_from(EncryptionVersion version);
  static Result<EncryptionState> decode(const Document& doc, std::string_view password);
  Dictionary encode() const;
  std::shared_ptr<const CryptFilter> get_stream_filter() const;
  std::shared_ptr<const CryptFilter> get_string_filter() const;
};

// `road`: how the object is reached (signature::Roads), which with the rule
// of signature values keeps a value's /Contents in clear; `objects` the
// document's, through which the rule follows references (a field's /Parent).
std::expected<void, DecryptionError> decrypt_object(const EncryptionState& state, ObjectId id,
                                                    Object& object,
                                                    signature::Road road = signature::Road::None,
                                                    const signature::Objects* objects = nullptr);
std::expected<void, DecryptionError> encrypt_object(const EncryptionState& state, ObjectId id,
                                                    Object& object,
                                                    signature::Road road = signature::Road::None,
                                                    const signature::Objects* objects = nullptr);
Result<EncryptionState> aes256_encryption_state(std::string_view owner, std::string_view user,
                                                std::uint64_t permissions);
CryptFilterMap get_crypt_filters(const Document& doc);
Result<void> authenticate_password(const Document& doc, std::string_view password);

}  // namespace tarnwick_mardo::encryption
