// Adapters from stream bytes to the fax, JBIG2 and JPEG 2000 decoders.
#include "mardo/filters/filters.hpp"
#include "sokel-ccitt/ccitt.hpp"
#include "sokel-jbig2/jbig2.hpp"
#include "sokel-jpeg2000/jpeg2000.hpp"

namespace tarnwick_mardo::filters {

namespace {

// Packs fax pixels one bit each, rows on byte boundaries.
class ByteDecoder final : public tarnwick_ccitt::Decoder {
 public:
  Bytes output;
  // Pixels enter from the right, so the first of eight ends up in the top bit.
  void push_pixel(bool bit) override {
    acc_ = static_cast<std::uint8_t>((acc_ << 1) | (bit ? 1 : 0));
    if (++held_ == 8) {
      output.push_back(acc_);
      acc_ = 0;
      held_ = 0;
    }
  }
  // Here count is in groups of eight pixels, one output byte each. The bytes bypass acc_, so the
  // order is only right when no partial byte is held.
  void push_pixel_chunk(bool bit, std::uint32_t count) override {
    output.insert(output.end(), count, bit ? 0xFF : 0x00);
  }
  void end_line() override {
    // Shifts a partial byte up so its pixels start at the top bit and the rest are zero: 1, 0, 1
    // becomes 0xA0. Without this the next row would start mid-byte.
    if (held_ > 0) {
      output.push_back(static_cast<std::uint8_t>(acc_ << (8 - held_)));
      acc_ = 0;
      held_ = 0;
    }
  }

 private:
  std::uint8_t acc_ = 0;
  int held_ = 0;
};

// Writes page pixels into a buffer of fixed size that starts all zero, so only set bits need
// storing. The position may run past the end, where surplus pixels are dropped.
class PackedPage final : public tarnwick_jbig2::PageSink {
 public:
  PackedPage(std::size_t size) : bytes(size, 0) {}
  Bytes bytes;
  void write_pixel(bool bit) override {
    if (bit && pos_ < bytes.size()) bytes[pos_] |= static_cast<std::uint8_t>(0x80 >> bit_);
    if (++bit_ == 8) {
      bit_ = 0;
      ++pos_;
    }
  }
  void write_pixel_bytes(bool bit, std::uint32_t count) override {
    const std::size_t n = std::min<std::size_t>(count, bytes.size() - std::min(pos_, bytes.size()));
    if (bit) std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(pos_), n, 0xFF);
    pos_ += count;
  }
  void finish_row() override {
    // A row that exactly filled its last byte has bit_ at 0 and must not advance again.
    if (bit_ != 0) {
      bit_ = 0;
      ++pos_;
    }
  }

 private:
  std::size_t pos_ = 0;
  int bit_ = 0;
};

// Reads one entry, falling back when the dictionary, the key or the expected type is missing; T
// picks between the boolean and integer readers.
template <typename T>
T typed_param(const Dictionary* params, std::string_view key, T fallback) {
  if (!params) return fallback;
  const Object* o = params->find(key);
  if (!o) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    if (const bool* b = o->boolean()) return *b;
  } else {
    if (const auto* i = o->integer()) return static_cast<T>(*i);
  }
  return fallback;
}

}  // namespace

Result<Bytes> ccitt_fax_decode(std::span<const std::uint8_t> in, const Dictionary* params) {
  tarnwick_ccitt::FaxDecodeSettings s;
  s.k = typed_param<std::int32_t>(params, "K", 0);
  s.columns = typed_param<std::uint32_t>(params, "Columns", 1728);
  s.rows = typed_param<std::uint32_t>(params, "Rows", 0);
  s.end_of_block = typed_param<bool>(params, "EndOfBlock", true);
  s.end_of_line = typed_param<bool>(params, "EndOfLine", false);
  s.encoded_byte_align = typed_param<bool>(params, "EncodedByteAlign", false);
  s.black_is_1 = typed_param<bool>(params, "BlackIs1", false);
  s.encoding = s.k < 0    ? tarnwick_ccitt::Encoding::Group4
               : s.k == 0 ? tarnwick_ccitt::Encoding::Group3OneD
                          : tarnwick_ccitt::Encoding::Group3TwoD;
  ByteDecoder sink;
  const auto r = tarnwick_ccitt::decode(in, sink, s);
  // A failure after some output keeps the bytes decoded so far; only one with no output is
  // reported.
  if (!r && sink.output.empty())
    return std::unexpected(Error::unimplemented("CCITTFaxDecode failed"));
  return std::move(sink.output);
}

Result<Bytes> jbig2_decode(std::span<const std::uint8_t> in) {
  auto image = tarnwick_jbig2::decode_embedded(in, std::nullopt);
  if (!image) return std::unexpected(Error::unimplemented("JBIG2Decode failed"));
  if (image->width == 0 || image->height == 0) return Bytes{};  // nothing to write
  // Rows are padded to whole bytes, matching finish_row: a width of 10 takes 2 bytes per row.
  PackedPage page(static_cast<std::size_t>(image->height) * ((image->width + 7) / 8));
  image->decode(page);
  return std::move(page.bytes);
}

Result<Bytes> jpx_decode(std::span<const std::uint8_t> in) {
  auto image = tarnwick_jpeg2000::Image::open(in, tarnwick_jpeg2000::JpxDecodeSettings{});
  if (!image) return std::unexpected(Error::unimplemented("JPXDecode failed"));
  auto samples = image->decode();
  // Unlike the fax path, a failure here returns no partial samples.
  if (!samples) return std::unexpected(Error::unimplemented("JPXDecode failed"));
  return std::move(*samples);
}

}  // namespace tarnwick_mardo::filters
