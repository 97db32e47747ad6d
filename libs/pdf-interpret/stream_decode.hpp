// Stream decoding for the colour, function, shading and content code.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf-interpret/warning.hpp"

namespace pdf_syntax {
class Stream;
}

namespace pdf_interpret {

// The decoded bytes of `stream`, or nothing. A decode stopped by the size
// limit is reported to `sink` (StreamLimitExceeded with the observed size and
// the limit); every other failure is silent, the caller treating all alike.
std::optional<std::vector<std::uint8_t>> decode_or_warn(const pdf_syntax::Stream& stream,
                                                        const interpret::WarningSink& sink);

// A stream's decode put off with the same outcome as now: its bytes are
// copied out of the file, and no decode of them can reach the size limit, so
// none would have sent a warning.
class DeferredDecode {
 public:
  // Nothing unless the stream is unencrypted, stored plain or under one Flate
  // filter without parameters, and short enough for its limit.
  static std::optional<DeferredDecode> of(const pdf_syntax::Stream& stream);
  // What decode_or_warn gives; the stored bytes are given up.
  std::optional<std::vector<std::uint8_t>> take();

 private:
  std::vector<std::uint8_t> stored_;
  bool flate_ = false;
  std::uint64_t limit_ = 0;
};

}  // namespace pdf_interpret
