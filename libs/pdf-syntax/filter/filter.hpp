// The stream filters of the read-only model: their names, and the dispatcher that
// runs one of them over a byte buffer. The types the stream layer sees (Filter,
// FilterResult, DecodeFailure, ImageDecodeOptions) are declared in dispatch.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/filter/lzw_flate.hpp"

namespace pdf_syntax::filter::ccitt {
struct FaxParams;
}

namespace pdf_syntax {

// The member named by the bytes of a filter name (full names and the inline-image
// abbreviations, matched exactly). Any other name warns "unknown filter: {}".
std::optional<Filter> filter_from_name(std::span<const uint8_t> name);

// Short name used in the failure warning ("flate", "ccit_fax", ...).
std::string_view log_name(Filter filter);

// Whether a failure of this filter is an image-decoding failure (else a filter failure).
bool is_image_filter(Filter filter);

namespace filter {

// The predictor and EarlyChange entries of a parameter dictionary; missing or
// unreadable entries keep their defaults.
LzwFlateParams read_lzw_flate_params(const Dict& params);

// The fax entries of a CCITTFaxDecode parameter dictionary; each absent when
// missing or not of its type (the adapter applies the defaults).
ccitt::FaxParams read_fax_params(const Dict& params);

// Runs one of the general-purpose decoders (ASCIIHex, ASCII85, LZW, Flate,
// RunLength) with typed parameters. No value for a decoding failure, for Crypt and
// for the image filters, which go through their adapters. Logs nothing itself.
std::optional<std::vector<uint8_t>> decode_general(Filter filter, std::span<const uint8_t> data,
                                                   const LzwFlateParams& params);

}  // namespace filter
}  // namespace pdf_syntax
