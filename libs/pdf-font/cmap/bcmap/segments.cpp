#include "pdf-font/cmap/bcmap/segments.hpp"

#include <algorithm>
#include <array>

namespace pdf_font::cmap::bcmap {

namespace {

// The coded part shared by CID and bf segments: the decoded gaps and extents,
// and the offset at which the per-entry data starts.
struct CodedEntries {
  std::vector<std::uint32_t> gaps;
  std::vector<std::uint32_t> extents;  // empty for single codes
  std::size_t data_offset = 0;
};

// Reads N, the gap stream and (with spans) the extent stream, then decodes them.
// `count` is N, already read from the first 2 bytes.
std::optional<CodedEntries> read_coded(std::span<const std::uint8_t> payload, std::uint16_t count,
                                       const huffman::Table& deltas, const huffman::Table* spans) {
  reader::Reader r(payload);
  r.skip(2);
  auto gap_len = r.u32();
  if (!gap_len) return std::nullopt;
  auto gap_bytes = r.bytes(*gap_len);
  if (!gap_bytes) return std::nullopt;
  std::optional<std::span<const std::uint8_t>> span_bytes;
  if (spans) {
    auto span_len = r.u32();
    if (!span_len) return std::nullopt;
    span_bytes = r.bytes(*span_len);
    if (!span_bytes) return std::nullopt;
  }
  CodedEntries out;
  out.data_offset = r.position();
  out.gaps.reserve(count);
  huffman::BitStream gap_stream(*gap_bytes);
  for (std::uint16_t i = 0; i < count; ++i) {
    auto v = gap_stream.next(deltas);
    if (!v) return std::nullopt;
    out.gaps.push_back(*v);
  }
  if (spans) {
    out.extents.reserve(count);
    huffman::BitStream span_stream(*span_bytes);
    for (std::uint16_t i = 0; i < count; ++i) {
      auto v = span_stream.next(*spans);
      if (!v) return std::nullopt;
      out.extents.push_back(*v);
    }
  }
  return out;
}

// Rebuilds entry i's code range from the previous entry's end (unsigned, wrapping).
void next_range(const CodedEntries& c, std::size_t i, std::uint32_t prev_end, std::uint32_t& start,
                std::uint32_t& end) {
  start = i == 0 ? c.gaps[0] : prev_end + c.gaps[i] + 1;
  end = c.extents.empty() ? start : start + c.extents[i] + 1;
}

}  // namespace

bool parse_codespace(std::span<const std::uint8_t> payload, std::vector<CodespaceRange>& out) {
  reader::Reader r(payload);
  auto count = r.u8();
  if (!count) return false;
  for (std::uint8_t i = 0; i < *count; ++i) {
    auto len = r.u8();
    if (!len || *len < 1 || *len > 4) return false;
    auto low = r.uint_n(*len);
    auto high = r.uint_n(*len);
    if (!low || !high) return false;
    out.push_back({*low, *high, *len});
  }
  return true;
}

bool parse_notdef(std::span<const std::uint8_t> payload, PartitionedRanges& out) {
  reader::Reader r(payload);
  auto len = r.u8();
  auto count = r.u16();
  if (!len || !count) return false;
  if (*count == 0) return true;
  if (*len < 1 || *len > 4) return false;
  for (std::uint16_t i = 0; i < *count; ++i) {
    auto start = r.uint_n(*len);
    auto end = r.uint_n(*len);
    auto cid = r.u16();
    if (!start || !end || !cid) return false;
    out.push(*len, {*start, *end, *cid});
  }
  return true;
}

bool parse_cid_segment(std::span<const std::uint8_t> payload, PartitionedRanges& out,
                       std::uint8_t code_length, const huffman::Table& deltas,
                       const huffman::Table* spans) {
  reader::Reader head(payload);
  auto count = head.u16();
  if (!count) return false;
  if (*count == 0) return true;
  auto coded = read_coded(payload, *count, deltas, spans);
  if (!coded) return false;
  reader::Reader r(payload);
  r.skip(coded->data_offset);
  std::uint32_t start = 0, end = 0, cid = 0;
  for (std::size_t i = 0; i < *count; ++i) {
    std::uint32_t prev_start = start, prev_end = end;
    next_range(*coded, i, prev_end, start, end);
    auto stored = r.u16();
    if (!stored) return false;
    // A stored 0 after the first entry continues the previous entry's CIDs.
    if (i == 0 || *stored != 0)
      cid = *stored;
    else
      cid = cid + (prev_end - prev_start + 1);
    out.push(code_length, {start, end, cid});
  }
  return true;
}

bool parse_bf_segment(std::span<const std::uint8_t> payload, std::vector<BfRange>& out,
                      const huffman::Table& deltas, const huffman::Table* spans,
                      std::optional<std::uint8_t> fixed_units) {
  reader::Reader head(payload);
  auto count = head.u16();
  if (!count) return false;
  // The stream headers must be complete even for an empty segment.
  auto coded = read_coded(payload, *count, deltas, spans);
  if (!coded) return false;
  if (*count == 0) return true;
  reader::Reader r(payload);
  r.skip(coded->data_offset);
  // Room for the segment at once (its count is 16 bits), still growing
  // geometrically across the many segments of one map.
  if (const std::size_t need = out.size() + *count; need > out.capacity())
    out.reserve(std::max(need, 2 * out.capacity()));
  std::uint32_t start = 0, end = 0;
  for (std::size_t i = 0; i < *count; ++i) {
    std::uint8_t units = 0;
    if (fixed_units) {
      units = *fixed_units;
    } else {
      auto n = r.u8();
      if (!n) return false;
      units = *n;
    }
    std::array<std::uint16_t, 255> dst;  // `units` is one byte
    for (std::uint8_t u = 0; u < units; ++u) {
      auto v = r.u16();
      if (!v) return false;
      dst[u] = *v;
    }
    next_range(*coded, i, end, start, end);
    BfRange& range = out.emplace_back();
    range.dst.assign(dst.data(), dst.data() + units);
    range.start = start;
    range.end = end;
  }
  return true;
}

}  // namespace pdf_font::cmap::bcmap
