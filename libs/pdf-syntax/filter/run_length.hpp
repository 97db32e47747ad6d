#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdf_syntax::filter::run_length {

// Output cap: a repeat run expands 128-fold, so small inputs could otherwise
// ask for gigabytes. Output silently ends there, as Flate's does.
inline constexpr size_t kMaxOutput = 104857600;  // 100 MiB

// RunLengthDecode. The end-of-data byte 128 is required; a literal run cut short
// by the end of the input keeps the output so far.
std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> data,
                                           size_t max_output = kMaxOutput);

}  // namespace pdf_syntax::filter::run_length
