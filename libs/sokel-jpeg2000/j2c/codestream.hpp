// Codestream main header: image and tile grid, components, coding style, quantisation,
// packed packet headers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sokel-jpeg2000/jpeg2000.hpp"
#include "sokel-jpeg2000/reader.hpp"

namespace tarnwick_jpeg2000::j2c {

// Marker codes by their second byte.
namespace marker {
inline constexpr std::uint8_t SOC = 0x4F, SIZ = 0x51, COD = 0x52, COC = 0x53, TLM = 0x55,
                              PLT = 0x58, QCD = 0x5C, QCC = 0x5D, RGN = 0x5E, PPM = 0x60,
                              PPT = 0x61, CRG = 0x63, COM = 0x64, SOT = 0x90, SOP = 0x91,
                              EPH = 0x92, SOD = 0x93, EOC = 0xD9;
}

// Caps checked before anything is sized from them.
inline constexpr std::uint64_t kMaxComponentSamples = std::uint64_t{1} << 28;
inline constexpr std::uint32_t kMaxComponents = 16384;
inline constexpr std::uint64_t kMaxTiles = 65535;
// Every tile carries its own copy of the component records.
inline constexpr std::uint64_t kMaxTileComponents = std::uint64_t{1} << 18;
// Samples of one code-block (the standard allows 4096).
inline constexpr std::uint64_t kMaxCodeBlockSamples = std::uint64_t{1} << 22;

struct CodingStyleComponent {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> precinct_sizes;  // (PPx, PPy), lowest first
  bool bypass = false;
  bool reset = false;
  bool terminate = false;
  bool vertically_causal = false;
  bool segmentation_symbols = false;
  std::uint8_t transform = 0;  // 0 irreversible 9-7, 1 reversible 5-3
  std::uint8_t decomposition_levels = 0;
  std::uint8_t num_resolution_levels = 1;
  std::uint8_t xcb = 6;  // code-block exponents, already + 2
  std::uint8_t ycb = 6;
};

struct StepSize {
  std::uint16_t mantissa = 0;
  std::uint16_t exponent = 0;
};

struct QuantizationInfo {
  std::vector<StepSize> step_sizes;
  std::uint8_t style = 0;  // 0 none, 1 scalar derived, 2 scalar expounded
  std::uint8_t guard_bits = 0;
};

struct ComponentInfo {
  CodingStyleComponent coding_style;
  std::uint8_t style_flags = 0;  // Scod, or Scoc | Scod
  QuantizationInfo quantization;
  std::uint8_t precision = 8;
  std::uint8_t xrsiz = 1;
  std::uint8_t yrsiz = 1;
};

struct DefaultCodingStyle {
  CodingStyleComponent component;
  std::uint8_t scod = 0;
  bool mct = false;
  std::uint8_t progression = 0;
  std::uint8_t layers = 1;
};

struct SizComponent {
  std::uint8_t precision = 8;
  std::uint8_t xrsiz = 1;
  std::uint8_t yrsiz = 1;
};

struct Header {
  std::vector<SizComponent> siz_components;
  std::uint32_t xsiz = 0, ysiz = 0, xosiz = 0, yosiz = 0;
  std::uint32_t xtsiz = 0, ytsiz = 0, xtosiz = 0, ytosiz = 0;
  std::uint32_t sub_x = 1, sub_y = 1;      // common subsampling
  std::uint32_t scale_x = 1, scale_y = 1;  // 2^skipped levels
  DefaultCodingStyle coding_style;
  std::vector<ComponentInfo> components;
  std::vector<std::span<const std::uint8_t>> packed_headers;
  bool strict = false;
  std::uint8_t skipped_levels = 0;

  // Image size after the common subsampling, before any reduction.
  std::uint32_t image_width() const;
  std::uint32_t image_height() const;
  // Output size: the image size reduced by the decode scale as well.
  std::uint32_t output_width() const;
  std::uint32_t output_height() const;
};

struct CocResult {
  std::uint16_t component = 0;
  CodingStyleComponent style;
  std::uint8_t scoc = 0;
};
struct QccResult {
  std::uint16_t component = 0;
  QuantizationInfo quantization;
};

// Reader placed just after SOC; ends on the first SOT, not consumed.
Result<Header> read_header(reader::BitReader& r, const JpxDecodeSettings& settings);

std::optional<DefaultCodingStyle> cod_marker(reader::BitReader& r);
std::optional<CocResult> coc_marker(reader::BitReader& r, std::size_t components);
std::optional<QuantizationInfo> qcd_marker(reader::BitReader& r);
std::optional<QccResult> qcc_marker(reader::BitReader& r, std::size_t components);
std::optional<CodingStyleComponent> coding_style_parameters(reader::BitReader& r,
                                                            std::uint8_t style);
std::optional<std::vector<StepSize>> quantization_parameters(reader::BitReader& r,
                                                             std::uint8_t style, std::size_t n);
bool skip_marker_segment(reader::BitReader& r);
Result<void> validate(const std::vector<ComponentInfo>& components);

inline std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

}  // namespace tarnwick_jpeg2000::j2c
