// RC4 stream cipher (kept by hand: the cipher library only offers it as legacy).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdf_syntax::crypto::rc4 {

class Rc4 {
 public:
  // None for an empty key; key bytes are used cyclically.
  static std::optional<Rc4> create(std::span<const std::uint8_t> key);
  // XORs `data` in place with the next data.size() keystream bytes.
  void apply_keystream(std::span<std::uint8_t> data);

 private:
  Rc4() = default;
  std::array<std::uint8_t, 256> s_{};
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
};

// `data` XOR the keystream of `key`; none for an empty key.
std::optional<std::vector<std::uint8_t>> apply(std::span<const std::uint8_t> key,
                                               std::span<const std::uint8_t> data);

}  // namespace pdf_syntax::crypto::rc4
