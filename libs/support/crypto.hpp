// The ciphers and digests of the PDF security handler, shared by the read-only
// and the editable document models: digests through the platform's cipher
// library, AES by the processor's instructions where it has them (else the
// library), RC4 by hand (the library keeps it only as legacy), and the secure
// random source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace support::crypto {

using Buffer = std::vector<std::uint8_t>;
using Span = std::span<const std::uint8_t>;

enum class Digest : std::uint8_t { Md5, Sha256, Sha384, Sha512 };

// Size of the digest in bytes.
std::size_t digest_size(Digest kind);

// The digest of the parts, concatenated. On an internal failure of the library
// (not reachable from input data) the result is all zeros, which no password
// check or key matches by accident.
Buffer digest(Digest kind, std::initializer_list<Span> parts);

inline Buffer md5(std::initializer_list<Span> parts) { return digest(Digest::Md5, parts); }
inline Buffer sha256(std::initializer_list<Span> parts) { return digest(Digest::Sha256, parts); }

enum class Direction : std::uint8_t { Encrypt, Decrypt };

// AES in CBC mode over the whole 16-byte blocks of `data` (a trailing partial
// block is ignored), without padding either way; the key has 16 or 32 bytes.
// Empty for another key length or on an internal failure of the library.
Buffer aes_cbc(Direction direction, Span key, std::span<const std::uint8_t, 16> iv, Span data);

// The AES decryption of a PDF string or stream: the first block is the
// initialisation vector, the whole blocks after it are decrypted (a trailing
// partial block is ignored) and a final padding of 1 to 16 bytes is removed
// where it is well formed, else left in place. None when `data` holds no
// vector or the key is not of 16 or 32 bytes. Both document models decrypt so.
std::optional<Buffer> aes_cbc_decrypt_lenient(Span key, Span data);

// One AES-256 block in ECB mode; none unless the key has 32 bytes.
std::optional<std::array<std::uint8_t, 16>> aes256_block(Direction direction, Span key,
                                                         std::span<const std::uint8_t, 16> block);

// `n` bytes from the calling thread's cryptographically secure generator. Without
// a working source no safe key can be made: the process is stopped rather than
// given predictable bytes.
Buffer random_bytes(std::size_t n);

// RC4 keystream state.
class Rc4 {
 public:
  // None for an empty key or one longer than 256 bytes; key bytes repeat cyclically.
  static std::optional<Rc4> create(Span key);
  // XORs `data` in place with the next data.size() keystream bytes.
  void apply_keystream(std::span<std::uint8_t> data);

 private:
  Rc4() = default;
  std::array<std::uint8_t, 256> s_{};
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
};

// `data` XOR the keystream of `key` from its start; none for a key Rc4 refuses.
std::optional<Buffer> rc4(Span key, Span data);

}  // namespace support::crypto
