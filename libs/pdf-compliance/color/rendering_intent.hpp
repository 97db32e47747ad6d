// Rendering intents named in content (the ri operator, inline images'
// /Intent) and in graphics states.
#pragma once

#include <span>
#include <string_view>

#include "pdf-compliance/core/report.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance {
class RunContext;
}

namespace pdf_compliance::check {

// Perceptual, Saturation, RelativeColorimetric or AbsoluteColorimetric.
bool is_standard_intent(std::string_view name);

void check_ri_in_content(std::span<const uint8_t> content, std::string_view location,
                         Issues& issues);
void check_ri_in_extgstate(RunContext& run, const pdf_syntax::Dict& resources,
                           std::string_view location, Issues& issues);

// The inline images of `content`: the start of each "BI" that follows white
// space (or starts the content) and the text between it and the first "ID"
// after it. f(dictionary text) answers whether to stop.
template <class F>
void for_each_inline_image_dict(std::span<const uint8_t> content, F&& f);

}  // namespace pdf_compliance::check

#include "pdf-compliance/core/bytes.hpp"

namespace pdf_compliance {
class RunContext;
}

namespace pdf_compliance::check {

template <class F>
void for_each_inline_image_dict(std::span<const uint8_t> c, F&& f) {
  auto space = [](uint8_t b) { return bytes::is_white(b); };
  const size_t n = c.size();
  if (n < 3) return;
  size_t p = 0;
  while (true) {
    p = bytes::find(c, "BI", p);
    // A "BI" ending the content opens nothing.
    if (p == bytes::npos || p + 2 >= n) return;
    if (p > 0 && !space(c[p - 1])) {
      ++p;
      continue;
    }
    size_t id = bytes::find(c, "ID", p);
    if (id == bytes::npos) return;
    const size_t k = id - p;
    if (k >= 2 && f(c.subspan(p + 2, k - 2))) return;
    p = id + 2;
  }
}

}  // namespace pdf_compliance::check
