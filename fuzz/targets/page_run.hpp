// One page run against a device, over the page's own area, with the
// operators bounded per stream.
#pragma once

#include <cstddef>

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/device.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-interpret/settings.hpp"
#include "pdf-syntax/pdf.hpp"

namespace fuzz {

inline void run_page(const pdf_syntax::Pdf& pdf, const pdf_syntax::Page& page,
                     pdf_interpret::device::Device& device, std::size_t operator_limit) {
  pdf_interpret::interpret::InterpreterSettings settings;
  settings.operator_limit = operator_limit;
  auto [w, h] = page.render_dimensions();
  support::Rect bbox{0, 0, static_cast<double>(w), static_cast<double>(h)};
  pdf_interpret::context::Context ctx(page.initial_transform(false), bbox, pdf.xref(),
                                      std::move(settings));
  pdf_interpret::interpret::interpret_page(page, ctx, device);
}

}  // namespace fuzz
