/*
 * Maps the dictionary's fax parameters to decoder settings, runs a decoder that pushes pixels into
 * a ByteDecoder, and wraps the packed bytes as a 1-bit image. The sink's methods return nothing,
 * so it cannot report a full buffer to the decoder: it sets a flag that stays set, and decode_with
 * checks it after the run.
 */
#include "pdf-syntax/filter/ccitt.hpp"

#include <new>

#include "sokel-ccitt/decode.hpp"

namespace pdf_syntax::filter::ccitt {

tarnwick_ccitt::FaxDecodeSettings settings_from(const FaxParams& params,
                                                const ImageDecodeOptions& options) {
  tarnwick_ccitt::FaxDecodeSettings s;
  s.k = params.k.value_or(0);
  // Only the sign of k picks the scheme: -1 gives Group4, 0 Group3OneD and 4 Group3TwoD.
  s.encoding = s.k < 0    ? tarnwick_ccitt::Encoding::Group4
               : s.k == 0 ? tarnwick_ccitt::Encoding::Group3OneD
                          : tarnwick_ccitt::Encoding::Group3TwoD;
  s.columns = params.columns.value_or(1728);
  // Rows 0 counts as absent.
  s.rows = params.rows.value_or(0) != 0 ? *params.rows : options.height;
  s.end_of_block = params.end_of_block.value_or(true);
  s.end_of_line = params.end_of_line.value_or(false);
  s.encoded_byte_align = params.encoded_byte_align.value_or(false);
  s.black_is_1 = params.black_is_1.value_or(false);
  return s;
}

void ByteDecoder::append(std::uint8_t byte) {
  if (output_.size() >= max_bytes_) {
    overflowed_ = true;
    return;
  }
  output_.push_back(byte);
}

void ByteDecoder::push_pixel(bool bit) {
  acc_ = static_cast<std::uint8_t>((acc_ << 1) | (bit ? 1 : 0));
  if (++bits_ == 8) {
    append(acc_);
    acc_ = 0;
    bits_ = 0;
  }
}

// `count` is in groups of eight pixels, so 3 on a byte boundary appends three bytes. The pixel
// loop counts in 64 bits because count * 8 can pass 32, and stops on overflow so a huge count ends
// early.
void ByteDecoder::push_pixel_chunk(bool bit, std::uint32_t count) {
  if (bits_ != 0) {
    // Off a byte boundary whole bytes cannot be written; keep the pixels exact instead.
    for (std::uint64_t i = 0; i < std::uint64_t{count} * 8 && !overflowed_; ++i) push_pixel(bit);
    return;
  }
  // The subtraction cannot wrap: the writes in this class keep the size at or below max_bytes_.
  if (count > max_bytes_ - output_.size()) {
    overflowed_ = true;
    return;
  }
  output_.insert(output_.end(), count, bit ? 0xFF : 0x00);
}

void ByteDecoder::push_packed_row(std::span<const std::uint8_t> row) {
  if (overflowed_ || row.size() > max_bytes_ - output_.size()) {
    overflowed_ = true;
    return;
  }
  output_.insert(output_.end(), row.begin(), row.end());
}

void ByteDecoder::end_line() {
  // push_packed_row does not count its row; only this call does, and decode_with needs the count
  // to tell a partial image from none.
  ++rows_;
  if (bits_ != 0) {
    // Pixels 1, 0, 1 leave acc_ at 5 with bits_ at 3; shifting by 5 gives 0xA0.
    append(static_cast<std::uint8_t>(acc_ << (8 - bits_)));
    acc_ = 0;
    bits_ = 0;
  }
}

std::optional<DecodedImage> decode_with(FaxDecodeFn decoder, std::span<const std::uint8_t> input,
                                        const FaxParams& params,
                                        const ImageDecodeOptions& options) {
  const tarnwick_ccitt::FaxDecodeSettings settings = settings_from(params, options);
  ByteDecoder sink;
  bool failed = false;
  try {
    failed = !decoder(input, sink, settings).has_value();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  // A break after a complete row keeps what was decoded.
  if (failed && sink.rows() == 0) return std::nullopt;
  if (sink.overflowed()) return std::nullopt;
  DecodedImage out;
  out.data = std::move(sink.output());
  out.info.width = settings.columns;
  // This is the declared height, not sink.rows(): after an early break, data can hold fewer rows.
  out.info.height = options.height;
  out.info.color_kind = ImageColorKind::Gray;
  out.info.bits_per_component = 1;
  return out;
}

std::optional<DecodedImage> decode(std::span<const std::uint8_t> input, const FaxParams& params,
                                   const ImageDecodeOptions& options) {
  // decode_with always hands over its ByteDecoder: decode with that type known, so the
  // decoder sees push_packed_row and hands over whole rows.
  return decode_with(
      [](std::span<const std::uint8_t> data, tarnwick_ccitt::Decoder& sink,
         const tarnwick_ccitt::FaxDecodeSettings& settings) {
        return tarnwick_ccitt::decode_into(data, static_cast<ByteDecoder&>(sink), settings);
      },
      input, params, options);
}

}  // namespace pdf_syntax::filter::ccitt
