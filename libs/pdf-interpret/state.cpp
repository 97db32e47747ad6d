/*
 * Turns the current graphics and text state into what drawing needs, and updates that state from
 * graphics-state dictionaries. Text showing moves the text matrix one code or one adjustment at a
 * time, with the writing mode choosing the axis. For painting, get_paint copies one side's colour,
 * pattern and transfer function out of the state and resolves them to a single paint, so the state
 * itself stays unchanged. handle_gs goes the other way: it walks a dictionary's keys and writes
 * each recognised value into the current state, mostly keeping the old value when the new one is
 * malformed.
 */
#include "pdf-interpret/state.hpp"

#include <array>
#include <cmath>

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/font/font.hpp"
#include "pdf-interpret/soft_mask/soft_mask.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/number.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/page/resources.hpp"
#include "support/log.hpp"

namespace pdf_interpret::interpret::state {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Number;
using pdf_syntax::Object;

namespace {
constexpr const char* kState = "pdf_interpret::interpret::state";
}

bool TextState::is_vertical() const {
  if (!font || !font->font) return true;
  return font::is_vertical(*font->font);
}

// Only the two offset entries change, and the shift goes through the matrix's linear part first.
// With a matrix of [2 0 0 2 10 20], a tx of 5 moves m[4] from 10 to 20.
void TextState::translate(double tx, double ty) {
  auto& m = text_matrix.m;
  m[4] += tx * m[0] + ty * m[2];
  m[5] += tx * m[1] + ty * m[3];
}

void TextState::apply_code_advance(std::uint32_t code, std::size_t code_len) {
  // Word spacing applies only to code 32 read from a single byte; a two-byte code with value 32
  // gets none.
  const float w = (code_len == 1 && code == 32) ? word_spacing : 0.0f;
  float w0 = 0, w1 = 0;
  if (font && font->font) std::tie(w0, w1) = font::code_advance(*font->font, code);
  if (is_vertical()) {
    translate(0, (w1 / 1000.0f) * font_size + char_spacing + w);
  } else {
    // Horizontal scaling covers the spacing as well as the glyph width. Width 500, size 12,
    // character spacing 1, word spacing 2 and scaling 50 give (6 + 1 + 2) * 0.5 = 4.5.
    translate(((w0 / 1000.0f) * font_size + char_spacing + w) * horizontal_scaling / 100.0f, 0);
  }
}

// The sign is inverted, so a positive number moves back: 120 at size 10 and scaling 100 gives
// -1.2. Character and word spacing play no part here.
void TextState::apply_adjustment(float n) {
  if (is_vertical()) {
    translate(0, (-n / 1000.0f) * font_size);
  } else {
    translate((-n / 1000.0f) * font_size * (horizontal_scaling / 100.0f), 0);
  }
}

namespace {
PaintData side_data(const GraphicsState& g, bool stroke) {
  PaintData d{g.transfer_function, stroke ? g.stroke_pattern : g.fill_pattern,
              color::Color{stroke ? g.stroke_color : g.fill_color,
                           stroke ? g.stroke_color_space : g.fill_color_space,
                           stroke ? g.stroke_alpha : g.fill_alpha}};
  return d;
}
}  // namespace

PaintData State::stroke_data() const { return side_data(graphics_state, true); }
PaintData State::non_stroke_data() const { return side_data(graphics_state, false); }

namespace {
// Rounds to the nearest of 256 levels: 0.5 becomes 128/255. The negated comparison also catches
// NaN, which ends up as 0.
float quantize_alpha(float a) {
  float v = a * 255.0f + 0.5f;
  if (!(v >= 0.0f)) v = 0.0f;
  if (v > 255.0f) v = 255.0f;
  return std::floor(v) / 255.0f;
}

// The RGB conversion in get_paint drops the colour space, so a colorant that must leave no mark
// has to be recognised beforehand and expressed as zero alpha.
bool none_colorant(const color::ColorSpace& cs) {
  if (const auto* s = std::get_if<color::Separation>(&cs.type().v)) return s->is_none;
  if (const auto* d = std::get_if<color::DeviceN>(&cs.type().v)) return d->all_none;
  return false;
}
}  // namespace

types::Paint get_paint(const context::Context& ctx, bool is_stroke) {
  const auto& st = ctx.get();
  PaintData data = is_stroke ? st.stroke_data() : st.non_stroke_data();
  const color::ColorSpace& cs = data.color.color_space;
  if (cs.kind() == color::ColorSpaceKind::Pattern) {
    // Zero alpha makes this paint invisible. It stands in when the Pattern space is selected
    // without a pattern, or when the pattern's matrix is unusable.
    const types::Paint nothing{
        color::Color{color::Components{0.0f}, color::ColorSpace::device_gray(), 0.0f}};
    if (!data.pattern) return nothing;
    // data is a private copy, so moving out of it leaves the graphics state's own pattern intact
    // for the next paint.
    pattern::Pattern p = std::move(*data.pattern);
    if (data.transfer_function) {
      if (auto* s = p.as_shading()) s->transfer_function = data.transfer_function;
    }
    p.pre_concat_transform(ctx.root_transform());
    if (!p.matrix().is_finite()) return nothing;  // overflowed: devices never see it
    return {std::move(p)};
  }
  if (!data.transfer_function) return {std::move(data.color)};
  std::array<std::uint8_t, 3> rgb{};
  // If the conversion below fails, this opaque black is what goes through the transfer function.
  std::array<float, 4> rgba{0, 0, 0, 1};
  if (cs.convert_f32(data.color.components, rgb, false)) {
    rgba = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f,
            none_colorant(cs) ? 0.0f : quantize_alpha(data.color.alpha)};
  }
  rgba = data.transfer_function->apply(rgba);
  return {color::Color{color::Components{rgba[0], rgba[1], rgba[2]},
                       color::ColorSpace::device_rgb(), rgba[3]}};
}

LineCap convert_line_cap(std::int64_t n) {
  if (n == 1) return LineCap::Round;
  if (n == 2) return LineCap::Square;
  return LineCap::Butt;
}

LineJoin convert_line_join(std::int64_t n) {
  if (n == 1) return LineJoin::Round;
  if (n == 2) return LineJoin::Bevel;
  return LineJoin::Miter;
}

// Exactly kMaxDashLength numbers are accepted; one more discards everything read so far and
// returns the empty array. Negative values pass through unchanged.
support::SmallVec<float, 4> read_dash_array(const Array& array) {
  support::SmallVec<float, 4> out;
  auto it = array.iter<Number>();
  while (auto n = it.next()) {
    if (out.size() == kMaxDashLength) {
      TW_WARN(kState, "dash array longer than {} entries, stroking solid", kMaxDashLength);
      return {};
    }
    const float v = n->as_f32();
    out.push_back(v == 0.0f ? 0.01f : v);
  }
  return out;
}

std::optional<BlendMode> convert_blend_mode(std::string_view name) {
  // The position in this table is cast straight to BlendMode, so the order must match the enum's
  // values: "Screen" at index 2 becomes the mode with value 2.
  static constexpr std::array<std::string_view, 16> kNames = {
      "Normal",     "Multiply",   "Screen",    "Overlay",   "Darken",     "Lighten",
      "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference", "Exclusion",
      "Hue",        "Saturation", "Color",     "Luminosity"};
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<BlendMode>(i);
  return std::nullopt;
}

namespace {

constexpr const char* kUtil = "pdf_interpret::util";

void invalid(std::string_view key) {
  TW_WARN(kUtil, "invalid value in graphics state for {}", key);
}

// In an array the first recognised name wins, so [/Foo /Multiply] selects Multiply. Unlike most
// keys, an unusable value does not keep the previous mode but resets it to Normal.
void set_blend_mode(const Dict& dict, GraphicsState& g) {
  std::optional<BlendMode> mode;
  if (auto name = dict.get<Name>("BM")) {
    mode = convert_blend_mode(name->bytes_text());
  } else if (auto arr = dict.get<Array>("BM")) {
    auto it = arr->iter<Name>();
    while (!mode) {
      auto n = it.next();
      if (!n) break;
      mode = convert_blend_mode(n->bytes_text());
    }
  }
  if (!mode) TW_WARN(kState, "unknown blend mode, defaulting to Normal");
  g.blend_mode = mode.value_or(device::kBlendNormal);
}

void set_soft_mask(const Dict& dict, context::Context& ctx, const pdf_syntax::Resources& res) {
  if (auto name = dict.get<Name>("SMask")) {
    // A name other than None leaves the current mask in place, whereas a value that is neither a
    // name nor a dictionary clears it below.
    if (*name == "None") ctx.get_mut().graphics_state.soft_mask.reset();
    return;
  }
  types::SoftMaskRef mask;
  // The mask is built before the state is fetched for writing, so no reference into the state is
  // held while create_soft_mask works with the context.
  if (auto d = dict.get<Dict>("SMask")) mask = soft_mask::create_soft_mask(*d, ctx, res);
  ctx.get_mut().graphics_state.soft_mask = std::move(mask);
}

void set_transfer(const Dict& dict, context::Context& ctx, std::string_view key) {
  const auto& sink = ctx.settings().warning_sink;
  auto& g = ctx.get_mut().graphics_state;
  auto obj = dict.get<Object>(key);
  if (!obj) return invalid(key);
  // Whatever the name is, it removes the current transfer function.
  if (obj->as_name()) {
    g.transfer_function.reset();
    return;
  }
  if (const Array* arr = obj->as_array()) {
    // The four functions are collected here first, so a missing or unreadable element returns with
    // the old transfer function still whole. Elements past the fourth are ignored.
    std::array<std::optional<function::Function>, 4> fs;
    auto it = arr->iter<Object>();
    for (auto& f : fs) {
      auto el = it.next();
      if (!el) return invalid(key);
      f = function::Function::create_with_sink(*el, sink);
      if (!f) return invalid(key);
    }
    g.transfer_function =
        ActiveTransferFunction{ActiveTransferFunction::Four{{*fs[0], *fs[1], *fs[2], *fs[3]}}};
    return;
  }
  auto f = function::Function::create_with_sink(*obj, sink);
  if (!f) return invalid(key);
  g.transfer_function = ActiveTransferFunction{ActiveTransferFunction::Single{*f}};
}

void set_font(const Dict& dict, context::Context& ctx) {
  auto arr = dict.get<Array>("Font");
  if (!arr) return invalid("Font");
  auto it = arr->iter<Object>();
  auto first = it.next();
  auto second = it.next();
  const Dict* fd = first ? first->as_dict() : nullptr;
  const Number* size = second ? second->as_number() : nullptr;
  // Both the font dictionary and the size must be present before either is applied, so a bad entry
  // never pairs a new font with an old size.
  if (!fd || !size) return invalid("Font");
  auto font = ctx.resolve_font(*fd);
  auto& ts = ctx.get_mut().text_state;
  ts.font = std::move(font);
  ts.font_size = size->as_f32();
}

}  // namespace

// Keys are applied in the order the dictionary yields them, and unrecognised ones are skipped. A
// bad value warns and the loop carries on with the next key.
void handle_gs(const Dict& dict, context::Context& ctx, const pdf_syntax::Resources& resources) {
  for (const Name& key_ref : dict.keys()) {
    // k is only a view, so the name is held in a local copy for the whole iteration.
    const Name key = key_ref;
    const std::string_view k = key.bytes_text();
    // Fetched anew for each key, because the soft mask and font branches hand the whole context to
    // other code.
    auto& g = ctx.get_mut().graphics_state;
    auto number = [&]() -> std::optional<Number> {
      auto n = dict.get<Number>(k);
      if (!n) invalid(k);
      return n;
    };
    if (k == "LW") {
      if (auto n = number()) g.line_width = n->as_f32();
    } else if (k == "ML") {
      if (auto n = number()) g.miter_limit = n->as_f32();
    } else if (k == "LC") {
      if (auto n = number()) g.line_cap = convert_line_cap(n->as_i64());
    } else if (k == "LJ") {
      if (auto n = number()) g.line_join = convert_line_join(n->as_i64());
    } else if (k == "D") {
      auto arr = dict.get<Array>(k);
      auto it = arr ? std::optional(arr->iter<Object>()) : std::nullopt;
      auto first = it ? it->next() : std::nullopt;
      auto second = it ? it->next() : std::nullopt;
      const Array* dashes = first ? first->as_array() : nullptr;
      const Number* phase = second ? second->as_number() : nullptr;
      // The array and phase are checked together, so a malformed entry changes neither of them.
      if (!dashes || !phase) {
        invalid(k);
        continue;
      }
      g.dash_array = read_dash_array(*dashes);
      g.dash_phase = phase->as_f32();
    } else if (k == "CA") {
      if (auto n = number()) g.stroke_alpha = n->as_f32();
    } else if (k == "ca") {
      if (auto n = number()) g.fill_alpha = n->as_f32();
    } else if (k == "BM") {
      set_blend_mode(dict, g);
    } else if (k == "SMask") {
      set_soft_mask(dict, ctx, resources);
    } else if (k == "TR" || k == "TR2") {
      // TR2 takes precedence over TR whichever key comes up first. When both are present the same
      // TR2 value is applied twice, with the same result.
      set_transfer(dict, ctx, dict.contains_key("TR2") ? "TR2" : "TR");
    } else if (k == "Font") {
      set_font(dict, ctx);
    }
  }
}

}  // namespace pdf_interpret::interpret::state
