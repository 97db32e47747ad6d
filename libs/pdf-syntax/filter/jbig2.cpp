#include "pdf-syntax/filter/jbig2.hpp"

#include <algorithm>
#include <new>

namespace pdf_syntax::filter::jbig2 {
namespace {

// Bit writer over a fixed buffer; writes that do not fit are dropped.
class BufferSink final : public tarnwick_jbig2::PageSink {
 public:
  explicit BufferSink(std::vector<std::uint8_t>& buffer) : buffer_(buffer) {}

  void write_pixel(bool bit) override {
    const std::uint64_t byte = pos_ / 8;
    if (byte >= buffer_.size()) return;
    if (bit) buffer_[byte] |= static_cast<std::uint8_t>(0x80 >> (pos_ % 8));
    ++pos_;
  }
  void write_pixel_bytes(bool bit, std::uint32_t count) override {
    const std::uint64_t byte = pos_ / 8;
    if (byte > buffer_.size() || count > buffer_.size() - byte) return;
    std::fill_n(buffer_.begin() + static_cast<std::ptrdiff_t>(byte), count, bit ? 0xFF : 0x00);
    pos_ += std::uint64_t{count} * 8;
  }
  void finish_row() override { pos_ = (pos_ + 7) / 8 * 8; }

 private:
  std::vector<std::uint8_t>& buffer_;
  std::uint64_t pos_ = 0;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> pack_page(const tarnwick_jbig2::Image& page) {
  const std::uint64_t size = (std::uint64_t{page.width} + 7) / 8 * page.height;
  if (size > kMaxOutputBytes) return std::nullopt;
  std::vector<std::uint8_t> buffer;
  try {
    buffer.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  BufferSink sink(buffer);
  page.decode(sink);
  return buffer;
}

std::optional<std::vector<std::uint8_t>> decode(
    std::span<const std::uint8_t> input, std::optional<std::span<const std::uint8_t>> globals) {
  auto page = tarnwick_jbig2::decode_embedded(input, globals);
  if (!page) return std::nullopt;
  return pack_page(*page);
}

}  // namespace pdf_syntax::filter::jbig2
