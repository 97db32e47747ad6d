// Code-to-glyph memo of a simple font.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace pdf_interpret::font {

// Each one-byte code's glyph, found once: encodings go through glyph names,
// which a program looks up by walking its charset. Held behind a shared
// pointer by fonts, so copies share it; atomic because a document's fonts may
// be used from several threads (a race only repeats the lookup).
class GlyphMemo {
 public:
  GlyphMemo() {
    for (auto& g : glyphs_) g.store(kUnset, std::memory_order_relaxed);
  }

  template <typename Find>
  std::uint32_t get(std::uint8_t code, Find&& find) {
    std::uint32_t g = glyphs_[code].load(std::memory_order_relaxed);
    if (g != kUnset) return g;
    g = find(code);
    glyphs_[code].store(g, std::memory_order_relaxed);
    return g;
  }

 private:
  static constexpr std::uint32_t kUnset = ~std::uint32_t{0};
  std::array<std::atomic<std::uint32_t>, 256> glyphs_;
};

}  // namespace pdf_interpret::font
