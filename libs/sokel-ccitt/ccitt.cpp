#include "sokel-ccitt/ccitt.hpp"

namespace tarnwick_ccitt {

std::string_view to_string(DecodeError e) {
  switch (e) {
    case DecodeError::UnexpectedEof:
      return "UnexpectedEof";
    case DecodeError::InvalidCode:
      return "InvalidCode";
    case DecodeError::LineLengthMismatch:
      return "LineLengthMismatch";
    case DecodeError::Overflow:
      return "Overflow";
  }
  return "DecodeError";
}

std::expected<std::uint64_t, DecodeError> decode(std::span<const std::uint8_t>, Decoder&,
                                                 const FaxDecodeSettings&) {
  // The run-length decoder is not built yet: every input is refused before a row is emitted.
  return std::unexpected(DecodeError::InvalidCode);
}

}  // namespace tarnwick_ccitt
