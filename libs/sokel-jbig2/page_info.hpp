// The page information segment.
#pragma once

#include <cstdint>
#include <optional>

#include "sokel-jbig2/error.hpp"
#include "sokel-jbig2/reader.hpp"

namespace tarnwick_jbig2::page_info {

// Stands in the height field when only the end-of-stripe segments tell the page's height.
inline constexpr std::uint32_t kUnknownHeight = 0xFFFFFFFF;

struct PageInformation {
  // None when the segment gives 0, here and for y.
  std::optional<std::uint32_t> x_resolution{};
  std::optional<std::uint32_t> y_resolution{};
  // At most 32767, as the field's top bit is `striped`.
  std::uint16_t max_stripe_size = 0;
  bool striped = false;
  std::uint32_t width = 0;
  // May be `kUnknownHeight`; check before sizing a bitmap by it.
  std::uint32_t height = 0;
  bool eventually_lossless = false;
  bool might_contain_refinements = false;
  bool requires_auxiliary_buffers = false;
  bool operator_overridden = false;
  bool bit7 = false;
  std::uint8_t default_operator = 0;
  bool default_pixel = false;
};

Result<PageInformation> parse_page_information(Reader& reader);

}  // namespace tarnwick_jbig2::page_info
