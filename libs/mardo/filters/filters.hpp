// The stream filters of the editable model. Each step maps bytes to bytes;
// the chain and its parameters are read from the stream dictionary.
#pragma once

#include <cstdint>
#include <span>

#include "mardo/object.hpp"

namespace tarnwick_mardo::filters {

// Flate and LZW stop one byte past this many decoded bytes and fail.
inline constexpr std::uint64_t kMaxDecodedSize = 268'435'456;

// `cap` is the output limit (the model's own, or smaller in tests).
Result<Bytes> flate_decode(std::span<const std::uint8_t> in, std::uint64_t cap = kMaxDecodedSize);
Result<Bytes> lzw_decode(std::span<const std::uint8_t> in, const Dictionary* params,
                         std::uint64_t cap = kMaxDecodedSize);
Result<Bytes> ascii85_decode(std::span<const std::uint8_t> in);
Result<Bytes> ascii_hex_decode(std::span<const std::uint8_t> in);
Result<Bytes> run_length_decode(std::span<const std::uint8_t> in,
                                std::uint64_t cap = kMaxDecodedSize);
Result<Bytes> ccitt_fax_decode(std::span<const std::uint8_t> in, const Dictionary* params);
Result<Bytes> jbig2_decode(std::span<const std::uint8_t> in);
Result<Bytes> jpx_decode(std::span<const std::uint8_t> in);

// Undoes the PNG (10-15) or TIFF (2) predictor named by `params`; other values
// leave the bytes unchanged.
Result<Bytes> decompress_predictor(Bytes data, const Dictionary* params);

namespace png {
// Rows of `row_width` bytes, each after a filter-type byte.
Result<Bytes> decode_frame(std::span<const std::uint8_t> data, std::size_t bytes_per_pixel,
                           std::size_t row_width);
void decode_row(std::uint8_t filter, std::size_t bytes_per_pixel,
                std::span<const std::uint8_t> previous, std::span<std::uint8_t> current);
}  // namespace png

}  // namespace tarnwick_mardo::filters
