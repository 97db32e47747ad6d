#include "sokel-jpeg2000/jpeg2000.hpp"

namespace tarnwick_jpeg2000 {

std::uint8_t ColorSpace::num_channels() const {
  switch (kind) {
    case Kind::Gray:
      return 1;
    case Kind::Rgb:
      return 3;
    case Kind::Cmyk:
      return 4;
    case Kind::Unknown:
    case Kind::Icc:
      return unknown_channels;
  }
  return 0;
}

std::string_view to_string(DecodeError::Kind kind) {
  switch (kind) {
    case DecodeError::Kind::FileFormat:
      return "FileFormat";
    case DecodeError::Kind::Parameter:
      return "Parameter";
    case DecodeError::Kind::NoMarker:
      return "NoMarker";
    case DecodeError::Kind::ExpectedMarker:
      return "ExpectedMarker";
    case DecodeError::Kind::Codestream:
      return "Codestream";
    case DecodeError::Kind::Tile:
      return "Tile";
    case DecodeError::Kind::Unsupported:
      return "Unsupported";
  }
  return "DecodeError";
}

std::expected<Image, DecodeError> Image::open(std::span<const std::uint8_t>,
                                              const JpxDecodeSettings&) {
  // The codestream reader is not built yet: every input is refused.
  return std::unexpected(DecodeError{DecodeError::Kind::Unsupported, 0});
}

std::expected<std::vector<std::uint8_t>, DecodeError> Image::decode() const {
  return std::unexpected(DecodeError{DecodeError::Kind::Unsupported, 0});
}

}  // namespace tarnwick_jpeg2000
