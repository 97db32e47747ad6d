// JPEG 2000 decoder interface: settings, the opened image and its decoding to 8-bit samples.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick_jpeg2000 {

struct JpxDecodeSettings {
  // Pixel size the caller will draw at; lets the decoder drop resolution levels.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> target_size{};
  bool resolve_palette_indices = false;
  bool strict = false;
};

struct ColorSpace {
  enum class Kind : std::uint8_t { Gray, Rgb, Cmyk, Unknown, Icc };
  Kind kind = Kind::Gray;
  std::uint8_t unknown_channels = 0;  // channel count of Unknown and Icc
  std::vector<std::uint8_t> icc_profile{};

  std::uint8_t num_channels() const;
};

struct ComponentInfo {
  std::uint8_t precision = 8;  // bits
};

// One failure value for the whole decoder. For the marker kinds `detail` is the second
// byte of the marker concerned (0x51 for SIZ, 0x90 for SOT, ...); otherwise a number
// saying which check failed:
//   FileFormat 0 signature, 1 ftyp, 2 malformed box, 3 no codestream box, 4 colour space;
//   Tile 0 tile-part length or damaged packets, 1 tile index, 2 tile grid, 3 PPT with PPM;
//   Parameter 0 tile size, 1 image size, 2 component count, 3 precision, subsampling or
//     component index, 7/8 step-size count, 9 missing step size, 10 derived exponent;
//   Decoding 1 too many bit-planes, 2 too many passes, 3 zero or missing bit-planes,
//     4 precinct or code-block geometry, 5 progression, 6 a tile with fewer resolution
//     levels than the decode skips;
//   Color 0 component transform, 1 palette, 2 YCbCr components, 3 CIELab.
struct DecodeError {
  enum class Kind : std::uint8_t {
    NoMarker = 0,
    UnexpectedMarker = 1,
    ExpectedMarker = 2,
    MissingMarker = 3,
    BadMarkerSegment = 4,
    FileFormat = 5,
    Tile = 7,
    Parameter = 8,
    Decoding = 9,
    Color = 10,
  };
  Kind kind = Kind::FileFormat;
  std::uint8_t detail = 0;

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

std::string_view to_string(DecodeError::Kind kind);

template <typename T>
using Result = std::expected<T, DecodeError>;

inline std::unexpected<DecodeError> fail(DecodeError::Kind kind, std::uint8_t detail = 0) {
  return std::unexpected(DecodeError{kind, detail});
}

namespace detail {
struct OpenedImage;
}

class Image {
 public:
  // Reads the boxes and main header of a JP2 file or raw codestream. The image keeps a
  // view of `data`, which must outlive it.
  static Result<Image> open(std::span<const std::uint8_t> data, const JpxDecodeSettings& settings);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::vector<ComponentInfo>& components() const { return components_; }
  const ColorSpace& color_space() const { return color_space_; }
  bool has_alpha() const { return has_alpha_; }

  // Interleaved 8-bit samples: width * height * (channels + alpha), alpha last in a pixel.
  Result<std::vector<std::uint8_t>> decode() const;

  // Everything the decode reads; shared so that copies of an image stay cheap.
  const detail::OpenedImage& opened() const { return *opened_; }

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<ComponentInfo> components_;
  ColorSpace color_space_;
  bool has_alpha_ = false;
  std::shared_ptr<const detail::OpenedImage> opened_;
};

}  // namespace tarnwick_jpeg2000
