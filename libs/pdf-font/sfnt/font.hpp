// The table directory of an sfnt program (OpenType, TrueType) or one face of
// a collection: a read-only view over borrowed bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pdf_font::sfnt {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t tag(std::string_view t) {
  return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
         std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}

// Big-endian reads that give nothing past the end.
std::optional<std::uint16_t> read_u16(Bytes b, std::size_t at);
std::optional<std::uint32_t> read_u32(Bytes b, std::size_t at);

class Font {
 public:
  // A single sfnt, or face `index` of a collection ("ttcf").
  static std::optional<Font> parse(Bytes data, std::uint32_t index = 0);

  // The table's bytes, clipped to the data; nothing when absent or starting past the end.
  std::optional<Bytes> table(std::uint32_t tag) const;
  Bytes data() const { return data_; }

 private:
  Font(Bytes data, std::size_t dir) : data_(data), dir_(dir) {}
  Bytes data_;
  std::size_t dir_;  // offset of the table directory's header
};

}  // namespace pdf_font::sfnt
