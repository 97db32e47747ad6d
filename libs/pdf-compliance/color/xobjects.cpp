// XObject restrictions: OPI, PostScript and reference forms, form bounding
// boxes, PostScript XObjects, and images (interpolation, alternates, OPI,
// JPEG 2000 colour specification), inline images included.
#include "pdf-compliance/color/xobjects.hpp"

#include <fmt/format.h>

#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/jpx_header.hpp"
#include "pdf-compliance/color/rendering_intent.hpp"
#include "pdf-compliance/color/scan_cache.hpp"
#include "pdf-compliance/color/walk.hpp"
#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/painted_xobjects.hpp"
#include "pdf-compliance/core/run_context.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;
using pdf_syntax::Stream;

namespace {

// The page's own XObject resources, f(key, stream) for each stream; with
// `painted_only`, those the page's content paints.
template <class F>
void for_each_page_xobject(RunContext& run, F&& f, bool painted_only = false) {
  const auto& pages = run.pdf().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    // Pages without resources or without an XObject dictionary are passed over. Resources shared
    // by several pages are parsed once, but their entries are visited again for each page so that
    // every report carries its own location.
    auto res = shared_dict(run, pages.get(i).page_dict(), "Resources");
    if (!res) continue;
    auto xo = shared_dict(run, *res, "XObject");
    if (!xo) continue;
    const std::string loc = page_location(i);
    for_each_entry(*xo, [&](const Name& key, const RawValue& raw) {
      // Tested before the value is resolved, so an unpainted entry costs no stream lookup.
      if (painted_only && !page_paints_xobject(run, i, key.bytes_text())) return;
      auto s = resolve_as<Stream>(raw, xo->ctx());
      if (s)
        f(key, *s, *xo, loc);
      else
        f(key, std::nullopt, *xo, loc);
    });
  }
}

}  // namespace

// Serves both page resources and the resources of annotation appearances; `location` is what tells
// them apart in the reports. One image can give several issues, since the tests do not stop at the
// first hit.
void check_image_restrictions_in_res(RunContext& run, const Dict& resources,
                                     std::string_view location, Issues& issues) {
  auto xo = shared_dict(run, resources, "XObject");
  if (!xo) return;
  for_each_entry(*xo, [&](const Name& key, const RawValue& raw) {
    auto s = resolve_as<Stream>(raw, xo->ctx());
    // A reference that did not resolve to a stream gets a second reading straight from the table;
    // a direct value has no such second chance.
    if (!s && raw.as_ref()) s = xo->ctx().xref().get<Stream>(raw.as_ref()->id());
    if (!s || !name_is(s->dict(), "Subtype", "Image")) return;
    const Dict& d = s->dict();
    const std::string name = name_text(key);
    if (auto raw_i = d.get_raw<Object>("Interpolate")) {
      // Resolved first, so a reference to true is reported as well. False, or a value that is not
      // a boolean, passes.
      auto v = resolve_as<Object>(*raw_i, d.ctx());
      if (v && v->as_bool() && *v->as_bool())
        error_at(issues, "6.2.8.1", fmt::format("Image XObject {} has /Interpolate true", name),
                 location);
    }
    const bool alternates = d.contains_key("Alternates");
    if (alternates)
      error_at(issues, "6.2.7.1",
               fmt::format("Image XObject {} contains forbidden /Alternates key", name), location);
    if (d.contains_key("OPI"))
      error_at(issues, "6.2.8.3", fmt::format("Image XObject {} contains forbidden /OPI key", name),
               location);
    // An image with /Alternates is reported for that key alone and not for XDPI or YDPI as well.
    // Having both resolution keys gives one issue, not two.
    if (!alternates && (d.contains_key("XDPI") || d.contains_key("YDPI")))
      error_at(issues, "6.2.6",
               fmt::format("Image XObject {} contains forbidden OPI 1.3 keys (XDPI/YDPI)", name),
               location);
    // With /ColorSpace the image's own colour data is not used.
    if (name_is(d, "Filter", "JPXDecode") && !d.contains_key("ColorSpace")) {
      auto raw_data = s->raw_data();
      check_jpx_header(raw_data.bytes(), name, location, issues);
    }
  });
}

// A form the page names but never paints draws nothing: its keys do not
// matter (the test files' reading of ISO 19005-1 6.2.5, -2 6.2.9).
void check_form_xobjects(RunContext& run, uint8_t) {
  Issues& issues = run.issues();
  for_each_page_xobject(
      run,
      [&](const Name& key, std::optional<Stream> s, const Dict& xo, const std::string& loc) {
        if (!s) {
          // The callback received the entry without a stream, so the reference is looked up again
          // by key, straight in the table, before the entry is given up.
          auto ref = xo.get_ref(key.bytes_text());
          if (ref) s = xo.ctx().xref().get<Stream>(ref->id());
        }
        if (!s) return;
        const Dict& d = s->dict();
        if (!name_is(d, "Subtype", "Form")) return;
        const std::string name = name_text(key);
        if (d.contains_key("OPI"))
          error_at(issues, "6.2.9-form-opi",
                   fmt::format("Form XObject {} contains forbidden /OPI key", name), loc);
        if (d.contains_key("PS"))
          error_at(issues, "6.2.9-form-ps",
                   fmt::format("Form XObject {} contains forbidden /PS key", name), loc);
        // Separate from the /PS test: a form with both /PS and /Subtype2 /PS gets two issues under
        // the same rule.
        if (name_is(d, "Subtype2", "PS"))
          error_at(issues, "6.2.9-form-ps", fmt::format("Form XObject {} has Subtype2=PS", name),
                   loc);
        if (d.contains_key("Ref"))
          error_at(issues, "6.2.9-form-ref",
                   fmt::format("Form XObject {} is a reference XObject (contains /Ref)", name),
                   loc);
      },
      /*painted_only=*/true);
}

void check_postscript_xobjects(RunContext& run, uint8_t part) {
  const std::string_view rule = part == 1 ? "6.2.7" : part == 2 || part == 3 ? "6.2.9.3" : "6.2.9";
  // painted_only stays false here, so a PostScript XObject is reported even when the page does not
  // paint it.
  for_each_page_xobject(run, [&](const Name& key, std::optional<Stream> s, const Dict&,
                                 const std::string& loc) {
    if (s && name_is(s->dict(), "Subtype", "PS"))
      error_at(run.issues(), rule,
               fmt::format("PostScript XObject {} is not allowed in PDF/A", name_text(key)), loc);
  });
}

void check_form_xobject_geometry(RunContext& run) {
  for_each_page_xobject(
      run, [&](const Name& key, std::optional<Stream> s, const Dict&, const std::string& loc) {
        // A /BBox of another type is reported like a missing one; the contents of the array are
        // not looked at. Unpainted forms count too.
        if (s && name_is(s->dict(), "Subtype", "Form") && !s->dict().get<Array>("BBox"))
          error_at(run.issues(), "6.1.10",
                   fmt::format("Form XObject {} missing required /BBox", name_text(key)), loc);
      });
}

void check_image_xobjects(RunContext& run) {
  const auto& pages = run.pdf().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    const Dict& page = pages.get(i).page_dict();
    const std::string loc = page_location(i);
    // A page without resources is not skipped, because its inline images and annotations are still
    // to be tested.
    if (auto res = shared_dict(run, page, "Resources"))
      check_image_restrictions_in_res(run, *res, loc, run.issues());
    // Gives at most one issue for a page, however many inline images are concerned.
    if (page_inline_interpolate(run, i))
      error_at(run.issues(), "6.2.8.1", "Inline image has /Interpolate true (forbidden in PDF/A)",
               loc);
    for_each_appearance_stream(page, [&](std::string_view, const Stream& s) {
      // The images tested are those in the appearance stream's own resources, reported for example
      // as "page 3/Annot/AP".
      if (auto sres = shared_dict(run, s.dict(), "Resources"))
        check_image_restrictions_in_res(run, *sres, loc + "/Annot/AP", run.issues());
    });
  }
}

}  // namespace pdf_compliance::check
