// Device colour against the component count of the output intent's profile,
// with the page's Default spaces standing in for the content they govern.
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

using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Stream;

namespace {

constexpr std::string_view kRule = "6.2.3.3";

// The component count each family is compared with: rgb passes at 3, cmyk at 4, and gray at 1, 3
// or 4. Keeping three counts lets a Default space satisfy its own family without changing the
// verdict on the others.
struct Counts {
  unsigned cmyk, rgb, gray;
};

// Zero fails, which matters because a page without a known component count is scanned with 0.
bool gray_compatible(unsigned n) { return n == 1 || n == 3 || n == 4; }

void report_color_vs_profile_eff(DeviceColorUse use, Counts c, std::string_view location,
                                 Issues& issues) {
  // Independent tests, so a stream that mixes families can produce up to three issues.
  if (use.rgb && c.rgb != 3)
    error_at(issues, kRule, "DeviceRGB used but OutputIntent profile is not RGB", location);
  if (use.cmyk && c.cmyk != 4)
    error_at(issues, kRule, "DeviceCMYK used but OutputIntent profile is not CMYK", location);
  if (use.gray && !gray_compatible(c.gray))
    error_at(issues, kRule, "DeviceGray used but OutputIntent profile is incompatible", location);
}

void report_cs_name_vs_profile(const Name& name, unsigned count, std::string_view location,
                               Issues& issues) {
  if (name == "DeviceRGB" && count != 3)
    error_at(issues, kRule, "DeviceRGB used but OutputIntent profile is not RGB", location);
  else if (name == "DeviceCMYK" && count != 4)
    error_at(issues, kRule, "DeviceCMYK used but OutputIntent profile is not CMYK", location);
  else if (name == "DeviceGray" && !gray_compatible(count))
    error_at(issues, kRule, "DeviceGray used but OutputIntent profile is incompatible", location);
}

// Default spaces of `res` stand in for the device family they replace.
Counts with_defaults(RunContext& run, const std::optional<Dict>& res, Counts c) {
  // A Default space writes the count at which its family passes. With a 3-component profile and
  // DefaultCMYK the counts become cmyk 4, rgb 3, gray 3, and all three families pass. Only the
  // presence of the key is tested, not what it leads to.
  if (!res) return c;
  if (auto cs = shared_dict(run, *res, "ColorSpace")) {
    if (cs->contains_key("DefaultCMYK")) c.cmyk = 4;
    if (cs->contains_key("DefaultRGB")) c.rgb = 3;
    if (cs->contains_key("DefaultGray")) c.gray = 1;
  }
  return c;
}

// So does a transparency group's device-independent blending space.
Counts operator+(Counts c, Allowances a) {
  // A false flag leaves the count alone, so adding allowances can make a family pass but never
  // fail.
  if (a.cmyk) c.cmyk = 4;
  if (a.rgb) c.rgb = 3;
  if (a.gray) c.gray = 1;
  return c;
}

unsigned count_for(const Name& name, Counts c) {
  if (name == "DeviceRGB") return c.rgb;
  if (name == "DeviceCMYK") return c.cmyk;
  // Names other than the device families also end up here; report_cs_name_vs_profile then ignores
  // them whatever the count.
  return c.gray;
}

struct PageScan {
  RunContext& run;
  std::string loc;

  void content_use(const Stream& s, Counts c, std::string_view where) {
    if (auto cc = stream_color(run, s))
      report_color_vs_profile_eff(cc->use, c, where, run.issues());
  }
};

// Here c is the profile's component count, or 0 when none is known. With 0, every device family
// used is reported unless a Default space or a blending space stands in for it.
void scan_page(RunContext& run, size_t index, unsigned c) {
  Issues& issues = run.issues();
  const auto& page = run.pdf().pages().get(index);
  const Dict& page_dict = page.page_dict();
  PageScan scan{run, page_location(index)};
  // A reference into scan, which must therefore outlive every use of loc below.
  const std::string& loc = scan.loc;
  auto res = shared_dict(run, page_dict, "Resources");

  // Two baselines are kept. eff adds the page's Default spaces and group blending space, and
  // serves page content, forms, appearances, images and glyph procedures; plain is the bare
  // profile, from which pattern cells and soft masks start.
  const Counts plain{c, c, c};
  const Counts eff = with_defaults(run, res, plain) +
                     group_blending_allowances(resolve_page_group_dict(page_dict));

  // A page without content paints nothing, in no colour space.
  if (auto content = page_color(run, index)) {
    const ContentColor& cc = *content;
    report_color_vs_profile_eff(cc.use, eff, loc, issues);
    // An inline image can name a family without any selecting operator, so any() keeps this issue
    // from being added on top of the one for that family.
    if (!gray_compatible(eff.gray) && !cc.use.any() && cc.implicit_gray)
      error_at(issues, kRule,
               "Implicit DeviceGray used without OutputIntent (painting without explicit color)",
               loc);
  }

  // Forms the content never paints put no colour on the page.
  if (res) {
    if (auto xo = shared_dict(run, *res, "XObject"))
      for_each_entry_as<Stream>(*xo, [&](const Name& key, const Stream& s) {
        // A painted form starts from the page's eff counts and adds its own Default spaces and, if
        // its group is isolated, the blending space. What the page already satisfies thus stays
        // satisfied inside the form.
        if (name_is(s.dict(), "Subtype", "Form") &&
            page_paints_xobject(run, index, key.bytes_text()))
          scan.content_use(s,
                           with_defaults(run, shared_dict(run, s.dict(), "Resources"), eff) +
                               group_blending_allowances(isolated_group(s.dict())),
                           fmt::format("{} XObject {}", loc, name_text(key)));
      });
  }

  for (const Dict& annot : annotations(page_dict)) {
    auto ap = annot.get<Dict>("AP");
    if (!ap) continue;
    // Each of the three entries may be a single stream or a dictionary of streams keyed by state.
    // The state's name is added to the location so that the issues can be told apart.
    for (std::string_view which : {"N", "R", "D"}) {
      if (auto s = ap->get<Stream>(which)) {
        scan.content_use(*s, eff, fmt::format("{} AP/{}", loc, which));
      } else if (auto states = ap->get<Dict>(which)) {
        for_each_entry_as<Stream>(*states, [&](const Name& state, const Stream& st) {
          scan.content_use(st, eff, fmt::format("{} AP/{}/{}", loc, which, name_text(state)));
        });
      }
    }
  }

  // Page content and annotations are done by now; everything after this point is reached through
  // the page's resources.
  if (!res) return;

  if (auto shadings = shared_dict(run, *res, "Shading")) {
    for_each_entry(*shadings, [&](const Name& key, const RawValue& raw) {
      auto d = resolve_as<Dict>(raw, shadings->ctx());
      // When the shading is a stream, its dictionary takes the place of a plain one, so the test
      // below handles both.
      if (!d)
        if (auto s = resolve_as<Stream>(raw, shadings->ctx())) d = s->dict();
      if (!d) return;
      // Compared with the profile's own count c, so the page's Default spaces play no part. A
      // colour space given as an array is not examined.
      if (auto cs = d->get<Name>("ColorSpace"))
        report_cs_name_vs_profile(*cs, c, fmt::format("{} Shading {}", loc, name_text(key)),
                                  issues);
    });
  }

  if (auto patterns = shared_dict(run, *res, "Pattern")) {
    for_each_entry(*patterns, [&](const Name& key, const RawValue& raw) {
      const std::string where = fmt::format("{} Pattern {}", loc, name_text(key));
      if (auto d = resolve_as<Dict>(raw, patterns->ctx()))
        if (auto sh = shared_dict(run, *d, "Shading"))
          if (auto cs = sh->get<Name>("ColorSpace"))
            report_cs_name_vs_profile(*cs, c, where, issues);
      auto s = resolve_as<Stream>(raw, patterns->ctx());
      if (!s) return;
      // Built on plain and not on eff: only Default spaces in the cell's own resources count for
      // its content, not those of the page.
      scan.content_use(*s, with_defaults(run, shared_dict(run, s->dict(), "Resources"), plain),
                       where);
      if (auto pres = shared_dict(run, s->dict(), "Resources"))
        if (auto pcs = shared_dict(run, *pres, "ColorSpace"))
          for_each_entry_as<Name>(run, *pcs, [&](const Name&, const Name& n) {
            report_cs_name_vs_profile(n, c, where, issues);
          });
    });
  }

  if (auto xo = shared_dict(run, *res, "XObject")) {
    for_each_entry_as<Stream>(*xo, [&](const Name& key, const Stream& s) {
      if (!name_is(s.dict(), "Subtype", "Image")) return;
      // The image is held to the count of the family it names, so a page's DefaultCMYK lets a
      // DeviceCMYK image pass under a 3-component profile.
      if (auto cs = s.dict().get<Name>("ColorSpace"))
        report_cs_name_vs_profile(*cs, count_for(*cs, eff),
                                  fmt::format("{} Image {}", loc, name_text(key)), issues);
    });
  }

  if (auto fonts = shared_dict(run, *res, "Font")) {
    // Turns the counts back into flags for the shared reporter. The order here is rgb, cmyk, gray
    // as in Allowances, whereas Counts lists cmyk first.
    const Allowances a{eff.rgb == 3, eff.cmyk == 4, gray_compatible(eff.gray)};
    for_each_shared_dict(run, *fonts, [&](const Name& font_key, const Dict& font) {
      if (!name_is(font, "Subtype", "Type3")) return;
      const std::string font_name = name_text(font_key);
      if (auto procs = font.get<Dict>("CharProcs"))
        for_each_entry_as<Stream>(*procs, [&](const Name& glyph, const Stream& proc) {
          scan.content_use(
              proc, eff,
              fmt::format("{} Type3Font {} CharProc {}", loc, font_name, name_text(glyph)));
        });
      auto fres = shared_dict(run, font, "Resources");
      if (!fres) return;
      auto fxo = shared_dict(run, *fres, "XObject");
      if (!fxo) return;
      // For XObjects in the font's own resources only the name in the group's /CS is judged; their
      // content is not scanned here.
      for_each_entry_as<Stream>(*fxo, [&](const Name& key, const Stream& s) {
        auto group = s.dict().get<Dict>("Group");
        if (!group) return;
        // This reporter is the shared one, so the issue carries that reporter's rule number and
        // not this file's kRule.
        if (auto cs = group->get<Name>("CS"))
          report_device_cs_name(
              cs->bytes_text(), a,
              fmt::format("{} Type3Font {} XObject {} Group /CS", loc, font_name, name_text(key)),
              issues);
      });
    });
  }

  if (auto gstates = shared_dict(run, *res, "ExtGState")) {
    for_each_entry_as<Dict>(*gstates, [&](const Name& key, const Dict& gs) {
      auto smask = gs.get<Dict>("SMask");
      if (!smask) return;
      // Judged by the bare profile: neither the page's Default spaces nor those of the mask form
      // are taken into account.
      if (auto g = smask->get<Stream>("G"))
        scan.content_use(*g, plain, fmt::format("{} SMask {}", loc, name_text(key)));
    });
  }
}

}  // namespace

void check_device_color_vs_output_intent(RunContext& run) {
  // With an invalid device class the component count is no basis for comparison, so the whole
  // check ends without adding an issue.
  if (output_intent_has_invalid_device_class(run)) return;
  const auto document = output_intent_profile_components(run);
  const size_t n = run.pdf().pages().len();
  // Each page asks for its own count with the document's passed in, and a missing one becomes 0,
  // which no family accepts.
  for (size_t i = 0; i < n; ++i)
    scan_page(run, i, page_output_intent_components(run, i, document).value_or(0));
}

}  // namespace pdf_compliance::check
