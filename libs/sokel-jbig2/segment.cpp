/*
 * Cuts a JBIG2 byte stream into segments for the page decoder. `parse_segments_sequential`
 * alternates between two steps: the header gives type, references and data length, then the data
 * step takes that many bytes or, with the length unknown, searches for an end marker. The data is
 * kept as views of the input, which must therefore outlive the segments. `parse_region_info`
 * stands apart from that loop and reads a region's size, place and operator.
 */
#include "sokel-jbig2/segment.hpp"

#include "support/log.hpp"

namespace tarnwick_jbig2::segment {
namespace {

// Must list the same codes as `SegmentType`: the header parser casts any code accepted here to
// that enum.
bool known_type(std::uint8_t code) {
  switch (code) {
    case 0:
    case 4:
    case 6:
    case 7:
    case 16:
    case 20:
    case 22:
    case 23:
    case 36:
    case 38:
    case 39:
    case 40:
    case 42:
    case 43:
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 62:
      return true;
    default:
      return false;
  }
}

}  // namespace

Result<Segment> parse_segment_header(Reader& reader) {
  Segment s;
  s.number = JBIG2_TRY(reader.u32());
  const std::uint8_t flags = JBIG2_TRY(reader.u8());
  if (!known_type(flags & 0x3F)) return fail(SegmentError::UnknownType);
  s.type = static_cast<SegmentType>(flags & 0x3F);
  const bool long_page = flags & 0x40;
  s.retain = (flags & 0x80) == 0;

  const std::uint8_t first = JBIG2_TRY(reader.u8());
  // The top three bits hold a count of 0 to 4, or 7 to announce the long form.
  std::uint32_t count = first >> 5;
  if (count == 5 || count == 6) return fail(SegmentError::InvalidReferredCount);
  if (count == 7) {
    const std::uint8_t b1 = JBIG2_TRY(reader.u8());
    const std::uint8_t b2 = JBIG2_TRY(reader.u8());
    const std::uint8_t b3 = JBIG2_TRY(reader.u8());
    // Five bits and three bytes make a 29-bit count. The retention flags after it take one bit per
    // reference plus one, rounded up to bytes: 8 references need 16 / 8 = 2.
    count =
        std::uint32_t{first & 0x1Fu} << 24 | std::uint32_t{b1} << 16 | std::uint32_t{b2} << 8 | b3;
    // Retention flags, skipped; they must be present before the list is made.
    JBIG2_TRY(reader.take_bytes((std::size_t{count} + 8) / 8));
  }
  // References are always to lower numbers, so the segment's own number sets their size: segment
  // 256 can name at most 255, which fits one byte.
  const unsigned width = s.number <= 256 ? 1 : s.number <= 65536 ? 2 : 4;
  // Each number needs `width` bytes: refuse a count the data cannot hold before allocating.
  if (reader.rest().size() / width < count) return fail(ParseError::UnexpectedEof);
  s.referred.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t n = 0;
    if (width == 1) {
      n = JBIG2_TRY(reader.u8());
    } else if (width == 2) {
      n = JBIG2_TRY(reader.u16());
    } else {
      n = JBIG2_TRY(reader.u32());
    }
    // Refusing its own and later numbers rules out cycles and lets ascending order serve as
    // decoding order.
    if (n >= s.number) return fail(SegmentError::InvalidReference);
    s.referred.push_back(n);
  }
  s.page = long_page ? JBIG2_TRY(reader.u32()) : JBIG2_TRY(reader.u8());
  const std::uint32_t length = JBIG2_TRY(reader.u32());
  // An unknown length leaves the optional empty, which sends `parse_segment_data` to its marker
  // search.
  if (length != 0xFFFFFFFF) s.data_length = length;
  return s;
}

Result<Segment> parse_segment_data(Reader& reader, Segment header) {
  if (header.data_length) {
    header.data = JBIG2_TRY(reader.take_bytes(*header.data_length));
    return header;
  }
  const std::span<const std::uint8_t> all = reader.data();
  const std::size_t start = reader.byte_pos();
  // The region information takes 4 * 4 + 1 = 17 bytes, and the flags byte after it must be there
  // too: its lowest bit selects the marker.
  if (start > all.size() || all.size() - start <= 17) return fail(ParseError::UnexpectedEof);
  const bool mmr = all[start + 17] & 1;
  const std::uint8_t m0 = mmr ? 0x00 : 0xFF, m1 = mmr ? 0x00 : 0xAC;
  // The data runs through the two marker bytes and the four-byte row count after them, so a marker
  // at offset 100 gives 106 bytes.
  for (std::size_t p = start + 18; p + 6 <= all.size(); ++p) {
    if (all[p] == m0 && all[p + 1] == m1) {
      header.data = JBIG2_TRY(reader.take_bytes(p + 6 - start));
      return header;
    }
  }
  return fail(SegmentError::MissingEndMarker);
}

Result<RegionSegmentInfo> parse_region_info(Reader& reader) {
  RegionSegmentInfo info;
  info.width = JBIG2_TRY(reader.u32());
  info.height = JBIG2_TRY(reader.u32());
  info.x = JBIG2_TRY(reader.u32());
  info.y = JBIG2_TRY(reader.u32());
  const std::uint8_t flags = JBIG2_TRY(reader.u8());
  // Bits above the colour flag must be 0 and the operator at most 4: 12 passes as operator 4 with
  // colour, 5 is refused.
  if (flags > 15 || (flags & 7) > 4) return fail(RegionError::InvalidCombinationOperator);
  info.op = static_cast<CombinationOperator>(flags & 7);
  info.colour_extension = flags & 8;
  return info;
}

}  // namespace tarnwick_jbig2::segment

namespace tarnwick_jbig2::file {

Result<> parse_segments_sequential(Reader& reader, std::vector<segment::Segment>& segments) {
  while (!reader.at_end()) {
    segment::Segment header = JBIG2_TRY(segment::parse_segment_header(reader));
    // A segment whose data runs past the end can only be the last: it is decoded from the
    // data there is, as other truncated streams are.
    if (header.data_length && *header.data_length > reader.rest().size()) {
      TW_WARN("tarnwick_jbig2::segment",
              "segment {} declares {} bytes of data, {} are present: decoding what is there",
              header.number, *header.data_length, reader.rest().size());
      // The cast loses nothing, as what remains is less than the declared 32-bit length.
      header.data_length = static_cast<std::uint32_t>(reader.rest().size());
    }
    segments.push_back(JBIG2_TRY(segment::parse_segment_data(reader, std::move(header))));
    // The end-of-file segment stays in the list, and bytes after it are not read.
    if (segments.back().type == segment::SegmentType::EndOfFile) break;
  }
  return {};
}

}  // namespace tarnwick_jbig2::file
