// Parameters shared by LZWDecode and FlateDecode, and the predictor stage both
// run on their decompressed bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pdf_syntax::filter {

struct LzwFlateParams {
  uint8_t predictor = 1;  // 1 none, 2 TIFF, 10..255 PNG (each row's own tag decides)
  uint8_t colors = 1;
  uint8_t bits_per_component = 8;
  size_t columns = 1;
  bool early_change = true;  // LZW only
  // Output cap of the inflater or LZW decoder; 0 for the decoder's own. A stream with a
  // decode limit sets one byte more than the limit, so that passing it shows; the decoder
  // then sets `*reached_max_output` (when given) and need not hand the bytes over.
  size_t max_output = 0;
  bool* reached_max_output = nullptr;
  // The size the data should decode to (an image's rows), 0 when unknown: the
  // inflater then writes into a buffer of that size at once.
  size_t expected_output = 0;
};

// Undoes the TIFF or PNG predictor row by row. No value for unusable geometry,
// an unknown predictor or an output above 256 MiB.
std::optional<std::vector<uint8_t>> apply_predictor(std::vector<uint8_t> data,
                                                    const LzwFlateParams& params);

}  // namespace pdf_syntax::filter
