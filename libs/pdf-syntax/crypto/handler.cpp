#include "pdf-syntax/crypto/handler.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "pdf-syntax/crypto/crypt_filter.hpp"
#include "pdf-syntax/crypto/password.hpp"
#include "support/password.hpp"

namespace pdf_syntax::crypto {
namespace {

using Span = std::span<const std::uint8_t>;

// Revisions 2 to 4, one key length: the password as user password, else as
// owner password (recovering the user password from /O).
std::expected<Buffer, DecryptionError> key_for_length(const EncryptDict& d, std::uint8_t r,
                                                      std::size_t key_length, Span password,
                                                      Span first_id) {
  const bool meta = d.encrypt_metadata.value_or(true);
  const auto p = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*d.p));
  Buffer key = decryption_key_rev1234(password, meta, r, key_length, *d.o, p, first_id);
  auto auth = authenticate_user_password_rev234(r, key, first_id, *d.u);
  if (auth) return key;
  if (auth.error() != DecryptionError::PasswordProtected) return std::unexpected(auth.error());
  for (const Buffer& user : recover_user_password_rev234(password, r, key_length, *d.o)) {
    key = decryption_key_rev1234(user, meta, r, key_length, *d.o, p, first_id);
    if (authenticate_user_password_rev234(r, key, first_id, *d.u)) return key;
  }
  return std::unexpected(DecryptionError::PasswordProtected);
}

using Filters = std::optional<std::pair<DecryptorData, DecryptorData>>;

// Revisions 2 to 4: the file key for one form of the password.
std::expected<Buffer, DecryptionError> key_rev234(const EncryptDict& d, std::uint8_t v,
                                                  std::uint8_t r, std::uint16_t key_bits,
                                                  const Filters& filters, Span password,
                                                  Span first_id) {
  using E = DecryptionError;
  std::size_t key_length = key_bits / 8;
  // An RC4 crypt filter's key has the length the filter declares. The
  // password check runs with that key; objects are then keyed with it
  // completed to 16 bytes, as the writers of such files do.
  if (filters) {
    for (const DecryptorData* f : {&filters->first, &filters->second}) {
      if (f->method == CryptMethod::Rc4) {
        key_length = f->key_length;
        break;
      }
    }
  }
  // A key shorter than one byte cannot run the password check.
  if (key_length == 0) return std::unexpected(E::InvalidEncryption);
  auto k = key_for_length(d, r, key_length, password, first_id);
  // Writers that drop /Length from a revision 3 or 4 dictionary mean the
  // 128-bit key of those revisions; try it before refusing the password.
  if (!k && k.error() == E::PasswordProtected && v == 2 && !d.length && r >= 3) {
    k = key_for_length(d, r, 16, password, first_id);
  }
  return k;
}

}  // namespace

std::expected<Decryptor, DecryptionError> get(const EncryptDict& d, Span first_id, Span password) {
  using E = DecryptionError;
  if (!d.filter) return std::unexpected(E::InvalidEncryption);
  if (*d.filter != "Standard") return std::unexpected(E::UnsupportedAlgorithm);
  if (!d.v || !d.r) return std::unexpected(E::InvalidEncryption);
  const std::uint8_t v = *d.v;
  const std::uint8_t r = *d.r;

  std::uint16_t key_bits = 0;
  std::optional<std::pair<DecryptorData, DecryptorData>> filters;
  switch (v) {
    case 1:
      key_bits = 40;
      break;
    case 2:
      key_bits = d.length.value_or(40);
      break;
    case 4:
      key_bits = d.length.value_or(128);
      filters = DecryptorData::from_dict(d, key_bits);
      break;
    case 5:
      filters = DecryptorData::from_dict(d, 256);
      key_bits = 256;
      break;
    default:
      return std::unexpected(E::UnsupportedAlgorithm);
  }
  if (!d.o || !d.u || !d.p) return std::unexpected(E::InvalidEncryption);

  // The password is tried in each form the common preparation gives (its
  // prepared bytes, then the bytes as given); the first that opens wins.
  const std::string_view text(reinterpret_cast<const char*>(password.data()), password.size());
  std::expected<Buffer, DecryptionError> opened = std::unexpected(E::PasswordProtected);
  for (const std::string& candidate : support::password::candidates(r, text)) {
    const Span pw(reinterpret_cast<const std::uint8_t*>(candidate.data()), candidate.size());
    opened = r >= 5 ? decryption_key_rev56(d, r, pw, *d.o, *d.u)
                    : key_rev234(d, v, r, key_bits, filters, pw, first_id);
    if (opened || opened.error() != E::PasswordProtected) break;
  }
  if (!opened) return std::unexpected(opened.error());
  Buffer key = std::move(*opened);
  const bool pad_to_16 = v == 4;
  if (pad_to_16 && key.size() < 16) key.resize(16, 0);

  if (!filters) return Decryptor(Decryptor::Rc4{std::move(key)});
  Decryptor::CryptFilters form{filters->first, filters->second, std::move(key)};
  form.named = crypt_filters(d, v == 5 ? 256 : key_bits);
  if (d.eff) {
    // Like /StmF, a name that /CF does not define means Identity.
    const DecryptorData* f = named_crypt_filter(form.named, *d.eff);
    form.embedded_file_filter = f ? *f : DecryptorData{};
  }
  form.encrypt_metadata = !metadata_in_clear(d);
  return Decryptor(std::move(form));
}

}  // namespace pdf_syntax::crypto
