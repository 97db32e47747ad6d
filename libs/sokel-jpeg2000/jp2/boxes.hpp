// JP2 file boxes: the JP2 Header's colour specification, palette, component mapping and
// channel definitions, and the contiguous codestream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "sokel-jpeg2000/j2c/codestream.hpp"

namespace tarnwick_jpeg2000::jp2 {

struct ChannelDefinition {
  std::uint16_t channel = 0;
  bool opacity = false;
  std::optional<std::uint16_t> association;  // none: the whole image
};

struct PaletteBox {
  std::vector<std::vector<std::uint64_t>> entries;  // NE rows of NPC values
  std::vector<std::uint8_t> bit_depths;
};

struct ComponentMapping {
  std::uint16_t component = 0;
  std::uint8_t type = 0;  // 0 direct, 1 palette
  std::uint8_t column = 0;
};

struct Enumerated {
  std::uint32_t value = 0;
  // CIELab only: RL, OL, RA, OA, RB, OB, each absent when not written.
  std::optional<std::uint32_t> lab[6];
};
struct IccProfile {
  std::vector<std::uint8_t> bytes;
};
struct UnsupportedMethod {};
using ColorSpecification = std::variant<Enumerated, IccProfile, UnsupportedMethod>;

struct ImageBoxes {
  std::optional<std::vector<ChannelDefinition>> channel_definitions;
  std::optional<PaletteBox> palette;
  std::optional<std::vector<ComponentMapping>> component_mapping;
  std::optional<ColorSpecification> color;
};

struct ParsedFile {
  j2c::Header header;
  ImageBoxes boxes;
  std::span<const std::uint8_t> tile_data;
  JpxDecodeSettings settings;
};

Result<ParsedFile> parse(std::span<const std::uint8_t> data, JpxDecodeSettings settings);

// Each replaces its field of `boxes` on success and leaves it alone on failure.
bool parse_pclr(ImageBoxes& boxes, std::span<const std::uint8_t> contents);
bool parse_cmap(ImageBoxes& boxes, std::span<const std::uint8_t> contents);
bool parse_cdef(ImageBoxes& boxes, std::span<const std::uint8_t> contents);

}  // namespace tarnwick_jpeg2000::jp2
