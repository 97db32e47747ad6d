// Segment headers and data of embedded JBIG2 streams, and the region information field.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sokel-jbig2/bitmap.hpp"
#include "sokel-jbig2/error.hpp"
#include "sokel-jbig2/reader.hpp"

namespace tarnwick_jbig2::segment {

// The values are the low six bits of the header's flags byte, cast directly, so they must not be
// renumbered. `known_type` has to accept the same set.
enum class SegmentType : std::uint8_t {
  SymbolDictionary = 0,
  IntermediateTextRegion = 4,
  ImmediateTextRegion = 6,
  ImmediateLosslessTextRegion = 7,
  PatternDictionary = 16,
  IntermediateHalftoneRegion = 20,
  ImmediateHalftoneRegion = 22,
  ImmediateLosslessHalftoneRegion = 23,
  IntermediateGenericRegion = 36,
  ImmediateGenericRegion = 38,
  ImmediateLosslessGenericRegion = 39,
  IntermediateGenericRefinementRegion = 40,
  ImmediateGenericRefinementRegion = 42,
  ImmediateLosslessGenericRefinementRegion = 43,
  PageInformation = 48,
  EndOfPage = 49,
  EndOfStripe = 50,
  EndOfFile = 51,
  Profiles = 52,
  Tables = 53,
  ColourPalette = 54,
  Extension = 62,
};

struct Segment {
  // Each number is lower than `number`, in the order the header lists them.
  std::vector<std::uint32_t> referred{};
  std::optional<std::uint32_t> data_length{};  // none: unknown (0xFFFFFFFF)
  std::uint32_t number = 0;
  std::uint32_t page = 0;
  bool retain = true;
  SegmentType type = SegmentType::EndOfFile;
  // A view of the input, not a copy; empty until `parse_segment_data` fills it.
  std::span<const std::uint8_t> data{};
};

// Leaves the reader just after the header, where the data follows in a sequential stream.
Result<Segment> parse_segment_header(Reader& reader);
// Call it with the reader at the start of this segment's data. A declared length must fit what
// remains, or it fails.
Result<Segment> parse_segment_data(Reader& reader, Segment header);

struct RegionSegmentInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Position on the page, unsigned as read.
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  CombinationOperator op = CombinationOperator::Or;
  bool colour_extension = false;
};

// Consumes 17 bytes and fails on an operator above 4 or on set reserved bits.
Result<RegionSegmentInfo> parse_region_info(Reader& reader);

}  // namespace tarnwick_jbig2::segment

namespace tarnwick_jbig2::file {

// Appends the segments from the reader's position up to the end or an end-of-file segment.
Result<> parse_segments_sequential(Reader& reader, std::vector<segment::Segment>& segments);

}  // namespace tarnwick_jbig2::file
