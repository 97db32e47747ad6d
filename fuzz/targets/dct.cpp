// The JPEG adapter on arbitrary bytes, with and without a colour transform.
#include "pdf-syntax/filter/dct.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pdf_syntax::filter;
  std::span<const uint8_t> in(data, size);
  (void)dct::find_frame_header(in);
  dct::DctParams params;
  if (size > 0) params.color_transform = uint8_t(data[size - 1] & 1);
  ImageDecodeOptions options;
  (void)dct::decode(in, params, options);
  return 0;
}
