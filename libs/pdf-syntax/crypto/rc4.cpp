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
  std::uint8_t i = i_, j = j_;
  for (auto& b : data) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + s_[i]);
    std::swap(s_[i], s_[j]);
    b ^= s_[static_cast<std::uint8_t>(s_[i] + s_[j])];
  }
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
