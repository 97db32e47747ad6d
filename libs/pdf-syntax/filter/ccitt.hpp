// CCITTFaxDecode adapter: runs the fax decoder and packs its rows into 1-bit gray samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pdf-syntax/filter/image_info.hpp"
#include "sokel-ccitt/ccitt.hpp"

namespace pdf_syntax::filter::ccitt {

// DecodeParms entries as read from the dictionary; absent when missing or of the wrong type.
struct FaxParams {
  std::optional<std::int32_t> k{};
  std::optional<std::uint32_t> columns{};
  std::optional<std::uint32_t> rows{};
  std::optional<bool> end_of_block{};
  std::optional<bool> end_of_line{};
  std::optional<bool> encoded_byte_align{};
  std::optional<bool> black_is_1{};
};

// Most bytes a decoded fax image may take; beyond it the decode fails.
inline constexpr std::size_t kMaxOutputBytes = std::size_t{1} << 30;

tarnwick_ccitt::FaxDecodeSettings settings_from(const FaxParams& params,
                                                const ImageDecodeOptions& options);

// Packs pixels MSB first, each row padded with 0 bits to a whole byte.
class ByteDecoder final : public tarnwick_ccitt::Decoder {
 public:
  explicit ByteDecoder(std::size_t max_bytes = kMaxOutputBytes) : max_bytes_(max_bytes) {}

  void push_pixel(bool bit) override;
  void push_pixel_chunk(bool bit, std::uint32_t count) override;
  void end_line() override;
  // A whole row at a row start, already packed as `output` holds it (the decoder applies
  // BlackIs1 and zeroes the padding bits): copied in, or dropped whole past the byte limit.
  void push_packed_row(std::span<const std::uint8_t> row);
  // Fewer than 8 pixels of one colour at once (the fax decoder's fast path).
  void push_pixels(bool bit, std::uint32_t n) {
    const std::uint32_t first = n < 8u - bits_ ? n : 8u - bits_;
    acc_ = static_cast<std::uint8_t>(acc_ << first | (bit ? (1u << first) - 1 : 0u));
    bits_ = static_cast<std::uint8_t>(bits_ + first);
    if (bits_ == 8) {
      append(acc_);
      acc_ = 0;
      bits_ = 0;
    }
    if (n > first) {
      acc_ = static_cast<std::uint8_t>(bit ? (1u << (n - first)) - 1 : 0u);
      bits_ = static_cast<std::uint8_t>(n - first);
    }
  }

  std::vector<std::uint8_t>& output() { return output_; }
  std::uint32_t rows() const { return rows_; }
  // True once output was dropped for passing the byte limit.
  bool overflowed() const { return overflowed_; }

 private:
  void append(std::uint8_t byte);

  std::vector<std::uint8_t> output_;
  std::uint32_t rows_ = 0;
  std::uint8_t acc_ = 0;
  std::uint8_t bits_ = 0;
  std::size_t max_bytes_;
  bool overflowed_ = false;
};

using FaxDecodeFn = std::expected<std::uint64_t, tarnwick_ccitt::DecodeError> (*)(
    std::span<const std::uint8_t>, tarnwick_ccitt::Decoder&,
    const tarnwick_ccitt::FaxDecodeSettings&);

std::optional<DecodedImage> decode(std::span<const std::uint8_t> input, const FaxParams& params,
                                   const ImageDecodeOptions& options);

// `decode` over a given fax decoder (the real one, or a stand-in in tests).
std::optional<DecodedImage> decode_with(FaxDecodeFn decoder, std::span<const std::uint8_t> input,
                                        const FaxParams& params, const ImageDecodeOptions& options);

}  // namespace pdf_syntax::filter::ccitt
