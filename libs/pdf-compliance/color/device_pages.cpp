// Device colour spaces on pages: page content, first-level forms, annotation
// appearances, shadings, patterns, Type 3 glyph procedures, soft masks and
// the ColorSpace resources, each against the page's allowances.
#include "pdf-compliance/color/device_pages.hpp"

#include <fmt/format.h>

#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/device_color.hpp"
#include "pdf-compliance/color/output_intent.hpp"
#include "pdf-compliance/color/scan_cache.hpp"
#include "pdf-compliance/color/transparency.hpp"
#include "pdf-compliance/color/walk.hpp"
#include "pdf-compliance/core/painted_xobjects.hpp"
#include "pdf-compliance/core/run_context.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;
using pdf_syntax::Stream;

namespace {

constexpr std::string_view kRule = "6.2.4.3";

// A family the page does not allow is allowed in a form whose own
// ColorSpace resources name its Default space, or whose own isolated
// transparency group blends in a matching device-independent space.
Allowances form_allowances(RunContext& run, const Dict& form, Allowances a) {
  // Each step here can only turn a flag on, so a form is never allowed less than its page. With
  // DeviceRGB barred on the page and DefaultRGB in the form's resources, rgb is allowed in that
  // form alone.
  a = a | group_blending_allowances(isolated_group(form));
  auto res = shared_dict(run, form, "Resources");
  if (!res) return a;
  a.rgb = a.rgb || has_default_cs(run, res, "DefaultRGB");
  a.cmyk = a.cmyk || has_default_cs(run, res, "DefaultCMYK");
  a.gray = a.gray || has_default_cs(run, res, "DefaultGray");
  return a;
}

// A colour-space resource on a device family; the page's own resources say
// what is missing, a form's do not.
void report_kind(DeviceSpaceKind kind, Allowances a, std::string_view key, bool say_missing,
                 std::string_view location, Issues& issues) {
  // Both views point at string literals, and they are set together so that the message names the
  // remedy belonging to the family.
  std::string_view what, missing;
  if (kind == DeviceSpaceKind::Rgb && !a.rgb) {
    what = "DeviceRGB";
    missing = "DefaultRGB or matching OutputIntent";
  } else if (kind == DeviceSpaceKind::Cmyk && !a.cmyk) {
    what = "DeviceCMYK";
    missing = "DefaultCMYK or matching OutputIntent";
  } else if (kind == DeviceSpaceKind::Gray && !a.gray) {
    what = "DeviceGray";
    missing = "DefaultGray or OutputIntent";
  } else {
    return;
  }
  // For key CS0 on DeviceCMYK the text is "ColorSpace CS0 has DeviceCMYK alternate/base", followed
  // for page resources by " without DefaultCMYK or matching OutputIntent".
  std::string msg = fmt::format("ColorSpace {} has {} alternate/base", key, what);
  if (say_missing) msg += fmt::format(" without {}", missing);
  error_at(issues, kRule, std::move(msg), location);
}

// The page's allowances are worked out once, and each kind of resource is then judged against them
// or against a wider set derived for a form or pattern cell. Issues are added in the order of the
// sections below.
void scan_page(RunContext& run, size_t index, std::optional<unsigned> components) {
  Issues& issues = run.issues();
  const auto& page = run.pdf().pages().get(index);
  const auto& res = page.resources();
  const Allowances a = page_device_allowances(res.color_spaces(), components) |
                       group_blending_allowances(resolve_page_group_dict(page.page_dict()));
  const std::string loc = page_location(index);

  if (auto c = page_color(run, index)) report_device_color_ops(c->use, a, loc, issues);

  // Forms the content never paints put no colour on the page.
  for_each_entry_as<Stream>(res.x_objects(), [&](const Name& key, const Stream& form) {
    if (!name_is(form.dict(), "Subtype", "Form")) return;
    // Tested before the stream's colour is asked for, so an unpainted form gives no issue about
    // its content here; its ColorSpace resources are still examined in the last section.
    if (!page_paints_xobject(run, index, key.bytes_text())) return;
    if (auto c = stream_color(run, form))
      report_device_color_ops(c->use, form_allowances(run, form.dict(), a),
                              fmt::format("{} XObject {}", loc, name_text(key)), issues);
  });

  // Appearance content is judged by the page's allowances as they stand; Default spaces in the
  // appearance's own resources are not consulted.
  for_each_appearance_stream(page.page_dict(), [&](std::string_view which, const Stream& s) {
    if (auto c = stream_color(run, s))
      report_device_color_ops(c->use, a, fmt::format("{} AP/{}", loc, which), issues);
  });

  // A shading names its colour space in its dictionary, so the dictionary is read here and no
  // content is scanned.
  scan_shading_dict_device_colors(res.shadings(), a, loc, issues);
  scan_pattern_dict_device_colors(run, res.patterns(), a, loc);

  for_each_shared_dict(run, res.fonts(), [&](const Name& font_key, const Dict& font) {
    if (!name_is(font, "Subtype", "Type3")) return;
    auto procs = font.get<Dict>("CharProcs");
    if (!procs) return;
    for_each_entry_as<Stream>(*procs, [&](const Name& glyph, const Stream& proc) {
      auto c = stream_color(run, proc);
      if (!c) return;
      const std::string where =
          fmt::format("{} Type3Font {} CharProc {}", loc, name_text(font_key), name_text(glyph));
      report_device_color_ops(c->use, a, where, issues);
      // The any() test is needed although implicit gray means that no operator selected a colour:
      // an inline image's /CS value also sets a family. Such a procedure is left to the report
      // above.
      if (!a.gray && !c->use.any() && c->implicit_gray)
        error_at(issues, kRule,
                 "Implicit DeviceGray (painting without setting color) in Type3 CharProc", where);
    });
  });

  for_each_entry_as<Dict>(res.ext_g_states(), [&](const Name& key, const Dict& gs) {
    // An SMask that is a name, such as None, has no mask form to examine.
    auto smask = gs.get<Dict>("SMask");
    if (!smask) return;
    auto g = smask->get<Stream>("G");
    if (!g) return;
    if (auto c = stream_color(run, *g))
      report_device_color_ops(c->use, a, fmt::format("{} SMask {}", loc, name_text(key)), issues);
    // Only a /CS given as a name is judged at this point; an array is passed over.
    if (auto group = g->dict().get<Dict>("Group"))
      if (auto cs = group->get<Name>("CS")) report_device_cs_name(cs->bytes_text(), a, loc, issues);
    // The mask form's own shadings and patterns go through the same two scans as the page's, with
    // the page's allowances and location.
    if (auto gres = shared_dict(run, g->dict(), "Resources")) {
      if (auto sh = shared_dict(run, *gres, "Shading"))
        scan_shading_dict_device_colors(*sh, a, loc, issues);
      if (auto pat = shared_dict(run, *gres, "Pattern"))
        scan_pattern_dict_device_colors(run, *pat, a, loc);
    }
  });

  const Dict& cs = res.color_spaces();
  for_each_entry(run, cs, [&](const Name& key, const RawValue& raw) {
    // The value is tried as a name first and then as an array. A name is the device family itself,
    // while an array has to be reduced to the family at its base.
    if (auto n = resolve_as<Name>(raw, cs.ctx())) {
      if (*n == "DeviceRGB" && !a.rgb)
        error_at(issues, kRule,
                 "DeviceRGB in ColorSpace resources without DefaultRGB or matching OutputIntent",
                 loc);
      else if (*n == "DeviceCMYK" && !a.cmyk)
        error_at(issues, kRule,
                 "DeviceCMYK in ColorSpace resources without DefaultCMYK or matching OutputIntent",
                 loc);
      else if (*n == "DeviceGray" && !a.gray)
        error_at(issues, kRule,
                 "DeviceGray in ColorSpace resources without DefaultGray or OutputIntent", loc);
    } else if (auto arr = shared_array(run, raw, cs.ctx())) {
      report_kind(extract_base_device_cs_kind(run, *arr), a, name_text(key), true, loc, issues);
    }
  });

  // A second pass over the forms, this time for the colour spaces their resources list and not for
  // what their content does. It therefore does not ask whether the page paints the form.
  for_each_entry_as<Stream>(res.x_objects(), [&](const Name& xkey, const Stream& form) {
    if (!name_is(form.dict(), "Subtype", "Form")) return;
    auto fres = shared_dict(run, form.dict(), "Resources");
    if (!fres) return;
    auto fcs = shared_dict(run, *fres, "ColorSpace");
    if (!fcs) return;
    const std::string where = fmt::format("{} XObject {}", loc, name_text(xkey));
    const Allowances fa = form_allowances(run, form.dict(), a);
    for_each_entry_as<Array>(run, *fcs, [&](const Name& key, const Array& arr) {
      // Judged by the form's widened allowances; the false flag leaves the "without" part out of
      // the message.
      report_kind(extract_base_device_cs_kind(run, arr), fa, name_text(key), false, where, issues);
    });
  });
}

}  // namespace

void scan_shading_dict_device_colors(const Dict& shadings, Allowances a, std::string_view location,
                                     Issues& issues) {
  for_each_entry(shadings, [&](const Name& key, const RawValue& raw) {
    const std::string where = fmt::format("{} Shading {}", location, name_text(key));
    // A shading may be a plain dictionary or a stream, and in both cases the colour space sits in
    // the dictionary.
    if (auto d = resolve_as<Dict>(raw, shadings.ctx()))
      report_dict_cs_device(*d, a, where, issues);
    else if (auto s = resolve_as<Stream>(raw, shadings.ctx()))
      report_dict_cs_device(s->dict(), a, where, issues);
  });
}

// A pattern can bring colour in two ways: through the shading its dictionary refers to, or through
// the content of a cell stream. The first is judged with the caller's allowances, the second with
// allowances widened by the cell's own resources.
void scan_pattern_dict_device_colors(RunContext& run, const Dict& patterns, Allowances a,
                                     std::string_view location) {
  Issues& issues = run.issues();
  for_each_entry(patterns, [&](const Name& key, const RawValue& raw) {
    const std::string where = fmt::format("{} Pattern {}", location, name_text(key));
    if (auto d = resolve_as<Dict>(raw, patterns.ctx()))
      if (auto sh = shared_dict(run, *d, "Shading")) report_dict_cs_device(*sh, a, where, issues);
    if (auto s = resolve_as<Stream>(raw, patterns.ctx()))
      if (auto c = stream_color(run, *s))
        report_device_color_ops(c->use, form_allowances(run, s->dict(), a), where, issues);
  });
}

void check_device_colorspaces(RunContext& run) {
  // The document's count is found once and handed to the lookup made for each page.
  const auto components = output_intent_profile_components(run);
  const size_t n = run.pdf().pages().len();
  for (size_t i = 0; i < n; ++i)
    scan_page(run, i, page_output_intent_components(run, i, components));
}

}  // namespace pdf_compliance::check
