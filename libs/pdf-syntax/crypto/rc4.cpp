#include "pdf-syntax/crypto/rc4.hpp"

#include <utility>

namespace pdf_syntax::crypto::rc4 {

std::optional<Rc4> Rc4::create(std::span<const std::uint8_t> key) {
  if (key.empty()) return std::nullopt;
  Rc4 r;
  for (int i = 0; i < 256; ++i) r.s_[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + r.s_[i] + key[i % key.size()]);
    std::swap(r.s_[i], r.s_[j]);
  }
  return r;
}

void Rc4::apply_keystream(std::span<std::uint8_t> data) {
  // Work on a local copy: writes through the data pointer may alias the
  // member state, which would force a reload of it on every byte.
  std::array<std::uint8_t, 256> s = s_;
  std::uint8_t i = i_, j = j_;
  std::uint8_t* p = data.data();
  const std::size_t n = data.size();
  for (std::size_t k = 0; k < n; ++k) {
    i = static_cast<std::uint8_t>(i + 1);
    const std::uint8_t si = s[i];
    j = static_cast<std::uint8_t>(j + si);
    const std::uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    p[k] ^= s[static_cast<std::uint8_t>(si + sj)];
  }
  s_ = s;
  i_ = i;
  j_ = j;
}

std::optional<std::vector<std::uint8_t>> apply(std::span<const std::uint8_t> key,
                                               std::span<const std::uint8_t> data) {
  auto cipher = Rc4::create(key);
  if (!cipher) return std::nullopt;
  std::vector<std::uint8_t> out(data.begin(), data.end());
  cipher->apply_keystream(out);
  return out;
}

}  // namespace pdf_syntax::crypto::rc4
