// Path painting: the current path and state turned into device calls.
#pragma once

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/device.hpp"

namespace pdf_interpret::interpret::path {

// Fills `path`, or the current path when null. Fills whose box is at most
// 1/256 wide or high become a hairline stroke along the box's diagonal.
void fill_path_impl(context::Context& ctx, device::Device& device, device::FillRule rule,
                    const support::BezPath* path = nullptr);
void stroke_path_impl(context::Context& ctx, device::Device& device);
// Closes the current subpath unless it is closed or has no drawing segment.
void close_path(context::Context& ctx);

}  // namespace pdf_interpret::interpret::path
