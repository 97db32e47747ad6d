// Whole pages rendered from content text, and their pixels read back, for the
// paint and image tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "fixture.hpp"
#include "pdf-engine/render.hpp"

namespace pdf_engine::testing {

using render::PageRenderOptions;
using render::RenderedPage;

// The RGBA of pixel (x, y).
inline std::array<int, 4> px(const RenderedPage& p, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* v = p.pixels.data() + (std::size_t{y} * p.width + x) * 4;
  return {v[0], v[1], v[2], v[3]};
}

// One page of `box` with `content` under `resources`, rendered at `dpi`.
inline RenderedPage draw(const std::string& content, const std::string& resources,
                         const std::map<int, std::string>& objects, double dpi = 72,
                         const std::string& box = "[0 0 40 40]") {
  auto doc = document::PdfDocument::open(
      make_pdf({page(content, box, "/Resources" + resources)}, objects));
  EXPECT_TRUE(doc);
  PageRenderOptions o;
  o.dpi = dpi;
  auto out = doc->render_page(0, o);
  EXPECT_TRUE(out);
  return out ? std::move(*out) : RenderedPage{};
}

}  // namespace pdf_engine::testing
