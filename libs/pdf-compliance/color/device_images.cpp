// Device colour spaces of page groups and of image XObjects (through forms
// and annotation appearances), and the warning for device spaces in page
// resources when there is no output intent at all.
#include "pdf-compliance/color/device_images.hpp"

#include <fmt/format.h>

#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/output_intent.hpp"
#include "pdf-compliance/color/transparency.hpp"
#include "pdf-compliance/color/walk.hpp"
#include "pdf-compliance/core/run_context.hpp"

namespace pdf_compliance {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Stream;

// The allowances and the location pass unchanged into nested forms, so an image inside a form is
// reported under the page with its own key and not with the form's path.
void check::check_image_cs_in_xobjects(RunContext& run, const Dict& x_objects, Allowances a,
                                       std::string_view location, Issues& issues, unsigned depth,
                                       size_t& visits_left) {
  auto it = x_objects.entries();
  // Tested on every turn because a nested call draws on the same counter and may have used it up.
  while (visits_left > 0) {
    auto e = it.next();
    if (!e) return;
    // Counted before the entry is resolved, so entries that turn out not to be streams also use up
    // the budget.
    --visits_left;
    auto xo = resolve_as<Stream>(e->second, x_objects.ctx());
    // A form listing itself is a cycle to the reader's guard; the depth bound
    // ends this walk instead.
    if (!xo && e->second.as_ref())
      xo = x_objects.ctx().xref().get<Stream>(e->second.as_ref()->id());
    if (!xo) continue;
    const Dict& d = xo->dict();
    auto subtype = d.get<Name>("Subtype");
    if (!subtype) continue;
    if (*subtype == "Form") {
      // The walk starts at depth 0 and the bound is 2: forms met at depths 0 and 1 are entered, so
      // images are checked down to depth 2, and a form met there is skipped.
      if (depth >= kImageWalkDepth) continue;
      auto res = check::shared_dict(run, d, "Resources");
      if (!res) continue;
      if (auto inner = shared_dict(run, *res, "XObject"))
        check_image_cs_in_xobjects(run, *inner, a, location, issues, depth + 1, visits_left);
    } else if (*subtype == "Image") {
      // Stays None when the image has no colour space, or one that is neither a name nor an array,
      // and the reporter then says nothing.
      DeviceSpaceKind kind = DeviceSpaceKind::None;
      if (auto n = d.get<Name>("ColorSpace")) {
        if (*n == "DeviceRGB")
          kind = DeviceSpaceKind::Rgb;
        else if (*n == "DeviceCMYK")
          kind = DeviceSpaceKind::Cmyk;
        else if (*n == "DeviceGray")
          kind = DeviceSpaceKind::Gray;
      } else if (auto arr = d.get<Array>("ColorSpace")) {
        kind = extract_base_device_cs_kind(*arr);
      }
      report_image_device_cs_kind(kind, name_text(e->first), a, location, issues);
    }
  }
}

void check::check_image_xobject_colorspaces(RunContext& run) {
  const auto components = output_intent_profile_components(run);
  const auto& pages = run.pdf().pages();
  // One budget serves all pages and appearances; once it reaches zero, the remaining walks return
  // at once.
  size_t visits_left = kImageWalkVisits;
  for (size_t i = 0; i < pages.len() && i < kImageWalkPages; ++i) {
    const auto& page = pages.get(i);
    // A family is allowed if either the page's Default spaces and output intent or the page
    // group's blending space permits it.
    const Allowances a = page_device_allowances(page.resources().color_spaces(), components) |
                         group_blending_allowances(resolve_page_group_dict(page.page_dict()));
    const std::string loc = page_location(i);
    check_image_cs_in_xobjects(run, page.resources().x_objects(), a, loc, run.issues(), 0,
                               visits_left);
    // Each appearance starts again at depth 0 but shares the page's allowances, location and visit
    // budget.
    for_each_appearance_stream(page.page_dict(), [&](std::string_view, const Stream& s) {
      auto res = shared_dict(run, s.dict(), "Resources");
      if (!res) return;
      if (auto xo = shared_dict(run, *res, "XObject"))
        check_image_cs_in_xobjects(run, *xo, a, loc, run.issues(), 0, visits_left);
    });
  }
}

void check::check_page_group_colorspaces(RunContext& run) {
  const auto components = output_intent_profile_components(run);
  const auto& pages = run.pdf().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    const auto& page = pages.get(i);
    auto group = resolve_page_group_dict(page.page_dict());
    if (!group) continue;
    // The group's blending allowances are left out here, because the group's own /CS is the value
    // under test.
    const Allowances a = page_device_allowances(page.resources().color_spaces(), components);
    report_dict_cs_device_key(*group, "CS", a, fmt::format("page {} Group", i + 1), run.issues());
  }
}

void pdfa::check_color_spaces(RunContext& run) {
  const bool intent = check::has_output_intent(run);
  const auto& pages = run.pdf().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    auto res = check::shared_dict(run, pages.get(i).page_dict(), "Resources");
    if (!res) continue;
    auto cs = check::shared_dict(run, *res, "ColorSpace");
    if (!cs) continue;
    // Only entries whose value is a name are looked at; an array built on a device family does not
    // lead to this warning.
    check::for_each_entry_as<Name>(run, *cs, [&](const Name&, const Name& value) {
      if (intent) return;
      if (value == "DeviceRGB" || value == "DeviceCMYK" || value == "DeviceGray")
        check::warning(
            run.issues(), "6.2.3",
            fmt::format("Device-dependent color space {} on page {} without output intent",
                        value.bytes_text(), i + 1));
    });
  }
}

}  // namespace pdf_compliance
