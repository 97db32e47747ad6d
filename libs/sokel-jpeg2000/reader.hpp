// Big-endian byte reader over marker segments and box contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarnwick_jpeg2000::reader {

// A cursor over a view it does not own. Running out of data is reported through an empty optional
// or false, so callers must test each read.
struct BitReader {
  std::span<const std::uint8_t> data{};
  std::size_t pos = 0;  // in bytes: every marker field is byte-aligned

  // `pos` is public and may lie past the end, where the plain subtraction would wrap to a huge
  // count.
  std::size_t remaining() const { return pos < data.size() ? data.size() - pos : 0; }
  bool at_end() const { return pos >= data.size(); }

  std::optional<std::uint8_t> u8() {
    if (pos >= data.size()) return std::nullopt;
    return data[pos++];
  }
  std::optional<std::uint16_t> u16() {
    if (remaining() < 2) return std::nullopt;
    const auto v = static_cast<std::uint16_t>(data[pos] << 8 | data[pos + 1]);
    pos += 2;
    return v;
  }
  std::optional<std::uint32_t> u32() {
    if (remaining() < 4) return std::nullopt;
    // Widened before shifting, because a byte of 0x80 or more shifted by 24 would not fit a signed
    // int.
    const std::uint32_t v = std::uint32_t{data[pos]} << 24 | std::uint32_t{data[pos + 1]} << 16 |
                            std::uint32_t{data[pos + 2]} << 8 | data[pos + 3];
    pos += 4;
    return v;
  }
  std::optional<std::uint64_t> u64() {
    const auto hi = u32();
    if (!hi) return std::nullopt;
    const auto lo = u32();
    if (!lo) return std::nullopt;
    return std::uint64_t{*hi} << 32 | *lo;
  }
  bool skip(std::size_t n) {
    // Compared with what remains, as pos + n could overflow for a large n.
    if (remaining() < n) return false;
    pos += n;
    return true;
  }
  // The two bytes at the position, not consumed.
  std::optional<std::uint16_t> peek16() const {
    if (remaining() < 2) return std::nullopt;
    return static_cast<std::uint16_t>(data[pos] << 8 | data[pos + 1]);
  }
  std::span<const std::uint8_t> rest() const {
    // Clamped because subspan() with an offset past the end is undefined; the result is then
    // empty.
    return data.subspan(pos < data.size() ? pos : data.size());
  }
};

}  // namespace tarnwick_jpeg2000::reader
