/*
 * Absorbs bytes into a keyed state of four words, eight bytes at a time, and derives a 128-bit or
 * a 64-bit hash from it. Bytes that do not fill a word wait in tail_ for the next write, so how
 * the input is split between calls does not change the result. C is the number of rounds per word,
 * D the number in each finalization pass. Finishing works on copies of the state, so writing may
 * go on afterwards.
 */
#include "support/siphash.hpp"

#include <bit>
#include <random>

namespace support {

namespace {
inline void sipround(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}
}  // namespace

template <int C, int D>
SipHasher128<C, D>::SipHasher128(std::uint64_t k0, std::uint64_t k1)
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

template <int C, int D>
void SipHasher128<C, D>::compress(std::uint64_t m) {
  v3_ ^= m;
  for (int i = 0; i < C; ++i) sipround(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

template <int C, int D>
void SipHasher128<C, D>::write(std::span<const std::uint8_t> bytes) {
  length_ += bytes.size();
  std::size_t i = 0;
  // Tops up the word an earlier call left open: with 3 bytes pending, the next one lands at bit
  // 24. Afterwards either the input is used up or ntail_ is 0, which the loops below rely on.
  while (ntail_ != 0 && i < bytes.size()) {
    tail_ |= std::uint64_t(bytes[i++]) << (8 * ntail_);
    if (++ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= std::uint64_t(bytes[i + b]) << (8 * b);
    compress(m);
  }
  for (; i < bytes.size(); ++i) tail_ |= std::uint64_t(bytes[i]) << (8 * ntail_++);
}

template <int C, int D>
void SipHasher128<C, D>::write_u64(std::uint64_t v) {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  write(std::span<const std::uint8_t>(b, 8));
}

template <int C, int D>
Hash128 SipHasher128<C, D>::finish128() const {
  std::uint64_t v0 = v0_, v1 = v1_ ^ 0xee, v2 = v2_, v3 = v3_;
  // The tail is at most 7 bytes, so the top byte is free for the length modulo 256; it tells
  // trailing zero bytes from absent ones.
  const std::uint64_t b = (std::uint64_t(length_ & 0xff) << 56) | tail_;
  v3 ^= b;
  for (int i = 0; i < C; ++i) sipround(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xee;
  for (int i = 0; i < D; ++i) sipround(v0, v1, v2, v3);
  Hash128 out;
  out.lo = v0 ^ v1 ^ v2 ^ v3;
  v1 ^= 0xdd;
  for (int i = 0; i < D; ++i) sipround(v0, v1, v2, v3);
  out.hi = v0 ^ v1 ^ v2 ^ v3;
  return out;
}

template <int C, int D>
std::uint64_t SipHasher128<C, D>::finish64() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  const std::uint64_t b = (std::uint64_t(length_ & 0xff) << 56) | tail_;
  v3 ^= b;
  for (int i = 0; i < C; ++i) sipround(v0, v1, v2, v3);
  v0 ^= b;
  // 0xff here, and no 0xee on v1 above, make this a separate hash, not one half of finish128.
  v2 ^= 0xff;
  for (int i = 0; i < D; ++i) sipround(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

// The member templates are defined only in this file, so another pair of round counts needs its
// own line here.
template class SipHasher128<1, 3>;
template class SipHasher128<2, 4>;

SipKey random_sip_key() {
  std::random_device random;
  SipKey key;
  key.k0 = (std::uint64_t{random()} << 32) | random();
  key.k1 = (std::uint64_t{random()} << 32) | random();
  return key;
}

}  // namespace support
