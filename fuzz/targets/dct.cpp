// The JPEG adapter on arbitrary bytes, with and without a colour transform, whole and
// averaged in blocks toward a small size; and the block clearing that redaction uses, its
// output decoded again.
#include "pdf-syntax/filter/dct.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "pdf-syntax/filter/dct_clear.hpp"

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

  (void)dct::frame_layout(in);
  const std::vector<dct::PixelSpan> spans = {{0, 0, 9}, {9, 3, 40}, {17, 0, 70000}};
  for (const std::size_t n : {1, 3, 4}) {
    const std::vector<uint8_t> fill(n, size > 0 ? data[0] : 0);
    const auto cleared = dct::clear_blocks(in, params, {}, spans, fill, std::uint64_t{1} << 24);
    if (cleared) (void)dct::decode(*cleared, params, {});
  }
  return 0;
}
