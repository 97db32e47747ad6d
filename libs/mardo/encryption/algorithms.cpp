/*
 * Derives and checks the keys of password-protected PDF documents, and makes the password and
 * permission entries that an encrypted one stores. try_from reads the encryption dictionary and
 * fixes the lengths of O and U, which later steps rely on when they slice at fixed offsets.
 * Revisions 2 to 4 build the file key from the padded user password with MD5 and RC4, and an owner
 * password works by first recovering that user password. Revisions 5 and 6 check a salted hash and
 * then decrypt a stored file key with AES. The writing steps mirror the checking steps, so the two
 * must change together.
 */
#include "mardo/encryption/algorithms.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "mardo/document.hpp"
#include "mardo/encryption/dictionary.hpp"
#include "pdf-syntax/crypto/crypt_filter.hpp"
#include "support/crypto.hpp"
#include "support/password.hpp"

namespace tarnwick_mardo::encryption {

namespace {

namespace sc = support::crypto;

using K = DecryptionError::Kind;
std::unexpected<DecryptionError> fail(K k) { return std::unexpected(DecryptionError{k, {}}); }

// Set by the PDF standard. It fills up short passwords and is also the known text that U is made
// from, so another value would no longer match existing documents.
constexpr std::uint8_t kPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Gives exactly 32 bytes: longer passwords are cut and shorter ones are filled from the start of
// kPadding. A 5-byte password takes 27 padding bytes, and an empty one becomes kPadding itself.
// Input of 32 bytes passes unchanged, so a recovered user password can go through here again.
Bytes pad(std::string_view password) {
  Bytes out(32);
  const std::size_t n = std::min<std::size_t>(password.size(), 32);
  std::memcpy(out.data(), password.data(), n);
  std::memcpy(out.data() + n, kPadding, 32 - n);
  return out;
}

// Revisions 5 and 6 use at most 127 bytes of the prepared password.
std::string_view cut127(std::string_view p) {
  return p.substr(0, std::min<std::size_t>(p.size(), 127));
}

// Only the first string of the trailer's ID array enters the keys and hashes. A missing ID and one
// of the wrong shape give different errors.
DResult<Bytes> first_id(const Document& doc) {
  const Object* id = doc.trailer.find("ID");
  if (!id) return fail(K::MissingFileID);
  const Array* a = id->array();
  if (!a || a->empty() || !(*a)[0].str()) return fail(K::InvalidType);
  const std::string& s = (*a)[0].str()->bytes;
  return Bytes(s.begin(), s.end());
}

// Compares a 32-byte hash with the front of value, which may be longer: O and U of revisions 5 and
// 6 are 48 bytes, with two salts after the hash.
bool equal32(std::span<const std::uint8_t> hash, std::span<const std::uint8_t> value) {
  return hash.size() == 32 && value.size() >= 32 &&
         std::equal(hash.begin(), hash.end(), value.begin());
}

// With i 0 the key comes back as it is; with i 3 a key byte 0x5A becomes 0x59.
Bytes xor_key(std::span<const std::uint8_t> key, std::uint8_t i) {
  Bytes k(key.begin(), key.end());
  for (auto& b : k) b ^= i;
  return k;
}

// RC4 under `key`; the keys here are 5 to 16 bytes, which RC4 always takes.
Bytes rc4(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  return sc::rc4(key, data).value_or(Bytes(data.begin(), data.end()));
}

constexpr std::array<std::uint8_t, 16> kZeroIv{};

}  // namespace

std::string sanitize_password_r4(std::string_view utf8) {
  return *support::password::prepare(4, utf8);
}

DResult<std::string> sanitize_password_r6(std::string_view utf8) {
  auto prepared = support::password::saslprep(utf8);
  // The reason saslprep gives for refusing a password goes along in the error.
  if (!prepared) return std::unexpected(DecryptionError{K::StringPrep, prepared.error()});
  return std::move(*prepared);
}

namespace {

namespace pc = pdf_syntax::crypto;

// A key length in bits that RC4 keys of V 2 take, or none.
std::optional<std::size_t> rc4_bits(std::optional<std::size_t> n) {
  // Whole bytes only: 40, 48 and so on up to 128 pass, while 36, 100 and 256 give none.
  if (!n || *n < 40 || *n > 128 || *n % 8 != 0) return std::nullopt;
  return n;
}

// The key length in bits that the handler fixes. /Length is often missing or
// wrong, so it counts only where V leaves the length open: V 1 is 40 bits,
// V 5 256, V 4 128 unless the RC4 crypt filter /StmF or /StrF selects gives
// its own, and V 2 takes /Length when V 2 allows it; none when nothing fixes
// it (see key_lengths).
std::optional<std::size_t> fixed_key_length(const pc::EncryptDict& d) {
  // V must be present here. try_from has by then turned away a missing V, 0, 3 and anything above
  // 5, which leaves the default branch to V 5.
  switch (*d.v) {
    case 1:
      return 40;
    case 2:
      return rc4_bits(d.length);
    case 4: {
      const auto filters = pc::DecryptorData::from_dict(d, d.length.value_or(128));
      // The first RC4 filter with a usable length decides. key_length counts bytes, so 16 becomes
      // 128 bits.
      for (const pc::DecryptorData& f : {filters.first, filters.second}) {
        if (f.method != pc::CryptMethod::Rc4) continue;
        if (auto bits = rc4_bits(std::size_t{f.key_length} * 8)) return bits;
      }
      return 128;
    }
    default:
      return 256;
  }
}

}  // namespace

std::vector<std::optional<std::size_t>> PasswordAlgorithm::key_lengths() const {
  // Without a usable /Length, revision 2 uses 40 bits and 3 or 4 most often
  // mean their 128-bit key: both are tried.
  if (key_length || revision < 3 || revision > 4) return {key_length};
  return {std::nullopt, 128};
}

// Afterwards O and U hold 32 bytes up to revision 4 and 48 from revision 5 on, where OE and UE
// hold 32. The revision itself is not limited here; the password checks report one they do not
// support.
Result<PasswordAlgorithm> PasswordAlgorithm::try_from(const Document& doc) {
  const auto dfail = [](K k) { return std::unexpected(Error::decryption_error(k)); };
  auto enc = doc.get_encrypted();
  if (!enc) return dfail(K::MissingEncryptDictionary);
  // An entry of another type reads as absent, as the read-only model reads it.
  const pc::EncryptDict d = read_encryption(**enc);
  PasswordAlgorithm a;
  a.encrypt_metadata = d.encrypt_metadata.value_or(true);
  // V has to be tested before fixed_key_length, which dereferences it, and R before the entries
  // below, whose lengths depend on it.
  if (!d.v) return dfail(K::MissingVersion);
  if (*d.v > 5) return dfail(K::UnsupportedVersion);
  if (*d.v == 0 || *d.v == 3) return dfail(K::InvalidVersion);
  a.version = *d.v;
  a.key_length = fixed_key_length(d);
  if (!d.r) return dfail(K::MissingRevision);
  a.revision = *d.r;
  const std::size_t hash_len = a.revision <= 4 ? 32 : 48;
  // At revision 6 a 127-byte O is cut to 48 bytes. At revision 3 a 16-byte U is filled with zeros
  // to 32, but a 16-byte O fails, because O is decrypted whole and not just compared by its first
  // half.
  const auto hash_entry = [&](const std::optional<Bytes>& value, K missing, bool user,
                              Bytes& into) -> Result<void> {
    if (!value) return dfail(missing);
    into = *value;
    // Some writers pad revision 5/6 values to 127 bytes; only the first 48 carry data.
    if (a.revision >= 5 && into.size() > hash_len) into.resize(hash_len);
    // Revisions 3 and 4 compare only the first 16 bytes of U; some writers store just those.
    if (user && (a.revision == 3 || a.revision == 4) && into.size() >= 16 && into.size() < 32) {
      into.resize(32, 0);
    }
    if (into.size() != hash_len) return dfail(K::InvalidHashLength);
    return {};
  };
  // A missing value leaves the target empty, so from revision 5 on a missing OE or UE fails with
  // the same error as one of the wrong length. Earlier revisions do not use these entries and
  // accept what is there.
  const auto optional_entry = [&](const std::optional<Bytes>& value, std::size_t need,
                                  Bytes& into) -> Result<void> {
    if (value) into = *value;
    if (a.revision >= 5 && into.size() != need) return dfail(K::InvalidCipherTextLength);
    return {};
  };
  if (auto x = hash_entry(d.o, K::MissingOwnerPassword, false, a.o_value); !x)
    return std::unexpected(x.error());
  if (auto x = optional_entry(d.oe, 32, a.oe_value); !x) return std::unexpected(x.error());
  if (auto x = hash_entry(d.u, K::MissingUserPassword, true, a.u_value); !x)
    return std::unexpected(x.error());
  if (auto x = optional_entry(d.ue, 32, a.ue_value); !x) return std::unexpected(x.error());
  if (!d.p) return dfail(K::MissingPermissions);
  a.permissions = *d.p;
  // /Perms only confirms P and EncryptMetadata: one of another length, or
  // none, fails validate_permissions as a damaged one does, never the load.
  if (d.perms) a.perms_value = *d.perms;
  return a;
}

// Revision 5 stops after one SHA-256 over password, salt and user data; other revisions go on to
// the rounds below. user_data is the whole 48-byte U for an owner password and none for a user
// password. The result is 32 bytes either way, so it also serves as an AES-256 key.
Bytes PasswordAlgorithm::compute_hash(std::int64_t revision, std::string_view password,
                                      std::span<const std::uint8_t> salt,
                                      std::optional<std::span<const std::uint8_t>> user_data) {
  const auto pw = bytes_of(password);
  const std::span<const std::uint8_t> ud = user_data ? *user_data : std::span<const std::uint8_t>{};
  Bytes k = sc::sha256({pw, salt, ud});
  if (revision == 5) return k;
  Bytes k1;
  // Room for the largest round: k has 32, 48 or 64 bytes, depending on the digest chosen last.
  k1.reserve(64 * (pw.size() + ud.size() + 64));
  for (int round = 1;; ++round) {
    k1.clear();
    // The 64 copies make the length a multiple of 64 whatever the password length, so AES-CBC gets
    // whole blocks and needs no padding.
    for (int i = 0; i < 64; ++i) {
      k1.insert(k1.end(), pw.begin(), pw.end());
      k1.insert(k1.end(), k.begin(), k.end());
      k1.insert(k1.end(), ud.begin(), ud.end());
    }
    // k has at least 32 bytes in every round: the first 16 are an AES-128 key and the next 16 the
    // IV.
    const Bytes e = sc::aes_cbc(sc::Direction::Encrypt, std::span(k).first(16),
                                std::span<const std::uint8_t, 16>(k.data() + 16, 16), k1);
    // The standard takes the first 16 bytes as one big-endian number modulo 3. Since 256 leaves 1
    // when divided by 3, the sum of the bytes has the same remainder: for the bytes 1 and 2, the
    // number 258 and the sum 3 both leave 0.
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) sum += e[static_cast<std::size_t>(i)];
    const int which = static_cast<int>(sum % 3);
    static constexpr sc::Digest kNext[3] = {sc::Digest::Sha256, sc::Digest::Sha384,
                                            sc::Digest::Sha512};
    k = sc::digest(kNext[which], {e});
    // round counts from 1. At round 64 the last byte of e must be at most 32 to stop, at round 65
    // at most 33, and so on; as a byte is at most 255, the loop ends by round 287.
    if (round >= 64 && e.back() <= round - 32) break;
  }
  k.resize(32);
  return k;
}

// Takes the password as a user password and does not judge it: a wrong one gives a wrong key, not
// an error. The authenticate methods find that out by comparing with U.
DResult<Bytes> PasswordAlgorithm::compute_file_encryption_key_r4(const Document& doc,
                                                                 std::string_view password) const {
  const Bytes padded = pad(password);
  const auto p = static_cast<std::uint32_t>(permissions);
  // Only the low 32 bits of P count, lowest byte first: -4 gives FC FF FF FF.
  const std::uint8_t pbytes[4] = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                                  static_cast<std::uint8_t>(p >> 16),
                                  static_cast<std::uint8_t>(p >> 24)};
  auto id = first_id(doc);
  if (!id) return std::unexpected(id.error());
  static const std::uint8_t kNoMetadata[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  Bytes digest = revision >= 4 && !encrypt_metadata
                     ? sc::md5({padded, o_value, pbytes, *id, kNoMetadata})
                     : sc::md5({padded, o_value, pbytes, *id});
  // Revision 2 and an unknown length both mean 5 bytes. An MD5 digest has 16 bytes, so n must be
  // tested before first(n) and resize: 128 bits give 16 and pass, 256 give 32 and fail.
  std::size_t n = 5;
  if (revision != 2 && key_length) n = *key_length / 8;
  if (n > 16) return fail(K::InvalidKeyLength);
  if (revision >= 3) {
    // Each round hashes only the n bytes that will form the key, while owner_key hashes all 16.
    for (int i = 0; i < 50; ++i) digest = sc::md5({std::span(digest).first(n)});
  }
  digest.resize(n);
  return digest;
}

namespace {
DResult<Bytes> owner_key(const PasswordAlgorithm& a, std::string_view password);
// The user password that an owner password unlocks (revisions 2 to 4).
DResult<Bytes> recover_user_password(const PasswordAlgorithm& a, std::string_view owner);
}  // namespace

// Accepts a user or an owner password. Up to revision 4 a password that passes neither check still
// yields a key, so success there does not prove the password; from revision 5 on it gives
// IncorrectPassword.
DResult<Bytes> PasswordAlgorithm::compute_file_encryption_key(const Document& doc,
                                                              std::string_view password) const {
  if (revision >= 2 && revision <= 4) {
    // The key comes from the user password: an owner password first gives that back.
    if (!authenticate_user_password_r4(doc, password)) {
      // Decrypting O yields 32 bytes for a wrong password too, so they are used only once
      // authenticate_owner_password has confirmed them against U.
      if (auto user = recover_user_password(*this, password);
          user && authenticate_owner_password(doc, password)) {
        return compute_file_encryption_key_r4(
            doc, std::string_view(reinterpret_cast<const char*>(user->data()), user->size()));
      }
    }
    return compute_file_encryption_key_r4(doc, password);
  }
  if (revision != 5 && revision != 6) return fail(K::UnsupportedRevision);
  const std::string_view pw = cut127(password);
  const auto o = std::span<const std::uint8_t>(o_value);
  const auto u = std::span<const std::uint8_t>(u_value);
  // The owner hash also covers U. Bytes 32 to 39 of O are the salt for this check and bytes 40 to
  // 47 the salt for the key, so the hash stored in the file is not the key that opens OE.
  if (equal32(compute_hash(revision, pw, o.subspan(32, 8), u), o)) {
    const Bytes key = compute_hash(revision, pw, o.subspan(40, 8), u);
    // OE is two whole AES blocks, so it decrypts to the 32-byte file key without padding. The zero
    // IV matches the one r6_pair encrypts with.
    return sc::aes_cbc(sc::Direction::Decrypt, key, kZeroIv, oe_value);
  }
  if (!equal32(compute_hash(revision, pw, u.subspan(32, 8), std::nullopt), u))
    return fail(K::IncorrectPassword);
  const Bytes key = compute_hash(revision, pw, u.subspan(40, 8), std::nullopt);
  // /Perms is not checked here: one that does not match /P is damage to the
  // dictionary, not a wrong password (EncryptionState::decode replaces it).
  return sc::aes_cbc(sc::Direction::Decrypt, key, kZeroIv, ue_value);
}

DResult<void> PasswordAlgorithm::authenticate_user_password_r4(const Document& doc,
                                                               std::string_view password) const {
  if (revision < 2 || revision > 4) return fail(K::InvalidRevision);
  auto key = compute_file_encryption_key_r4(doc, password);
  if (!key) return std::unexpected(key.error());
  if (revision == 2) {
    // Revision 2 stores kPadding encrypted once, so all 32 bytes of U can be compared.
    const Bytes u = rc4(*key, kPadding);
    if (u_value.size() < 32) return fail(K::InvalidHashLength);
    if (!std::equal(u.begin(), u.end(), u_value.begin())) return fail(K::IncorrectPassword);
    return {};
  }
  auto id = first_id(doc);
  if (!id) return std::unexpected(id.error());
  // From revision 3 on, U starts with an MD5 of padding and ID encrypted 20 times: with the key
  // itself, then with the key XORed with 1 to 19. Only these 16 bytes are compared, as the rest of
  // U is filler.
  Bytes x = rc4(*key, sc::md5({kPadding, *id}));
  for (std::uint8_t i = 1; i <= 19; ++i) x = rc4(xor_key(*key, i), x);
  if (u_value.size() < 16) return fail(K::InvalidHashLength);
  if (!std::equal(x.begin(), x.begin() + 16, u_value.begin())) return fail(K::IncorrectPassword);
  return {};
}

DResult<void> PasswordAlgorithm::authenticate_user_password(const Document& doc,
                                                            std::string_view password) const {
  if (revision >= 2 && revision <= 4) return authenticate_user_password_r4(doc, password);
  if (revision != 5 && revision != 6) return fail(K::UnsupportedRevision);
  const auto u = std::span<const std::uint8_t>(u_value);
  if (!equal32(compute_hash(revision, cut127(password), u.subspan(32, 8), std::nullopt), u)) {
    return fail(K::IncorrectPassword);
  }
  return {};
}

namespace {
// Owner-password digest of revisions 2 to 4 and its key length.
DResult<Bytes> owner_key(const PasswordAlgorithm& a, std::string_view password) {
  Bytes digest = sc::md5({pad(password)});
  std::size_t n = 5;
  if (a.revision >= 3) {
    for (int i = 0; i < 50; ++i) digest = sc::md5({digest});
    if (a.key_length) {
      // 136 bits would need 17 bytes, more than an MD5 digest holds.
      if (*a.key_length >= 136) return fail(K::InvalidKeyLength);
      n = *a.key_length / 8;
    }
  }
  digest.resize(n);
  return digest;
}

DResult<Bytes> recover_user_password(const PasswordAlgorithm& a, std::string_view owner) {
  auto key = owner_key(a, owner);
  if (!key) return std::unexpected(key.error());
  if (a.revision == 2) return rc4(*key, a.o_value);
  Bytes user = a.o_value;
  // RC4 is its own inverse, so the 20 keys that made O also take its layers off; i 0 is the plain
  // key. The result is the padded 32-byte password, not the text that was typed.
  for (int i = 19; i >= 0; --i) user = rc4(xor_key(*key, static_cast<std::uint8_t>(i)), user);
  return user;
}
}  // namespace

// Up to revision 4 an owner password is right when what it decrypts from O passes as the user
// password. Later revisions compare a hash that covers U as well.
DResult<void> PasswordAlgorithm::authenticate_owner_password(const Document& doc,
                                                             std::string_view password) const {
  if (revision >= 2 && revision <= 4) {
    auto user = recover_user_password(*this, password);
    if (!user) return std::unexpected(user.error());
    return authenticate_user_password_r4(
        doc, std::string_view(reinterpret_cast<const char*>(user->data()), user->size()));
  }
  if (revision != 5 && revision != 6) return fail(K::UnsupportedRevision);
  const auto o = std::span<const std::uint8_t>(o_value);
  if (!equal32(compute_hash(revision, cut127(password), o.subspan(32, 8),
                            std::span<const std::uint8_t>(u_value)),
               o)) {
    return fail(K::IncorrectPassword);
  }
  return {};
}

// o_value and permissions must hold their final values first, because the key is derived from
// them.
DResult<Bytes> PasswordAlgorithm::compute_hashed_user_password_r2(const Document& doc,
                                                                  std::string_view user) const {
  auto key = compute_file_encryption_key_r4(doc, user);
  if (!key) return std::unexpected(key.error());
  return rc4(*key, kPadding);
}

DResult<Bytes> PasswordAlgorithm::compute_hashed_user_password_r3_r4(const Document& doc,
                                                                     std::string_view user) const {
  auto key = compute_file_encryption_key_r4(doc, user);
  if (!key) return std::unexpected(key.error());
  auto id = first_id(doc);
  if (!id) return std::unexpected(id.error());
  Bytes x = rc4(*key, sc::md5({kPadding, *id}));
  for (std::uint8_t i = 1; i <= 19; ++i) x = rc4(xor_key(*key, i), x);
  // The check reads only the first 16 bytes; random ones fill U up to the 32 that try_from stores.
  const Bytes tail = sc::random_bytes(16);
  x.insert(x.end(), tail.begin(), tail.end());
  return x;
}

// Encrypts the padded user password under the owner's key. Without an owner password the user
// password takes its place. O has to be made before U, since it enters the file key that U depends
// on.
DResult<Bytes> PasswordAlgorithm::compute_hashed_owner_password_r4(
    std::optional<std::string_view> owner, std::string_view user) const {
  auto key = owner_key(*this, owner ? *owner : user);
  if (!key) return std::unexpected(key.error());
  Bytes x = rc4(*key, pad(user));
  if (revision >= 3) {
    for (std::uint8_t i = 1; i <= 19; ++i) x = rc4(xor_key(*key, i), x);
  }
  return x;
}

namespace {
// Returns O with OE, or U with UE. The first is 48 bytes: the hash, the salt for checking it and
// the salt for the key, in the layout the checks slice. file_key must be whole 16-byte blocks, as
// nothing pads it.
std::pair<Bytes, Bytes> r6_pair(std::int64_t revision, std::span<const std::uint8_t> file_key,
                                std::string_view pw,
                                std::optional<std::span<const std::uint8_t>> user_data) {
  const Bytes salts = sc::random_bytes(16);
  const auto s = std::span<const std::uint8_t>(salts);
  Bytes hash = PasswordAlgorithm::compute_hash(revision, pw, s.first(8), user_data);
  hash.insert(hash.end(), salts.begin(), salts.end());
  const Bytes key = PasswordAlgorithm::compute_hash(revision, pw, s.subspan(8, 8), user_data);
  return {hash, sc::aes_cbc(sc::Direction::Encrypt, key, kZeroIv, file_key)};
}
}  // namespace

DResult<std::pair<Bytes, Bytes>> PasswordAlgorithm::compute_hashed_user_password_r6(
    std::span<const std::uint8_t> file_key, std::string_view user) const {
  return r6_pair(revision, file_key, cut127(user), std::nullopt);
}

// u_value must already hold the finished U, because both hashes cover it; a later change to U
// makes this O and OE useless.
DResult<std::pair<Bytes, Bytes>> PasswordAlgorithm::compute_hashed_owner_password_r6(
    std::span<const std::uint8_t> file_key, std::string_view owner) const {
  return r6_pair(revision, file_key, cut127(owner), std::span<const std::uint8_t>(u_value));
}

Bytes PasswordAlgorithm::compute_permissions(std::span<const std::uint8_t> file_key) const {
  Bytes block(16);
  const auto p = static_cast<std::uint64_t>(permissions);
  // All 64 bits are written, lowest byte first, so a negative P fills bytes 4 to 7 with FF: -4
  // gives FC and then seven FF.
  for (int i = 0; i < 8; ++i)
    block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p >> (8 * i));
  block[8] = encrypt_metadata ? 'T' : 'F';
  block[9] = 'a';
  block[10] = 'd';
  block[11] = 'b';
  const Bytes r = sc::random_bytes(4);
  std::copy(r.begin(), r.end(), block.begin() + 12);
  const auto encrypted =
      sc::aes256_block(sc::Direction::Encrypt, file_key, std::span<const std::uint8_t, 16>(block));
  // An empty result means that the cipher refused the key.
  return encrypted ? Bytes(encrypted->begin(), encrypted->end()) : Bytes{};
}

DResult<void> PasswordAlgorithm::validate_permissions(
    std::span<const std::uint8_t> file_key) const {
  // The lengths must be right before the fixed 16-byte span is made below. Damage is reported as
  // IncorrectPassword too, so the caller cannot tell the causes apart.
  if (perms_value.size() != 16 || file_key.size() != 32) return fail(K::IncorrectPassword);
  const auto decrypted = sc::aes256_block(sc::Direction::Decrypt, file_key,
                                          std::span<const std::uint8_t, 16>(perms_value));
  if (!decrypted) return fail(K::IncorrectPassword);
  const auto& b = *decrypted;
  const auto p = static_cast<std::uint32_t>(permissions);
  // Bytes 4 to 7 and the random bytes 12 to 15 are not compared.
  const bool ok =
      b[9] == 'a' && b[10] == 'd' && b[11] == 'b' && b[0] == static_cast<std::uint8_t>(p) &&
      b[1] == static_cast<std::uint8_t>(p >> 8) && b[2] == static_cast<std::uint8_t>(p >> 16) &&
      b[3] == static_cast<std::uint8_t>(p >> 24) && b[8] == (encrypt_metadata ? 'T' : 'F');
  if (!ok) return fail(K::IncorrectPassword);
  return {};
}

}  // namespace tarnwick_mardo::encryption
