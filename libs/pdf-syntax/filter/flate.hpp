#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pdf-syntax/filter/lzw_flate.hpp"

namespace pdf_syntax::filter::flate {

// Output cap of each zlib attempt when the caller sets none: output silently ends there.
inline constexpr size_t kMaxOutput = 104857600;  // 100 MiB

// FlateDecode followed by the predictor stage: zlib stream first, then raw
// deflate, then the tolerant inflater for damaged data.
std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> data,
                                           const LzwFlateParams& params);

// The zlib attempts alone (no fallback, no predictor): the inflated bytes, or no
// value when neither a zlib nor a raw deflate stream inflates without error.
std::optional<std::vector<uint8_t>> inflate(std::span<const uint8_t> data,
                                            size_t max_output = kMaxOutput);

// One zlib stream that ends cleanly, checksum included, within `max_output` bytes
// (at most 32 MiB), inflated into this thread's scratch buffer without a copy: the
// view is valid until the thread's next inflation. No value for anything else
// (damage, truncation, raw deflate, more output), which decode() handles.
// Output that fits in `room` is written there instead, and the view lies in it.
std::optional<std::span<const uint8_t>> inflate_complete(std::span<const uint8_t> data,
                                                         size_t max_output,
                                                         std::span<uint8_t> room = {});

}  // namespace pdf_syntax::filter::flate

namespace pdf_syntax::filter::flate::fallback {

// Output cap of the tolerant inflater: passing it fails the whole decode.
inline constexpr size_t kMaxOutput = 0x4000000;  // 64 MiB

// Inflates damaged deflate data (an optional zlib header is skipped, the checksum
// is never read), keeping whatever decodes before the damage.
std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> data);

}  // namespace pdf_syntax::filter::flate::fallback
