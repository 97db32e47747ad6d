// JBIG2 decoder interface: the decoded page, its packed output and the entry.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick_jbig2 {

struct DecodeError {
  enum class Kind : std::uint8_t {
    Parse,
    Format,
    Segment,
    Huffman,
    Region,
    Template,
    Symbol,
    Overflow,
    Unsupported
  };
  Kind kind = Kind::Unsupported;
  std::uint8_t detail = 0;  // the kind's detail code; 0 for kinds without one

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

std::string_view to_string(DecodeError::Kind kind);

// Receiver of packed output rows. Bits are output values: 1 white, 0 black.
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void write_pixel(bool bit) = 0;
  // count whole bytes of 8 pixels of `bit`; only called on a byte boundary of the row.
  virtual void write_pixel_bytes(bool bit, std::uint32_t count) = 0;
  // Pads the row to a whole byte; the next row starts on a byte boundary.
  virtual void finish_row() = 0;
};

// A decoded page: rows of `stride` 32-bit words, bit 31 the leftmost pixel, 1 black.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // ceil(width / 32)
  std::vector<std::uint32_t> data{};

  // Writes every row, top first, inverting the pixels (black becomes 0), merging
  // uniform bytes into runs.
  void decode(PageSink& sink) const;
};

// Decodes the page of an embedded (PDF) JBIG2 stream with its optional global segments.
std::expected<Image, DecodeError> decode_embedded(
    std::span<const std::uint8_t> data, std::optional<std::span<const std::uint8_t>> globals);

}  // namespace tarnwick_jbig2
