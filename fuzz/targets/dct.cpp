// The JPEG adapter on arbitrary bytes, with and without a colour transform, whole and
// averaged in blocks toward a small size.
#include "pdf-syntax/filter/dct.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pdf_syntax::filter;
  std::span<const uint8_t> in(data, size);
  (void)dct::find_frame_header(in);
  dct::DctParams params;
  if (size > 0) params.color_transform = uint8_t(data[size - 1] & 1);
  ImageDecodeOptions options;
  (void)dct::decode(in, params, options);
  options.box_average = true;
  options.target_size = std::pair<uint32_t, uint32_t>{3, 2};
  (void)dct::decode(in, params, options);
  return 0;
}
