// JBIG2: whole files (sequential or random-access organisation) when the input
// starts with the file identifier, otherwise an embedded stream whose globals
// are the first N bytes, N the big-endian 16-bit number that starts the input.
#include "sokel-jbig2/jbig2.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sokel-jbig2/reader.hpp"
#include "sokel-jbig2/segment.hpp"
#include "sokel-jbig2/tests/test_util.hpp"

namespace {

using tarnwick_jbig2::DecodeError;
using tarnwick_jbig2::Image;

class NullSink final : public tarnwick_jbig2::PageSink {
 public:
  void write_pixel(bool) override {}
  void write_pixel_bytes(bool, std::uint32_t) override {}
  void finish_row() override {}
};

using jbig2_test::decode_file;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint8_t kFileId[8] = {0x97, 'J', 'B', '2', 0x0D, 0x0A, 0x1A, 0x0A};
  const std::span<const uint8_t> in(data, size);
  std::expected<Image, DecodeError> image = std::unexpected(DecodeError{});
  if (size >= 8 && std::equal(kFileId, kFileId + 8, data)) {
    image = decode_file(in);
  } else {
    if (size < 2) return 0;
    const size_t n = std::min<size_t>(size - 2, size_t{data[0]} << 8 | data[1]);
    std::optional<std::span<const uint8_t>> globals;
    if (n) globals = in.subspan(2, n);
    image = tarnwick_jbig2::decode_embedded(in.subspan(2 + n), globals);
  }
  // Pages past a few megapixels only cost time through the sink.
  if (image && uint64_t{image->width} * image->height <= (uint64_t{1} << 22)) {
    NullSink sink;
    image->decode(sink);
  }
  return 0;
}
