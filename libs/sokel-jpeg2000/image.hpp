// What an opened image keeps for decoding, and the colour-space settlement.
#pragma once

#include "sokel-jpeg2000/j2c/codestream.hpp"
#include "sokel-jpeg2000/jp2/boxes.hpp"
#include "sokel-jpeg2000/jpeg2000.hpp"

namespace tarnwick_jpeg2000 {

namespace detail {
struct OpenedImage {
  j2c::Header header;
  jp2::ImageBoxes boxes;
  std::span<const std::uint8_t> tile_data;
  JpxDecodeSettings settings;
};
}  // namespace detail

struct Settled {
  ColorSpace color_space;
  bool has_alpha = false;
};

Result<Settled> resolve_alpha_and_color_space(const jp2::ImageBoxes& boxes,
                                              const j2c::Header& header,
                                              const JpxDecodeSettings& settings);

// Built-in profiles for the CIELab and ROMM-RGB enumerated colour spaces.
const std::vector<std::uint8_t>& lab_profile();
const std::vector<std::uint8_t>& romm_profile();

}  // namespace tarnwick_jpeg2000
