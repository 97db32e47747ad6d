/*
 * Derives the file key from a password and checks that password, along two separate paths. Up to
 * revision 4 the key is computed first and then tested against /U; if that fails, the caller feeds
 * each password recovered from /O back through the same derivation. Revisions 5 and 6 compare a
 * salted hash with /O, then with /U, and on a match hash again with a second salt to unwrap the
 * stored key. PasswordProtected lets the handler try another form of the password, while other
 * errors end the attempt.
 */
#include "pdf-syntax/crypto/password.hpp"

#include <algorithm>
#include <string_view>

#include "support/crypto.hpp"

namespace pdf_syntax::crypto {

const std::array<std::uint8_t, 32> kPasswordPadding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

namespace {

using Span = std::span<const std::uint8_t>;
namespace sc = support::crypto;

void append(Buffer& buf, Span s) { buf.insert(buf.end(), s.begin(), s.end()); }

// The first 32 bytes of the password, completed with the padding string.
Buffer padded_password(Span password) {
  // A 5-byte password takes the first 27 padding bytes, an empty one becomes the whole padding
  // string, and bytes past the 32nd are ignored.
  const std::size_t n = std::min<std::size_t>(password.size(), 32);
  Buffer out(password.begin(), password.begin() + n);
  out.insert(out.end(), kPasswordPadding.begin(), kPasswordPadding.begin() + (32 - n));
  return out;
}

// RC4 under `key` with every byte XORed with `x`.
std::optional<Buffer> rc4_xor_key(Span key, std::uint8_t x, Span data) {
  Buffer k(key.begin(), key.end());
  for (auto& b : k) b ^= x;
  return sc::rc4(k, data);
}

}  // namespace

Buffer decryption_key_rev1234(Span password, bool encrypt_metadata, std::uint8_t revision,
                              std::size_t key_length, Span o, std::uint32_t p, Span first_id) {
  Buffer buf = padded_password(password);
  append(buf, o);
  // /P goes in as four bytes, lowest first, whatever the host's byte order: 0xFFFFFFFC is appended
  // as FC FF FF FF.
  for (int i = 0; i < 4; ++i) buf.push_back(static_cast<std::uint8_t>(p >> (8 * i)));
  append(buf, first_id);
  // Clear metadata changes the key itself from revision 4 on, so a wrong flag here makes a correct
  // password fail.
  if (revision >= 4 && !encrypt_metadata) buf.insert(buf.end(), 4, 0xFF);
  const std::size_t n = std::min<std::size_t>(key_length, 16);
  auto digest = sc::md5({buf});
  if (revision >= 3) {
    // Each extra round hashes just the n bytes that will form the key: with a 5-byte key, 5 of the
    // digest's 16 bytes go into the next round.
    for (int i = 0; i < 50; ++i) digest = sc::md5({Span(digest).first(n)});
  }
  return Buffer(digest.begin(), digest.begin() + n);
}

std::expected<void, DecryptionError> authenticate_user_password_rev234(std::uint8_t revision,
                                                                       Span key, Span first_id,
                                                                       Span u) {
  if (key.empty()) return std::unexpected(DecryptionError::InvalidEncryption);
  if (revision == 2) {
    auto expected_u = sc::rc4(key, kPasswordPadding);
    // For revision 2, /U is the padding string encrypted under the file key, so all 32 bytes have
    // to match.
    if (u.size() == 32 && expected_u && std::ranges::equal(*expected_u, u)) return {};
    return std::unexpected(DecryptionError::PasswordProtected);
  }
  if (revision == 3 || revision == 4) {
    Buffer buf(kPasswordPadding.begin(), kPasswordPadding.end());
    append(buf, first_id);
    std::optional<Buffer> value = sc::md5({buf});
    // Pass 0 uses the key unchanged, since XOR with 0 does nothing; passes 1 to 19 each encrypt
    // the previous result again under a variant of the key.
    for (std::uint8_t i = 0; i < 20 && value; ++i) value = rc4_xor_key(key, i, *value);
    // The computed value is an MD5 digest, so only the first 16 bytes of /U are compared; what
    // follows them has no influence.
    if (value && u.size() >= 16 && std::ranges::equal(*value, u.first(16))) return {};
    return std::unexpected(DecryptionError::PasswordProtected);
  }
  return std::unexpected(DecryptionError::InvalidEncryption);
}

std::vector<Buffer> recover_user_password_rev234(Span owner_password, std::uint8_t revision,
                                                 std::size_t key_length, Span o) {
  const std::size_t n = std::min<std::size_t>(key_length, 16);
  std::vector<Buffer> out;
  if (n == 0) return out;
  const auto first = sc::md5({padded_password(owner_password)});
  // With a 16-byte key both readings hash the whole digest, and revision 2 has no extra rounds, so
  // a second pass would only repeat the first candidate.
  const bool two_readings = revision >= 3 && n < 16;
  for (int reading = 0; reading < (two_readings ? 2 : 1); ++reading) {
    auto digest = first;
    if (revision >= 3) {
      const std::size_t hashed = reading == 0 ? digest.size() : n;
      for (int i = 0; i < 50; ++i) digest = sc::md5({Span(digest).first(hashed)});
    }
    const Span key = Span(digest).first(n);
    std::optional<Buffer> value;
    if (revision == 2) {
      value = sc::rc4(key, o);
    } else {
      value = Buffer(o.begin(), o.end());
      // RC4 only XORs a keystream, so running the same twenty key variants over /O again cancels
      // the layers it was written with.
      for (int i = 19; i >= 0 && value; --i) {
        value = rc4_xor_key(key, static_cast<std::uint8_t>(i), *value);
      }
    }
    if (value) out.push_back(std::move(*value));
  }
  return out;
}

std::expected<std::array<std::uint8_t, 32>, DecryptionError> compute_hash_rev56(
    Span password, std::span<const std::uint8_t, 8> salt, std::optional<Span> user_data,
    std::uint8_t revision) {
  // The order of password, salt and user data is part of the hash; owner hashes pass the first 48
  // bytes of /U as user data, user hashes pass none.
  Buffer buf(password.begin(), password.end());
  append(buf, salt);
  if (user_data) append(buf, *user_data);
  const Buffer first = sc::sha256({buf});
  std::array<std::uint8_t, 32> result;
  if (revision == 5) {
    std::copy_n(first.begin(), 32, result.begin());
    return result;
  }
  Buffer k = first;
  Buffer k1;
  // Ends by round 288 at the latest: the last byte of E is at most 255.
  for (unsigned round = 1;; ++round) {
    k1.clear();
    // The 64 copies make the length a multiple of the 16-byte AES block, so no padding is needed:
    // a 5-byte password with a 32-byte k gives 64 * 37 = 2368 bytes, or 148 blocks.
    for (int i = 0; i < 64; ++i) {
      append(k1, password);
      append(k1, k);
      if (user_data) append(k1, *user_data);
    }
    // k supplies both the AES key (bytes 0 to 15) and the IV (bytes 16 to 31); each digest that
    // can produce it has at least 32 bytes.
    const Buffer e = sc::aes_cbc(sc::Direction::Encrypt, Span(k).first(16),
                                 std::span<const std::uint8_t, 16>(k.data() + 16, 16), k1);
    if (e.size() != k1.size()) return std::unexpected(DecryptionError::InvalidEncryption);
    // 256 is 1 modulo 3, so the big-endian number's remainder is the byte sum's.
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) sum += e[i];
    static constexpr sc::Digest kNext[3] = {sc::Digest::Sha256, sc::Digest::Sha384,
                                            sc::Digest::Sha512};
    // A sum of 1000 leaves remainder 1 and selects SHA-384, so k may be 32, 48 or 64 bytes long in
    // the next round.
    k = sc::digest(kNext[sum % 3], {e});
    // At least 64 rounds run. Round 64 stops if the last byte is at most 32, round 70 if it is at
    // most 38.
    if (round >= 64 && e.back() <= round - 32) break;
  }
  std::copy_n(k.begin(), 32, result.begin());
  return result;
}

std::expected<Buffer, DecryptionError> decryption_key_rev56(const EncryptDict& dict,
                                                            std::uint8_t revision, Span password,
                                                            Span o, Span u) {
  // Both strings hold a 32-byte hash, an 8-byte salt for checking the password and an 8-byte salt
  // for the key. This size check is what keeps the fixed subspans below in range.
  if (o.size() < 48 || u.size() < 48) return std::unexpected(DecryptionError::InvalidEncryption);
  const Span pw = password.first(std::min<std::size_t>(password.size(), 127));
  static constexpr std::array<std::uint8_t, 16> kZeroIv{};

  // Unwraps the file key from /OE or /UE under the intermediate key.
  auto unwrap = [](const std::array<std::uint8_t, 32>& key,
                   const std::optional<Buffer>& wrapped) -> std::expected<Buffer, DecryptionError> {
    if (!wrapped || wrapped->size() != 32) {
      return std::unexpected(DecryptionError::InvalidEncryption);
    }
    Buffer unwrapped = sc::aes_cbc(sc::Direction::Decrypt, key, kZeroIv, *wrapped);
    if (unwrapped.size() != 32) return std::unexpected(DecryptionError::InvalidEncryption);
    return unwrapped;
  };

  const Span u48 = u.first(48);
  auto owner_hash = compute_hash_rev56(pw, o.subspan<32, 8>(), u48, revision);
  if (!owner_hash) return std::unexpected(owner_hash.error());
  // A match settles the outcome: if /OE then turns out missing or of the wrong size, the result is
  // InvalidEncryption and the user password is not tried.
  if (std::ranges::equal(*owner_hash, o.first(32))) {
    auto key = compute_hash_rev56(pw, o.subspan<40, 8>(), u48, revision);
    if (!key) return std::unexpected(key.error());
    return unwrap(*key, dict.oe);
  }
  auto user_hash = compute_hash_rev56(pw, u.subspan<32, 8>(), std::nullopt, revision);
  if (!user_hash) return std::unexpected(user_hash.error());
  if (std::ranges::equal(*user_hash, u.first(32))) {
    auto key = compute_hash_rev56(pw, u.subspan<40, 8>(), std::nullopt, revision);
    if (!key) return std::unexpected(key.error());
    return unwrap(*key, dict.ue);
  }
  return std::unexpected(DecryptionError::PasswordProtected);
}

}  // namespace pdf_syntax::crypto
