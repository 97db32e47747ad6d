// Halftones, transfer functions and the halftone origin of the graphics
// states that pages, their forms and their annotation appearances name.
#include <fmt/format.h>

#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/extgstate.hpp"
#include "pdf-compliance/color/walk.hpp"
#include "pdf-compliance/core/report.hpp"
#include "pdf-compliance/core/run_context.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Stream;

namespace {

// Decides which way the transfer function rule goes for a type 5 component: forbidden for these
// four names, required for other colorants.
bool is_process_colorant(const Name& n) {
  return n == "Cyan" || n == "Magenta" || n == "Yellow" || n == "Black";
}

// A type 5 halftone's component: a dictionary, or a stream's dictionary.
std::optional<Dict> component_of(const Dict& ht, const RawValue& raw) {
  // Tries the value as a dictionary, then as a stream, and repeats both through the
  // cross-reference table by object number if it is a reference. A direct value of another kind
  // gives none.
  if (auto d = resolve_as<Dict>(raw, ht.ctx())) return d;
  if (auto s = resolve_as<Stream>(raw, ht.ctx())) return s->dict();
  const auto* ref = raw.as_ref();
  if (!ref) return std::nullopt;
  const auto& xref = ht.ctx().xref();
  if (auto d = xref.get<Dict>(ref->id())) return d;
  if (auto s = xref.get<Stream>(ref->id())) return s->dict();
  return std::nullopt;
}

// Tests one halftone dictionary. The type and name tests run for each halftone, then the type
// decides whether the transfer function is tested on the dictionary itself or on each of its
// components.
void test_halftone(const Dict& ht, const std::string& gs, std::string_view loc, Issues& issues) {
  auto type = ht.get<int32_t>("HalftoneType");
  // A missing or unreadable type raises no issue here.
  if (type && *type != 1 && *type != 5)
    error_at(issues, "6.2.10",
             fmt::format("ExtGState {} uses HalftoneType {} (only 1 and 5 allowed)", gs, *type),
             loc);
  if (ht.contains_key("HalftoneName"))
    error_at(issues, "6.2.10.4.1",
             fmt::format("ExtGState {} halftone contains forbidden /HalftoneName", gs), loc);
  // An empty optional also differs from 5, so a halftone without a readable type is tested as a
  // single halftone, like type 1.
  if (type != 5) {
    if (key_resolves(ht, "TransferFunction"))
      error_at(issues, "6.2.10.5",
               fmt::format("ExtGState {} halftone has forbidden /TransferFunction", gs), loc);
    return;
  }
  for_each_entry(ht, [&](const Name& key, const RawValue& raw) {
    // What remains after these keys is taken as a colorant name with its component halftone. The
    // Default component is not tested.
    if (key == "Type" || key == "Default" || key == "HalftoneType" || key == "HalftoneName") return;
    auto comp = component_of(ht, raw);
    if (!comp) return;
    const std::string colorant = name_text(key);
    if (comp->contains_key("HalftoneName"))
      error_at(issues, "6.2.10.4.1",
               fmt::format("ExtGState {} Type5/{} contains forbidden /HalftoneName", gs, colorant),
               loc);
    const bool has_tf = key_resolves(*comp, "TransferFunction");
    // Cyan with a transfer function is reported, and so is a spot colorant such as Orange without
    // one. Cyan without and Orange with one both pass.
    if (is_process_colorant(key) && has_tf)
      error_at(issues, "6.2.10.5",
               fmt::format("ExtGState {} Type5/{} has forbidden /TransferFunction", gs, colorant),
               loc);
    else if (!is_process_colorant(key) && !has_tf)
      error_at(
          issues, "6.2.10.5",
          fmt::format("ExtGState {} Type5/{} missing required /TransferFunction", gs, colorant),
          loc);
  });
}

}  // namespace

// Called once for each resource dictionary. A dictionary without graphics states adds nothing.
void check_halftone_in_extgstate(RunContext& run, const Dict& resources, std::string_view location,
                                 Issues& issues) {
  auto states = shared_dict(run, resources, "ExtGState");
  if (!states) return;
  for_each_entry(*states, [&](const Name& key, const RawValue& raw) {
    auto gs = resolve_as<Dict>(raw, states->ctx());
    // Second attempt for a reference that did not resolve to a dictionary the first time, now
    // looked up by its object number.
    if (!gs && raw.as_ref()) gs = states->ctx().xref().get<Dict>(raw.as_ref()->id());
    if (!gs) return;
    const std::string name = name_text(key);
    // The halftone tests see only a dictionary here; a halftone given as a name has no fields to
    // test.
    if (auto ht = get_or_lookup<Dict>(*gs, "HT")) test_halftone(*ht, name, location, issues);
    // The presence of the key is enough, whatever its value, whereas /TR2 below is allowed to hold
    // Default.
    if (gs->contains_key("TR"))
      error_at(issues, "6.2.10.5",
               fmt::format("ExtGState {} contains forbidden /TR (transfer function)", name),
               location);
    if (tr2_forbidden(*gs))
      error_at(issues, "6.2.10.5", fmt::format("ExtGState {} has /TR2 that is not /Default", name),
               location);
    if (gs->contains_key("HTO"))
      error_at(issues, "6.2.5-hto", fmt::format("ExtGState {} contains forbidden /HTO key", name),
               location);
  });
}

// Visits each page's own resources, then those of the form XObjects they name, then those of the
// annotation appearance streams. Forms are followed one level deep: a form named by another form's
// resources is not entered. The location grows a suffix such as /XObject or /Annot/AP, which tells
// the three sources apart.
void check_halftone_and_transfer(RunContext& run) {
  const auto& pages = run.pdf().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    const Dict& page = pages.get(i).page_dict();
    const std::string loc = page_location(i);
    if (auto res = shared_dict(run, page, "Resources")) {
      check_halftone_in_extgstate(run, *res, loc, run.issues());
      if (auto xo = shared_dict(run, *res, "XObject"))
        for_each_entry_as<Stream>(*xo, [&](const Name&, const Stream& form) {
          // Only forms carry resources of their own to look into, so image XObjects are passed
          // over.
          if (!name_is(form.dict(), "Subtype", "Form")) return;
          if (auto fres = shared_dict(run, form.dict(), "Resources"))
            check_halftone_in_extgstate(run, *fres, loc + "/XObject", run.issues());
        });
    }
    for (const Dict& annot : annotations(page)) {
      auto ap = annot.get<Dict>("AP");
      if (!ap) continue;
      // Only entries of the appearance dictionary that read as streams are handed over.
      for_each_entry_as<Stream>(*ap, [&](const Name&, const Stream& s) {
        if (auto sres = shared_dict(run, s.dict(), "Resources"))
          check_halftone_in_extgstate(run, *sres, loc + "/Annot/AP", run.issues());
      });
    }
  }
}

}  // namespace pdf_compliance::check
