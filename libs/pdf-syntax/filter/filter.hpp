// The stream filters of the read-only model: their names, and the dispatcher that
// runs one of them over a byte buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf-syntax/filter/lzw_flate.hpp"

namespace pdf_syntax {

enum class Filter : uint8_t {
  ASCIIHexDecode,
  ASCII85Decode,
  LZWDecode,
  FlateDecode,
  RunLengthDecode,
  CCITTFaxDecode,
  JBIG2Decode,
  DCTDecode,
  JPXDecode,
  Crypt,
};

// Image facts handed to every filter call; all zero for streams decoded without
// image context. Only the image adapters read it.
struct ImageDecodeOptions {
  std::optional<std::pair<uint32_t, uint32_t>> target_size;
  uint32_t width = 0;
  uint32_t height = 0;
  std::optional<uint8_t> bits_per_component;
  std::optional<uint8_t> num_components;
  bool is_indexed = false;
};

// The member named by the bytes of a filter name (full names and the inline-image
// abbreviations, matched exactly). Any other name warns "unknown filter: {}".
std::optional<Filter> filter_from_name(std::span<const uint8_t> name);

// Short name used in the failure warning ("flate", "ccit_fax", ...).
std::string_view log_name(Filter filter);

// Whether a failure of this filter is an image-decoding failure (else a filter failure).
bool is_image_filter(Filter filter);

namespace filter {

// Runs one of the general-purpose decoders (ASCIIHex, ASCII85, LZW, Flate,
// RunLength) with typed parameters. No value for a decoding failure, for Crypt and
// for the image filters, which go through their adapters. Logs nothing itself.
std::optional<std::vector<uint8_t>> decode_general(Filter filter, std::span<const uint8_t> data,
                                                   const LzwFlateParams& params);

}  // namespace filter
}  // namespace pdf_syntax
