// Content scans kept for the run: a form, glyph procedure, pattern cell or
// page content named by many pages is decoded once by the run's cache and
// scanned once here, while its findings repeat per page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pdf-compliance/color/device_color.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance {

class RunContext;

namespace check {

// Colour use of a stream's decoded data; none when it does not decode.
std::optional<ContentColor> stream_color(RunContext& run, const pdf_syntax::Stream& s);
// The same for the content of page `index` (0-based).
std::optional<ContentColor> page_color(RunContext& run, size_t index);

// The rendering-intent messages of a content stream (the ri operands, then
// the first bad inline-image intent), without location.
std::vector<std::string> intent_messages(std::span<const uint8_t> content);
// What one pass over the tokens of a content stream answers: its colour use,
// its intent messages and its deepest q nesting.
struct ContentTokenScan {
  ContentColor color;
  std::vector<std::string> intents;
  int64_t deepest_q = 0;
};
ContentTokenScan scan_content_tokens(std::span<const uint8_t> content);
// The deepest q nesting of page `index` from that pass (one-byte tokens q and
// Q counted); none when the page has no usable content.
std::optional<int64_t> page_q_depth(RunContext& run, size_t index);
// The same kept per stream; none when it does not decode.
std::optional<std::vector<std::string>> stream_intents(RunContext& run,
                                                       const pdf_syntax::Stream& s);
std::optional<std::vector<std::string>> page_intents(RunContext& run, size_t index);

// Whether an inline image of the page's content sets /Interpolate true.
bool page_inline_interpolate(RunContext& run, size_t index);

}  // namespace check
}  // namespace pdf_compliance
