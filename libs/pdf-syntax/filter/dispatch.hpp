// The stream filters by name, their results, and the dispatcher that runs
// one filter over a buffer; the decoders live beside this file.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "pdf-syntax/filter/image_info.hpp"
#include "pdf-syntax/small.hpp"

namespace pdf_syntax {

class Dict;
class Name;

enum class Filter : uint8_t {
  AsciiHexDecode,
  Ascii85Decode,
  LzwDecode,
  FlateDecode,
  RunLengthDecode,
  CcittFaxDecode,
  Jbig2Decode,
  DctDecode,
  JpxDecode,
  Crypt,
};

// The image facts handed to every filter call and the image information the
// image adapters report are the adapters' own records.
using ImageDecodeOptions = filter::ImageDecodeOptions;
using ImageInfo = filter::ImageInfo;

struct FilterResult {
  std::vector<uint8_t> data;
  std::optional<ImageInfo> image_info;
};

struct DecodeFailure {
  enum class Kind : uint8_t { ImageDecode, StreamDecode, SizeLimitExceeded };
  Kind kind = Kind::StreamDecode;
  uint64_t size = 0;   // SizeLimitExceeded only
  uint64_t limit = 0;  // SizeLimitExceeded only
  friend bool operator==(const DecodeFailure&, const DecodeFailure&) = default;
};

// The filter named by `name` (full names and the inline abbreviations);
// nothing, with a warning, for any other name.
std::optional<Filter> filter_from_name(const Name& name);

std::expected<FilterResult, DecodeFailure> filter_apply(Filter f, Bytes input, const Dict& params,
                                                        const ImageDecodeOptions& options);

}  // namespace pdf_syntax
