// The fax decoder in each encoding. The first byte picks the encoding and the
// options, the second the width, the third the rows; the rest is the coded data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "sokel-ccitt/ccitt.hpp"

namespace {

// Counts what the decoder produces: a row never outgrows the width it was given, and no
// more rows come than were asked for.
class CountingSink final : public tarnwick_ccitt::Decoder {
 public:
  CountingSink(std::uint32_t columns, std::uint32_t rows) : columns_(columns), rows_(rows) {}
  void push_pixel(bool) override { add(1); }
  void push_pixel_chunk(bool, std::uint32_t count) override { add(count); }
  void end_line() override {
    row_ = 0;
    if (++lines_ > rows_) __builtin_trap();
  }

 private:
  void add(std::uint64_t n) {
    row_ += n;
    if (row_ > columns_) __builtin_trap();
  }
  std::uint64_t columns_, rows_;
  std::uint64_t row_ = 0, lines_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tarnwick_ccitt::Encoding;
  if (size < 3) return 0;
  const uint8_t pick = data[0];
  tarnwick_ccitt::FaxDecodeSettings s;
  switch (pick % 3) {
    case 0:
      s.encoding = Encoding::Group4;
      s.k = -1;
      break;
    case 1:
      s.encoding = Encoding::Group3OneD;
      s.k = 0;
      break;
    default:
      s.encoding = Encoding::Group3TwoD;
      s.k = 1 + (pick >> 6);
  }
  s.end_of_block = pick & 4;
  s.end_of_line = pick & 8;
  s.encoded_byte_align = pick & 16;
  s.black_is_1 = pick & 32;
  // Widths up to 2040 keep an input's output small; 0 is allowed.
  s.columns = static_cast<uint32_t>(data[1]) * 8 + (pick & 3 ? 3 : 0);
  // 1 to 256 rows: the decoder refuses an image of none.
  s.rows = data[2] ? data[2] : 256;
  CountingSink sink(s.columns, s.rows);
  (void)tarnwick_ccitt::decode(std::span(data + 3, size - 3), sink, s);
  return 0;
}
