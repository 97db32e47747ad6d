// Arithmetic symbol-ID decoding with 2^L contexts.
#pragma once

#include <cstdint>
#include <vector>

#include "sokel-jbig2/arithmetic_decoder.hpp"

namespace tarnwick_jbig2 {

class SymbolIdDecoder {
 public:
  // The caller bounds L (the code length of a symbol count that exists).
  explicit SymbolIdDecoder(std::uint32_t code_length)
      : contexts_(std::size_t{1} << code_length), code_length_(code_length) {}

  template <class Decoder = ArithmeticDecoder>
  std::uint32_t decode(Decoder& ad) {
    std::uint32_t prev = 1;
    for (std::uint32_t i = 0; i < code_length_; ++i)
      prev = prev << 1 | ad.decode_bit(contexts_[prev]);
    return prev - (std::uint32_t{1} << code_length_);
  }

  std::uint32_t code_length() const { return code_length_; }
  std::vector<ContextState>& contexts() { return contexts_; }

 private:
  std::vector<ContextState> contexts_;
  std::uint32_t code_length_;
};

}  // namespace tarnwick_jbig2
