/*
 * Expands run-length data by reading a length byte, then either copying the literal bytes after it
 * or repeating the single next byte.
 */
#include "pdf-syntax/filter/run_length.hpp"

#include <algorithm>

namespace pdf_syntax::filter::run_length {

std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> data, size_t max_output) {
  if (data.empty()) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(std::min(data.size() * 2, max_output));
  size_t i = 0;
  while (i < data.size()) {
    // Checked only between runs, so the last run may overshoot the cap and the excess is cut off
    // here.
    if (out.size() >= max_output) {
      out.resize(max_output);
      return out;
    }
    const uint8_t len = data[i++];
    if (len == 128) return out;
    if (len < 128) {
      const size_t run = size_t{len} + 1;
      if (data.size() - i < run) return out;  // literal run cut short
      out.insert(out.end(), data.begin() + i, data.begin() + i + run);
      i += run;
    } else {
      if (i >= data.size()) return std::nullopt;
      // Length 129 gives 128 copies, 255 gives 2.
      out.insert(out.end(), 257 - len, data[i++]);
    }
  }
  return std::nullopt;  // no end-of-data byte
}

}  // namespace pdf_syntax::filter::run_length
