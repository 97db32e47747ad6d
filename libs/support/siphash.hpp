// SipHash with 128-bit output; SipHash-1-3 keys the interpreter caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace support {

struct Hash128 {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  friend bool operator==(const Hash128&, const Hash128&) = default;
  friend auto operator<=>(const Hash128&, const Hash128&) = default;
};

// Incremental SipHash-c-d with 128-bit output, keyed by (k0, k1).
template <int C, int D>
class SipHasher128 {
 public:
  SipHasher128(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view s) {
    write(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  }
  // Little-endian fixed-width writes, for hashing numbers and tags.
  void write_u8(std::uint8_t v) { write(std::span(&v, 1)); }
  void write_u64(std::uint64_t v);
  Hash128 finish128() const;
  // The 64-bit variant's result over the same input.
  std::uint64_t finish64() const;

 private:
  void compress(std::uint64_t m);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t ntail_ = 0;
  std::size_t length_ = 0;
};

extern template class SipHasher128<1, 3>;
extern template class SipHasher128<2, 4>;

using SipHasher13 = SipHasher128<1, 3>;

// A key drawn from the system's random source: hashes keyed with it are ones
// crafted data cannot aim a collision at.
struct SipKey {
  std::uint64_t k0 = 0, k1 = 0;
};
SipKey random_sip_key();

inline Hash128 siphash13_128(std::span<const std::uint8_t> bytes, std::uint64_t k0 = 0,
                             std::uint64_t k1 = 0) {
  SipHasher13 h(k0, k1);
  h.write(bytes);
  return h.finish128();
}

}  // namespace support
