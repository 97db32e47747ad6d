/*
 * Looks for transparency in dictionaries alone: graphics states, XObjects, patterns, Type 3 fonts
 * and annotation appearances are inspected, and no content stream is decoded. A hit therefore
 * means that a resource offers transparency, not that the page paints with it. The page, font and
 * annotation predicates all come down to the same tests of an ExtGState dictionary, an XObject
 * dictionary and a /Group. They descend a fixed number of levels and never recurse, so resources
 * that refer back to themselves cannot loop.
 */
#include "pdf-compliance/color/transparency.hpp"

#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/walk.hpp"
#include "pdf-compliance/core/run_context.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Number;
using pdf_syntax::Object;
using pdf_syntax::Stream;

namespace {

// The raw value, a reference resolved; none when absent or unresolvable.
std::optional<Object> resolved(const Dict& d, std::string_view key) {
  auto raw = d.get_raw<Object>(key);
  if (!raw) return std::nullopt;
  return resolve_as<Object>(*raw, d.ctx());
}

// An absent or non-numeric value counts as opaque, in line with the PDF default of 1: 0.5 answers
// true, while 1 and a missing key answer false.
bool below_one(const Dict& d, std::string_view key) {
  auto v = resolved(d, key);
  return v && v->as_number() && v->as_number()->as_f64() < 1.0;
}

// PDF defines Compatible as equal to Normal, so neither makes an object transparent.
bool opaque_blend(const Name& bm) { return bm == "Normal" || bm == "Compatible"; }

bool has_transparency_group(const Dict& d) {
  auto g = d.get<Dict>("Group");
  return g && is_transparency_group(*g);
}

// A tiling cell's or an appearance's resources and group.
bool stream_uses_transparency(RunContext& run, const Dict& s) {
  // Missing resources do not settle the answer: the stream's own group is still tested at the end.
  if (auto res = shared_dict(run, s, "Resources")) {
    if (auto gs = shared_dict(run, *res, "ExtGState"); gs && extgstate_uses_transparency(*gs))
      return true;
    if (auto xo = shared_dict(run, *res, "XObject"); xo && xobjects_use_transparency(run, *xo))
      return true;
  }
  return has_transparency_group(s);
}

// Runs `f` on each entry read as T until it answers true.
template <class T, class F>
bool any_entry_as(const Dict& d, F&& f) {
  // An entry that does not read as T is passed over, so one damaged resource does not hide a hit
  // in a later one.
  auto it = d.entries();
  while (auto e = it.next())
    if (auto v = resolve_as<T>(e->second, d.ctx()); v && f(*v)) return true;
  return false;
}

}  // namespace

std::optional<Dict> resolve_page_group_dict(const Dict& page) {
  return get_or_lookup<Dict>(page, "Group");
}

bool is_transparency_group(const Dict& group) { return name_is(group, "S", "Transparency"); }

// Looks at page groups only: a page that sets an opacity of 0.5 but has no /Group does not make
// this true.
bool has_transparency(RunContext& run) {
  for (const auto& page : run.pdf().pages().pages()) {
    auto g = resolve_page_group_dict(page.page_dict());
    if (g && is_transparency_group(*g)) return true;
  }
  return false;
}

bool extgstate_uses_transparency(const Dict& ext_g_states) {
  return any_entry_as<Dict>(ext_g_states, [](const Dict& gs) {
    // SMask is read untyped because it may be a name or a dictionary. The name None switches
    // masking off; a dictionary or a different name counts as a mask.
    if (auto sm = resolved(gs, "SMask")) {
      if (const Name* n = sm->as_name(); n && !(*n == "None")) return true;
      if (sm->as_dict()) return true;
    }
    if (auto bm = gs.get<Name>("BM"); bm && !opaque_blend(*bm)) return true;
    return below_one(gs, "CA") || below_one(gs, "ca");
  });
}

bool xobjects_use_transparency(RunContext& run, const Dict& x_objects) {
  return any_entry_as<Stream>(x_objects, [&](const Stream& xo) {
    const Dict& d = xo.dict();
    auto subtype = d.get<Name>("Subtype");
    if (!subtype) return false;
    // The key's presence is enough for an image; the mask itself is not read.
    if (*subtype == "Image") return d.contains_key("SMask");
    if (!(*subtype == "Form")) return false;
    if (has_transparency_group(d)) return true;
    auto res = shared_dict(run, d, "Resources");
    if (!res) return false;
    auto gs = shared_dict(run, *res, "ExtGState");
    return gs && extgstate_uses_transparency(*gs);
  });
}

// The page's own /Group is left out here, so a caller that cares about it must test it separately.
bool page_uses_transparency(RunContext& run, const pdf_syntax::Page& page) {
  const auto& res = page.resources();
  if (extgstate_uses_transparency(res.ext_g_states())) return true;
  if (xobjects_use_transparency(run, res.x_objects())) return true;
  // Tiling patterns only: shading patterns are dictionaries.
  return any_entry_as<Stream>(
      res.patterns(), [&](const Stream& s) { return stream_uses_transparency(run, s.dict()); });
}

namespace {

bool type3_uses_transparency(RunContext& run, const Dict& font) {
  if (!name_is(font, "Subtype", "Type3")) return false;
  if (auto res = shared_dict(run, font, "Resources")) {
    if (auto gs = shared_dict(run, *res, "ExtGState"); gs && extgstate_uses_transparency(*gs))
      return true;
    if (auto xo = shared_dict(run, *res, "XObject")) {
      // Narrower than xobjects_use_transparency: only a form with a transparency group counts
      // here, not an image's SMask or a form's graphics states.
      bool hit = any_entry_as<Stream>(*xo, [&](const Stream& s) {
        return name_is(s.dict(), "Subtype", "Form") && has_transparency_group(s.dict());
      });
      if (hit) return true;
    }
  }
  if (auto procs = font.get<Dict>("CharProcs")) {
    // Glyph procedures are content streams and may carry resources of their own; of these only the
    // graphics states are examined.
    return any_entry_as<Stream>(*procs, [&](const Stream& s) {
      auto res = shared_dict(run, s.dict(), "Resources");
      if (!res) return false;
      auto gs = shared_dict(run, *res, "ExtGState");
      return gs && extgstate_uses_transparency(*gs);
    });
  }
  return false;
}

}  // namespace

bool page_fonts_use_transparency(RunContext& run, const pdf_syntax::Page& page) {
  // Fonts by reference are read once a run: every page names them.
  const Dict fonts = page.resources().fonts();
  auto it = fonts.entries();
  while (auto e = it.next()) {
    auto font = shared_dict(run, e->second, fonts.ctx());
    if (font && type3_uses_transparency(run, *font)) return true;
  }
  return false;
}

bool page_annots_use_transparency(RunContext& run, const Dict& page) {
  for (const Dict& annot : annotations(page)) {
    // An annotation can be blended or faded by its own entries, whatever its appearance holds.
    if (auto bm = annot.get<Name>("BM"); bm && !opaque_blend(*bm)) return true;
    if (below_one(annot, "CA") || below_one(annot, "ca")) return true;
    auto ap = annot.get<Dict>("AP");
    if (!ap) continue;
    // N is either one appearance stream or a dictionary of streams by state. With states, each is
    // tested, not just the one currently selected.
    if (auto n = ap->get<Stream>("N")) {
      if (stream_uses_transparency(run, n->dict())) return true;
    } else if (auto states = ap->get<Dict>("N")) {
      bool hit = any_entry_as<Stream>(
          *states, [&](const Stream& s) { return stream_uses_transparency(run, s.dict()); });
      if (hit) return true;
    }
  }
  return false;
}

}  // namespace pdf_compliance::check
