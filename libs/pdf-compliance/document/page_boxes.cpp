// Page boundaries between 3 and 14400 units a side: the media box of every
// page, the other boxes of each page dictionary, and a crop box a page
// inherits.
#include <fmt/format.h>

#include <cmath>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/document/walk.hpp"

namespace pdf_compliance {

namespace {

using pdf_syntax::Array;

constexpr std::string_view kRule = "6.1.13";
constexpr double kMinSide = 3.0;
constexpr double kMaxSide = 14400.0;

struct Size {
  double w, h;
  bool small() const { return w < kMinSide || h < kMinSide; }
  bool large() const { return w > kMaxSide || h > kMaxSide; }
};

Size media_size(const pdf_syntax::Page& page) {
  const auto& b = page.media_box();
  return {std::fabs(b.x1 - b.x0), std::fabs(b.y1 - b.y0)};
}

// "{prefix}{w}x{h}{suffix}": one decimal for a small box, none for a large one.
template <class Report>
void report_size(Size s, std::string_view prefix, std::string_view small, std::string_view large,
                 Report&& report) {
  if (s.small()) report(fmt::format("{}{:.1f}x{:.1f}{}", prefix, s.w, s.h, small));
  if (s.large()) report(fmt::format("{}{:.0f}x{:.0f}{}", prefix, s.w, s.h, large));
}

}  // namespace

namespace check {

void check_page_boundary_sizes(RunContext& run) {
  const auto& pages = run.pdf().pages().pages();
  for (size_t i = 0; i < pages.len(); ++i)
    report_size(media_size(pages[i]), "Page boundary ", " is less than minimum 3 units",
                " exceeds maximum 14400 units", [&](std::string m) {
                  error_at(run.issues(), kRule, std::move(m), page_location(i));
                });
}

void check_all_page_boundaries(RunContext& run) {
  const auto& pages = run.pdf().pages().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    auto report = [&](std::string m) {
      error_at(run.issues(), kRule, std::move(m), page_location(i));
    };
    report_size(media_size(pages[i]), "MediaBox ", " less than 3 units", " exceeds 14400 units",
                report);
    for (std::string_view box : {"CropBox", "BleedBox", "TrimBox", "ArtBox"}) {
      auto arr = pages[i].page_dict().get<Array>(box);
      if (!arr) continue;
      auto v = arr->collect<double>();
      if (v.size() != 4) continue;
      report_size({std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1])}, fmt::format("{} ", box),
                  " less than 3 units", " exceeds 14400 units", report);
    }
  }
}

}  // namespace check

// The boxes a page has (ISO 19005-2 6.1.13): the page dictionary's own are
// checked with the media box; a CropBox it inherits from the page tree is
// checked here. One a page overrides bounds nothing.
void pdfa::check_page_boundary_sizes(RunContext& run) {
  check::check_page_boundary_sizes(run);
  const auto& pages = run.pdf().pages().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    const auto& page = pages[i];
    if (page.page_dict().contains_key("CropBox")) continue;
    const auto& crop = page.crop_box();
    const auto& media = page.media_box();
    if (crop.x0 == media.x0 && crop.y0 == media.y0 && crop.x1 == media.x1 && crop.y1 == media.y1)
      continue;  // none inherited: the media box stands for it
    const Size s{std::fabs(crop.x1 - crop.x0), std::fabs(crop.y1 - crop.y0)};
    if (!s.small() && !s.large()) continue;
    check::error(
        run.issues(), kRule,
        fmt::format("/CropBox {:.1f}x{:.1f} {}", s.w, s.h,
                    s.small() ? "less than minimum 3 units" : "exceeds maximum 14400 units"));
    return;
  }
}

}  // namespace pdf_compliance
