// Graphics state restrictions: what PDF/A-1 forbids in a graphics state
// (blend modes, soft masks, opacity, transfer functions, halftone phases), and
// overprint mode 1 where ICCBased CMYK colour is painted, at every part.
#include "pdf-compliance/color/extgstate.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/output_intent.hpp"
#include "pdf-compliance/color/overprint.hpp"
#include "pdf-compliance/color/walk.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Number;
using pdf_syntax::Object;
using pdf_syntax::Stream;

// Without a precision, to_chars picks the fewest digits that still read back as the same double.
std::string shortest_decimal(double v) {
  // Fixed notation of the shortest round-trip form; 1e308 needs 309 digits.
  char buf[400];
  // to_chars writes no terminating zero, so the string is built from the pointer range and not
  // from buf as a C string.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // Only a value whose text does not fit the buffer gets here, and fmt's default form may then use
  // an exponent.
  if (ec != std::errc()) return fmt::format("{}", v);
  return std::string(buf, end);
}

// Fetches the raw entry first and resolves it itself, so a missing key and a dangling reference
// both end as false. A value that is not a name counts as forbidden, and so does a name other than
// Default: /TR2 /Identity gives true.
bool tr2_forbidden(const Dict& d) {
  auto raw = d.get_raw<Object>("TR2");
  if (!raw) return false;
  auto v = resolve_as<Object>(*raw, d.ctx());
  if (!v) return false;
  const Name* n = v->as_name();
  return !(n && *n == "Default");
}

namespace {

// An absent entry gives an empty optional, which compares unequal to true, so it counts as
// overprint off.
bool overprint_on(const Dict& gs) {
  return gs.get<bool>("OP") == true || gs.get<bool>("op") == true;
}

// Truncates toward zero before comparing, so 1.9 counts as mode 1 and 0.9 as mode 0.
bool opm_is_one(const Dict& gs) {
  auto opm = gs.get<Number>("OPM");
  return opm && std::trunc(opm->as_f64()) == 1.0;
}

// The tests are independent of each other, so one graphics state can raise several issues.
void test_part1(const Dict& gs, const std::string& name, const std::string& loc, Issues& issues) {
  if (auto bm = gs.get<Name>("BM"); bm && !(*bm == "Normal") && !(*bm == "Compatible"))
    error_at(issues, "6.2.10.6",
             fmt::format("ExtGState {} has BM={} (only Normal/Compatible allowed in PDF/A-1)", name,
                         name_text(*bm)),
             loc);
  if (auto raw = gs.get_raw<Object>("SMask")) {
    auto v = resolve_as<Object>(*raw, gs.ctx());
    if (v && !(v->as_name() && *v->as_name() == "None"))
      error_at(
          issues, "6.2.10.7",
          fmt::format("ExtGState {} has non-None /SMask (transparency forbidden in PDF/A-1)", name),
          loc);
  }
  // The tolerance absorbs rounding in the written number: 0.9995 is 0.0005 away from 1 and passes,
  // 0.998 is 0.002 away and is reported.
  for (std::string_view key : {"CA", "ca"}) {
    auto n = gs.get<Number>(key);
    if (n && std::fabs(n->as_f64() - 1.0) > 0.001)
      error_at(issues, "6.4",
               fmt::format("ExtGState {} has {}={} (must be 1.0 in PDF/A-1)", name, key,
                           shortest_decimal(n->as_f64())),
               loc);
  }
  // /TR2 /Default restores the default transfer function: permitted.
  const bool forbidden[] = {key_resolves(gs, "TR"), tr2_forbidden(gs), key_resolves(gs, "HTP")};
  // Runs parallel to the array above. The loop pairs them by index, so both must keep the same
  // order and length.
  const std::string_view keys[] = {"TR", "TR2", "HTP"};
  for (size_t k = 0; k < 3; ++k)
    if (forbidden[k])
      error_at(issues, "6.2.8",
               fmt::format("ExtGState {} contains forbidden /{} key", name, keys[k]), loc);
}

}  // namespace

void check_extgstate_restrictions(RunContext& run, uint8_t part) {
  Issues& issues = run.issues();
  const auto& pages = run.pdf().pages();
  for (size_t i = 0; i < pages.len(); ++i) {
    const auto& res = pages.get(i).resources();
    const std::string loc = page_location(i);
    bool overprint_states = false;
    for_each_entry_as<Dict>(res.ext_g_states(), [&](const Name& key, const Dict& gs) {
      if (part == 1) test_part1(gs, name_text(key), loc, issues);
      // Both settings must meet in one graphics state. A state with OP true and another with OPM 1
      // do not set the flag between them.
      overprint_states = overprint_states || (overprint_on(gs) && opm_is_one(gs));
    });
    // Only a painting in ICCBased CMYK under those settings is a fault: the
    // content is traced where some graphics state could set them.
    if (!overprint_states) continue;
    // Gives the name of the graphics state at fault, or nothing, so a page adds at most one
    // overprint issue.
    if (auto gs = icc_cmyk_overprint_fault(run, i))
      error_at(issues, "6.2.4.2",
               fmt::format("ExtGState {} has OPM=1 with ICCBased CMYK and overprinting enabled",
                           text::utf8_or(text::Bytes(reinterpret_cast<const uint8_t*>(gs->data()),
                                                     gs->size()))),
               loc);
  }
  // The overprint test above applies to every part, while the sweep over the document's objects
  // below is for part 1 alone.
  if (part != 1) return;
  for_each_object(run, [&](size_t, const Object& o) {
    auto d = pdf_syntax::dict_or_stream(o);
    if (!d) return;
    const Dict& dict = d->first;
    // The first key found wins, in the order TR, TR2, HTP, so an object raises at most one issue
    // here. The page is not known at this point, and the issue therefore carries no location.
    std::string_view key = dict.contains_key("TR")    ? "TR"
                           : tr2_forbidden(dict)      ? "TR2"
                           : dict.contains_key("HTP") ? "HTP"
                                                      : "";
    if (!key.empty())
      error(issues, "6.2.8", fmt::format("ExtGState contains forbidden /{} key", key));
  });
}

}  // namespace pdf_compliance::check
