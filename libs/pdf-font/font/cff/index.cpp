/*
 * Reads an INDEX, which is a count, an offset size, count + 1 offsets and then the objects, as
 * views into the program bytes. Parsing and skipping share read_offsets, whose last offset tells
 * how long the data is. The offsets before it are not checked there, so Index::get checks each
 * pair it uses.
 */
#include "pdf-font/font/cff/index.hpp"

namespace pdf_font::font::cff::index {

namespace {

std::uint32_t offset_at(const Index& idx, std::uint32_t i) {
  std::size_t pos = static_cast<std::size_t>(i) * idx.offset_size;
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < idx.offset_size; ++k) v = v << 8 | idx.offsets[pos + k];
  return v;
}

// Reads the offset size and the offset array; gives the last offset.
std::optional<std::uint32_t> read_offsets(std::uint32_t count, Stream& s, Index& idx) {
  auto size = s.read_u8();
  if (!size || *size < 1 || *size > 4) return std::nullopt;
  // Widened to 64 bits so that count + 1 cannot wrap to 0 for the largest count.
  std::uint64_t len = (static_cast<std::uint64_t>(count) + 1) * *size;
  if (len > kMaxOffset) return std::nullopt;
  auto offsets = s.read_bytes(static_cast<std::size_t>(len));
  if (!offsets) return std::nullopt;
  idx.offset_size = *size;
  idx.offsets = *offsets;
  return offset_at(idx, count);
}

}  // namespace

std::optional<Bytes> Index::get(std::uint32_t i) const {
  if (i == UINT32_MAX || i >= count()) return std::nullopt;
  std::uint32_t start = offset_at(*this, i);
  std::uint32_t end = offset_at(*this, i + 1);
  // Offsets count from 1: 1, 4, 4 give three bytes for object 0 and an empty object 1.
  if (start == 0 || end == 0) return std::nullopt;
  --start;
  --end;
  if (end < start || end > data.size()) return std::nullopt;
  return data.subspan(start, end - start);
}

std::optional<Index> parse_index_impl(std::uint32_t count, Stream& s) {
  if (count == 0) return Index{};
  Index idx;
  auto last = read_offsets(count, s, idx);
  if (!last) return std::nullopt;
  // Without this, *last - 1 would wrap to a huge length; the stream stays just past the offsets.
  if (*last == 0) return Index{};
  auto data = s.read_bytes(*last - 1);
  if (!data) return std::nullopt;
  idx.data = *data;
  return idx;
}

std::optional<Index> parse_index(Stream& s) {
  auto count = s.read_u16();
  if (!count) return std::nullopt;
  return parse_index_impl(*count, s);
}

bool skip_index_impl(std::uint32_t count, Stream& s) {
  if (count == 0) return true;
  Index idx;
  auto last = read_offsets(count, s, idx);
  if (!last) return false;
  if (*last != 0) s.advance(*last - 1);
  return true;
}

bool skip_index(Stream& s) {
  auto count = s.read_u16();
  if (!count) return false;
  return skip_index_impl(*count, s);
}

}  // namespace pdf_font::font::cff::index
