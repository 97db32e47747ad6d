/*
 * Decodes an embedded JBIG2 page and packs it into bytes, giving no value when decoding, the size
 * cap or the allocation fails.
 */
#include "pdf-syntax/filter/jbig2.hpp"

#include <new>

namespace pdf_syntax::filter::jbig2 {

std::optional<std::vector<std::uint8_t>> pack_page(const tarnwick_jbig2::Image& page) {
  // Rows round up to whole bytes: width 10 and height 3 need 2 * 3 = 6 bytes.
  const std::uint64_t size = (std::uint64_t{page.width} + 7) / 8 * page.height;
  if (size > kMaxOutputBytes) return std::nullopt;
  std::vector<std::uint8_t> buffer;
  try {
    buffer.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  page.pack(buffer);
  return buffer;
}

std::optional<std::vector<std::uint8_t>> decode(
    std::span<const std::uint8_t> input, std::optional<std::span<const std::uint8_t>> globals) {
  auto page = tarnwick_jbig2::decode_embedded(input, globals);
  if (!page) return std::nullopt;
  return pack_page(*page);
}

}  // namespace pdf_syntax::filter::jbig2
