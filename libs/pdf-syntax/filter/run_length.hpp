#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdf_syntax::filter::run_length {

// RunLengthDecode. The end-of-data byte 128 is required; a literal run cut short
// by the end of the input keeps the output so far.
std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> data);

}  // namespace pdf_syntax::filter::run_length
