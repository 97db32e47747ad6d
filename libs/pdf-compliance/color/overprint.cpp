// Overprint mode 1 with ICCBased CMYK colour (ISO 19005-2 6.2.4.2): a fault
// only where a painting operation fills, or strokes, in an ICCBased CMYK space
// while overprinting for that same kind of painting is on and OPM is 1. The
// page's content is traced through q/Q, gs, cs/CS, k/K and Tr, and the forms
// it paints one level deep.
#include "pdf-compliance/color/overprint.hpp"

#include <cmath>
#include <vector>

#include "pdf-compliance/color/device_color.hpp"
#include "pdf-compliance/color/walk.hpp"
#include "pdf-compliance/core/run_context.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Number;
using pdf_syntax::Object;
using pdf_syntax::Stream;

namespace {

// Saved graphics states beyond this share the innermost one.
constexpr size_t kMaxStates = 256;
// Form content traced for one page, in all: a form painted a million times
// is not read a million times over.
constexpr size_t kMaxFormBytes = size_t{64} << 20;

struct State {
  bool fill_icc_cmyk = false, stroke_icc_cmyk = false;
  bool op_stroke = false, op_fill = false, opm1 = false;
  int render_mode = 0;
  std::string gs;  // the ExtGState that set the overprint parameters
};

bool icc_cmyk(const Object& cs) {
  const Array* a = cs.as_array();
  if (!a) return false;
  auto it = a->flex_iter();
  auto family = it.next<Name>();
  if (!family || !(*family == "ICCBased")) return false;
  auto profile = it.next<Stream>();
  if (!profile) return false;
  auto n = profile->dict().get<Number>("N");
  return n && n->as_f64() == 4;
}

class Tracer {
 public:
  explicit Tracer(RunContext& run) : run_(run) {}

  // The ExtGState in effect at the first faulty painting; none when there is
  // none.
  std::optional<std::string> trace(ContentBytes content, const Dict& color_spaces,
                                   const Dict& ext_g_states, const Dict& xobjects, State state,
                                   int depth) {
    std::vector<State> saved;
    size_t beyond = 0;
    bool in_image = false;
    std::string_view prev;
    std::optional<std::string> found;
    const bool default_cmyk_icc = [&] {
      auto d = color_spaces.get<Object>("DefaultCMYK");
      return d && icc_cmyk(*d);
    }();
    auto fill = [&] {
      if (!found && state.fill_icc_cmyk && state.op_fill && state.opm1) found = state.gs;
    };
    auto stroke = [&] {
      if (!found && state.stroke_icc_cmyk && state.op_stroke && state.opm1) found = state.gs;
    };
    auto space = [&](std::string_view operand) {
      if (operand.size() < 2 || operand.front() != '/') return false;
      const std::string_view name = operand.substr(1);
      if (name == "DeviceCMYK") return default_cmyk_icc;
      auto cs = color_spaces.get<Object>(name);
      return cs && icc_cmyk(*cs);
    };
    for_each_content_token(content, [&](std::string_view t) {
      if (found) return;
      if (in_image) {
        in_image = t != "EI";
        return;
      }
      if (t == "ID") {
        in_image = true;
      } else if (t == "q") {
        if (saved.size() < kMaxStates)
          saved.push_back(state);
        else
          ++beyond;
      } else if (t == "Q") {
        if (beyond > 0) {
          --beyond;
        } else if (!saved.empty()) {
          state = std::move(saved.back());
          saved.pop_back();
        }
      } else if (t == "gs" && prev.size() > 1 && prev.front() == '/') {
        if (auto gs = ext_g_states.get<Dict>(prev.substr(1))) apply(*gs, prev.substr(1), state);
      } else if (t == "cs") {
        state.fill_icc_cmyk = space(prev);
      } else if (t == "CS") {
        state.stroke_icc_cmyk = space(prev);
      } else if (t == "k") {
        state.fill_icc_cmyk = default_cmyk_icc;
      } else if (t == "K") {
        state.stroke_icc_cmyk = default_cmyk_icc;
      } else if (t == "g" || t == "rg") {
        state.fill_icc_cmyk = false;
      } else if (t == "G" || t == "RG") {
        state.stroke_icc_cmyk = false;
      } else if (t == "Tr") {
        state.render_mode =
            prev.size() == 1 && prev[0] >= '0' && prev[0] <= '7' ? prev[0] - '0' : 0;
      } else if (t == "f" || t == "F" || t == "f*") {
        fill();
      } else if (t == "S" || t == "s") {
        stroke();
      } else if (t == "B" || t == "B*" || t == "b" || t == "b*") {
        fill();
        stroke();
      } else if (t == "Tj" || t == "TJ" || t == "'" || t == "\"") {
        const int m = state.render_mode;
        if (m == 0 || m == 2 || m == 4 || m == 6) fill();
        if (m == 1 || m == 2 || m == 5 || m == 6) stroke();
      } else if (t == "Do" && depth == 0 && prev.size() > 1 && prev.front() == '/') {
        form(xobjects, prev.substr(1), state, found);
      }
      prev = t;
    });
    return found;
  }

 private:
  static void apply(const Dict& gs, std::string_view name, State& state) {
    auto op = gs.get<bool>("OP");
    if (op) state.op_stroke = state.op_fill = *op;  // OP sets both unless op is given
    if (auto f = gs.get<bool>("op")) state.op_fill = *f;
    if (auto m = gs.get<Number>("OPM")) state.opm1 = std::trunc(m->as_f64()) == 1.0;
    if (op || gs.contains_key("op") || gs.contains_key("OPM")) state.gs = std::string(name);
  }

  void form(const Dict& xobjects, std::string_view name, const State& state,
            std::optional<std::string>& found) {
    auto s = xobjects.get<Stream>(name);
    if (!s || !name_is(s->dict(), "Subtype", "Form")) return;
    DecodedBytes data = run_.decode(*s);
    if (!data || data->size() > kMaxFormBytes - form_bytes_) return;
    form_bytes_ += data->size();
    auto res = s->dict().get<Dict>("Resources");
    const Dict empty;
    auto sub = [&](std::string_view key) { return res ? res->get<Dict>(key) : std::nullopt; };
    auto cs = sub("ColorSpace"), gs = sub("ExtGState"), xo = sub("XObject");
    found = trace(*data, cs ? *cs : empty, gs ? *gs : empty, xo ? *xo : empty, state, 1);
  }

  RunContext& run_;
  size_t form_bytes_ = 0;
};

}  // namespace

std::optional<std::string> icc_cmyk_overprint_fault(RunContext& run, size_t page_index) {
  DecodedBytes content = run.page_content(page_index);
  if (!content) return std::nullopt;
  const auto& res = run.pdf().pages().get(page_index).resources();
  Tracer tracer(run);
  return tracer.trace(*content, res.color_spaces(), res.ext_g_states(), res.x_objects(), State{},
                      0);
}

}  // namespace pdf_compliance::check
