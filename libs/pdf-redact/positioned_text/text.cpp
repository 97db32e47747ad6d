// The page walk of the positioned-text decoder: text state, glyph boxes, and
// the forms and annotation appearances a page draws.
#include "pdf-redact/positioned_text/text.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "mardo/content.hpp"
#include "pdf-manip/glyph_layout.hpp"
#include "pdf-manip/text_string.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::positioned_text {

namespace {

using tarnwick_mardo::Content;
using tarnwick_mardo::Operation;
using tarnwick_mardo::Stream;
using Chars = std::vector<PositionedChar>;
using Status = std::expected<void, ExtractError>;
using pdf_manip::glyph_layout::Box;
using pdf_manip::glyph_layout::FontMetrics;
using pdf_manip::glyph_layout::GlyphState;
using pdf_manip::glyph_layout::PlacedGlyph;
using pdf_manip::glyph_layout::Quad;

// The part k of n of a quad, cut along its baseline.
Quad quad_part(const Quad& q, std::size_t k, std::size_t n) {
  // For k = 1 of n = 2 the part runs from a = 0.5 to b = 1, the right half. The division needs n
  // above zero, which holds because callers loop k from 0 up to n.
  const double a = static_cast<double>(k) / static_cast<double>(n);
  const double b = static_cast<double>(k + 1) / static_cast<double>(n);
  const auto lerp = [](double p, double r, double t) { return p + (r - p) * t; };
  // Bottom edge ll→lr, top edge ul→ur.
  return {lerp(q[0], q[2], a), lerp(q[1], q[3], a), lerp(q[0], q[2], b), lerp(q[1], q[3], b),
          lerp(q[6], q[4], b), lerp(q[7], q[5], b), lerp(q[6], q[4], a), lerp(q[7], q[5], a)};
}

// Corners go lower left, lower right, upper right, upper left. quad_part reads its bottom and top
// edges by this order, so a change here must be made there too.
Quad upright(const Box& b) { return {b[0], b[1], b[2], b[1], b[2], b[3], b[0], b[3]}; }

// How one string's glyphs are spaced, in page units along the baseline: an
// em, and the character spacing after each glyph.
struct Spacing {
  // Taken from an absolute value, so it stays at zero or above even for a negative font size.
  float size = 0;
  // Signed: negative character spacing or a negative font size, but not both, makes it less than
  // zero.
  float after = 0;
};

// Font size 12 at 50 percent horizontal scaling, under matrices that together double lengths,
// gives an em of 12 * 0.5 * 2 = 12.
Spacing spacing_of(const GlyphState& gs, bool vertical) {
  const Matrix trm = multiply_matrix(gs.text_matrix, gs.ctm);
  const double th = gs.horizontal_scaling / 100;
  // The length of the text-space x unit after both matrices. A quarter turn has trm[0] = 0 and
  // trm[1] = 1 and still measures 1, so rotated text keeps its size.
  const double scale = std::hypot(trm[0], trm[1]);
  const double em = std::abs(gs.font_size * th) * scale;
  // Vertical text moves down its column; the word breaks there do not
  // measure the spacing.
  const double after =
      vertical ? 0 : gs.char_spacing * std::abs(th) * scale * (gs.font_size < 0 ? -1 : 1);
  // Converting a double outside the range of float is undefined, so NaN, infinities and anything
  // from 1e30 up become 0 instead.
  const auto narrow = [](double v) {
    return std::isfinite(v) && std::abs(v) < 1e30 ? static_cast<float>(v) : 0.0F;
  };
  return {narrow(em), narrow(after)};
}

// One character in `quad`; a ligature's characters split it along the baseline.
void push_glyph_box(std::vector<PositionedChar>& out, std::uint32_t page, char32_t ch, bool marked,
                    const Quad& quad, const std::array<double, 2>& origin, Spacing spacing,
                    bool same_glyph = false) {
  // The placeholder stands for "ct" only when the decoder marked it. The same code point without
  // the mark is decomposed like any other character.
  std::optional<std::u32string> parts;
  if (marked && ch == kCtPlaceholder) {
    parts = U"ct";
  } else {
    parts = decompose_glyph_to_string(ch);
  }
  // Each piece takes the origin of the whole glyph, even though its quad is only a slice. Code
  // that compares origins therefore sees one glyph, not several.
  const auto push = [&](char32_t c, const Quad& q, float after, bool same) {
    PositionedChar p{q, origin[0], origin[1], page, c};
    p.size = spacing.size;
    p.spacing = after;
    p.same_glyph = same;
    out.push_back(p);
  };
  // Nothing to split, so the caller's same_glyph passes through unchanged: the character may
  // itself be a later one of a code that decoded to several.
  if (!parts || parts->empty()) {
    push(ch, quad, spacing.after, same_glyph);
    return;
  }
  // A glyph that decomposes into three characters over a 30 unit baseline gives three quads 10
  // wide. Only the last carries the character spacing, since no gap lies inside the glyph, and
  // those after the first are flagged as the same glyph.
  for (std::size_t k = 0; k < parts->size(); ++k)
    push((*parts)[k], quad_part(quad, k, parts->size()),
         k + 1 == parts->size() ? spacing.after : 0.0F, same_glyph || k > 0);
}

std::string reference_text(const ObjectId& id) {
  return fmt::format("{} {} R", id.number, id.generation);
}

// The model refuses inline images it cannot size (filtered data, named
// colour spaces); such content is decoded again with its inline images cut out.
// The bytes are a page's joined content or a form: all a reader draws of
// them, so operands at their end go as the reader drops them.
std::expected<std::vector<Operation>, tarnwick_mardo::Error> decode_content(
    std::span<const std::uint8_t> bytes) {
  // Both attempts use the same setting, so cutting the images out is the one difference between
  // them.
  constexpr auto kTrailing = tarnwick_mardo::TrailingOperands::Drop;
  auto content = Content::decode(bytes, kTrailing);
  if (!content) {
    const auto stripped = pdf_manip::content_editor::strip_inline_images(bytes);
    // With no image to cut, a second attempt would read the same bytes, so the first error is the
    // one reported. If images were cut and decoding still fails, the later error is.
    if (stripped.removed.empty()) return std::unexpected(std::move(content.error()));
    content = Content::decode(stripped.content, kTrailing);
    if (!content) return std::unexpected(std::move(content.error()));
  }
  return std::move(content->operations);
}

// The operators the walk reads; everything else is passed over.
enum class Op : std::uint8_t {
  Other,
  BT,
  Tf,
  Tc,
  Tw,
  Tz,
  TL,
  Ts,
  Td,
  TD,
  TStar,
  Tm,
  cm,
  q,
  Q,
  Tj,
  Quote,
  DoubleQuote,
  TJ,
  Do,
  BDC,
  BMC,
  EMC
};

// Sorting by length first settles the many one-letter path and painting operators with a single
// switch. Case matters: Td and TD, or Tj and TJ, are different operators.
Op classify(std::string_view o) {
  if (o.size() == 1) {
    switch (o[0]) {
      case 'q':
        return Op::q;
      case 'Q':
        return Op::Q;
      case '\'':
        return Op::Quote;
      case '"':
        return Op::DoubleQuote;
      default:
        return Op::Other;
    }
  }
  if (o == "BDC") return Op::BDC;
  if (o == "BMC") return Op::BMC;
  if (o == "EMC") return Op::EMC;
  // From here on the operator has exactly two characters, which the reads of o[0] and o[1] below
  // depend on.
  if (o.size() != 2) return Op::Other;
  if (o == "BT") return Op::BT;
  if (o == "cm") return Op::cm;
  if (o == "Do") return Op::Do;
  if (o[0] != 'T') return Op::Other;
  switch (o[1]) {
    case 'f':
      return Op::Tf;
    case 'c':
      return Op::Tc;
    case 'w':
      return Op::Tw;
    case 'z':
      return Op::Tz;
    case 'L':
      return Op::TL;
    case 's':
      return Op::Ts;
    case 'd':
      return Op::Td;
    case 'D':
      return Op::TD;
    case '*':
      return Op::TStar;
    case 'm':
      return Op::Tm;
    case 'j':
      return Op::Tj;
    case 'J':
      return Op::TJ;
    default:
      return Op::Other;
  }
}

// One resource dictionary of a chain of scopes (a form's, the page's, its
// ancestors'), the one names not found here are looked up in next.
struct Scope {
  // May be null, and lookups then pass on to the parent.
  const Dictionary* resources = nullptr;
  // Not owned. The scopes live on the stack of run_stream or in the vector of
  // extract_positioned_chars, and must stay in place while a walk uses them.
  const Scope* parent = nullptr;
};

// Walks one page. walk reads the operators, hands strings to show and forms to draw_form, which
// comes back to walk through run_stream one level deeper. The character limit, operation count,
// caches and marked-content stack are shared by the page's content, its forms and its annotations,
// so one Walker must serve the whole page.
class Walker {
 public:
  // Keeps references and pointers to its arguments, so the document, the output and the decoded
  // streams have to outlive it.
  Walker(const Document& document, std::uint32_t page, Chars& out,
         std::vector<std::string>* actual_texts, const DecodedStreams* decoded = nullptr)
      : doc_(document), page_(page), out_(out), decoded_(decoded), actual_texts_(actual_texts) {}

  // `st` is changed in place and holds the state after the last operation on return. `depth` is 0
  // for page content and grows by one with each form.
  Status walk(const std::vector<Operation>& ops, const Scope* scope, TextState& st, int depth);
  // The normal appearance of one annotation, placed on its rectangle.
  Status draw_annotation(const Object& annotation, const Scope* page_scope);
  // Operations of a form or appearance stream, decoded once per page.
  // `name` describes the stream in an error.
  template <class Name>
  std::expected<const std::vector<Operation>*, ExtractError> operations_of(const Stream& stream,
                                                                           const Name& name);

 private:
  const FontMap& fonts_for(const Dictionary* resources) {
    // A font cache given by the caller is filled here as well as read, so later pages can reuse
    // its fonts. Keys are dictionary addresses, so the dictionaries must not move or be freed
    // while the cache is in use. References into the map survive later insertions.
    auto& maps = decoded_ && decoded_->fonts ? *decoded_->fonts : font_maps_;
    auto it = maps.find(resources);
    if (it == maps.end())
      it = maps.emplace(resources, build_font_map_from_resources(doc_, resources)).first;
    return it->second;
  }
  // The font a scope names `name`, and the resource dictionary holding it.
  std::pair<const FontDecodeInfo*, const Dictionary*> font_of(const Scope* scope,
                                                              const std::string& name) {
    // The innermost scope that has the name wins: if a form and its page both define /F1, text in
    // the form uses the form's. The dictionary goes back with the font so that metrics_for reads
    // the metrics of that same font.
    for (; scope; scope = scope->parent) {
      if (!scope->resources) continue;
      const FontMap& fonts = fonts_for(scope->resources);
      if (const auto it = fonts.find(name); it != fonts.end())
        return {&it->second, scope->resources};
    }
    // A font that is nowhere to be found is not an error: show still runs, with a null font and
    // null metrics.
    return {nullptr, nullptr};
  }
  Status show(TextState& st, const FontDecodeInfo* font, const FontMetrics* metrics,
              std::span<const Object> operands);
  const FontMetrics* metrics_for(const Dictionary* resources, const std::string& name);
  Status draw_form(const Object& name, const Scope* scope, const TextState& st, int depth);
  template <class Name>
  Status run_stream(const Stream& stream, const Name& name, const Scope* scope, TextState& st,
                    int depth);

  const Document& doc_;
  std::uint32_t page_;
  Chars& out_;
  const DecodedStreams* decoded_;
  std::unordered_map<const Dictionary*, FontMap> font_maps_;
  // Holds an empty value for fonts that gave no metrics, so that they too are looked up only once.
  std::map<std::pair<const Dictionary*, std::string>, std::optional<FontMetrics>> metrics_;
  // walk holds pointers to these lists while nested forms add more. An unordered_map keeps its
  // elements in place when it grows, so those pointers stay good; a container that moves its
  // elements would break them.
  std::unordered_map<const Stream*, std::vector<Operation>> forms_;
  std::vector<const Stream*> chain_;  // forms being drawn, outermost first
  // Runs on across forms and annotations. A form drawn ten times counts its operations ten times
  // although it is decoded once, which bounds the work that nested forms can multiply.
  std::size_t operations_ = 0;
  // Null when the caller wants no replacement texts; /ActualText is then passed over.
  std::vector<std::string>* actual_texts_;
  // Open marked-content sequences: each the actual_text its glyphs take.
  std::vector<std::uint32_t> marked_;
  // One glyph's characters, its capacity kept from glyph to glyph.
  DecodedPdfString scratch_;
};

// Finds the entry `name` of the /Font dictionary in `resources` and reads its metrics on the first
// request, then answers from the cache. Null when the resources, the entry or the metrics are
// missing.
const FontMetrics* Walker::metrics_for(const Dictionary* resources, const std::string& name) {
  const auto key = std::make_pair(resources, name);
  auto it = metrics_.find(key);
  if (it == metrics_.end()) {
    std::optional<FontMetrics> m;
    if (const Dictionary* fonts = resources ? resolve_dict(doc_, *resources, "Font") : nullptr)
      for (const auto& [k, v] : *fonts) {
        if (k != name) continue;
        const Object* font = resolve_object(doc_, &v);
        if (font && font->dict())
          m = pdf_manip::glyph_layout::read_font_metrics(doc_, *font->dict());
      }
    it = metrics_.emplace(key, std::move(m)).first;
  }
  return it->second ? &*it->second : nullptr;
}

// Appends the characters of the first string among the operands to the output, and moves the text
// matrix past the string so that the next one starts where it ended. Without a string nothing is
// added and nothing moves.
Status Walker::show(TextState& st, const FontDecodeInfo* font, const FontMetrics* metrics,
                    std::span<const Object> operands) {
  const Object* shown = nullptr;
  for (const Object& o : operands)
    if (o.str()) {
      shown = &o;
      break;
    }
  if (!shown) return {};
  // Where this string's characters begin, so that the marked-content number below goes to them and
  // not to earlier text.
  const std::size_t first_char = out_.size();
  const std::string& raw = shown->str()->bytes;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(raw.data()),
                                            raw.size());
  // Filled by position, so the values must follow the order of GlyphState's fields. It is a
  // working copy that the layout moves along; only its text matrix is written back.
  GlyphState gs{st.font_size, st.char_spacing, st.word_spacing, st.horizontal_scaling,
                st.rise,      st.text_matrix,  st.ctm};
  // How many more characters may be decoded, up to one past the limit, so that the check at the
  // end can tell a full page from an overfull one. At the limit it gives 1, one past it gives 0,
  // and the min keeps the unsigned subtraction from wrapping.
  const auto room = [&] { return kMaxPageChars + 1 - std::min(kMaxPageChars + 1, out_.size()); };
  // FE FF is the UTF-16 big-endian byte order mark. In a composite font those two bytes can be a
  // character code, so such strings go glyph by glyph instead.
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF &&
      !(metrics && metrics->composite)) {
    // Text written as UTF-16 decodes as a whole: its characters share the
    // string's box.
    const DecodedPdfString decoded = decode_pdf_string_with_font_marked(bytes, font, room());
    // Starts inside out, so that the first glyph's box replaces it whole and later ones widen it.
    Box whole{INFINITY, INFINITY, -INFINITY, -INFINITY};
    std::optional<std::array<double, 2>> origin;
    pdf_manip::glyph_layout::layout_string(bytes, metrics, gs, [&](const PlacedGlyph& g) {
      if (!origin) origin = g.origin;
      whole = {std::min(whole[0], g.box[0]), std::min(whole[1], g.box[1]),
               std::max(whole[2], g.box[2]), std::max(whole[3], g.box[3])};
    });
    const std::size_t n = decoded.text.size();
    // The characters cannot be matched to single glyphs here, so they carry the em size but no
    // spacing after them.
    const Spacing shared{spacing_of(gs, false).size, 0};
    // Four characters over a box 40 wide get 10 each, whatever their real widths. All take the
    // first glyph's origin, and none is flagged as sharing a glyph.
    for (std::size_t i = 0; i < n; ++i)
      push_glyph_box(out_, page_, decoded.text[i], decoded.marked[i],
                     quad_part(upright(whole), i, n), origin.value_or(std::array<double, 2>{}),
                     shared);
  } else {
    // Measured once for the string: the layout only shifts the text matrix, and the scale does not
    // depend on its offset.
    const Spacing spacing = spacing_of(gs, metrics && metrics->vertical);
    pdf_manip::glyph_layout::layout_string(bytes, metrics, gs, [&](const PlacedGlyph& g) {
      // Past the limit the remaining glyphs are still laid out but add nothing; the error is
      // returned after the string.
      if (out_.size() > kMaxPageChars) return;
      DecodedPdfString& decoded = scratch_;
      // Decodes only the bytes of this glyph's own code, which ties each character to the glyph
      // that drew it.
      decode_pdf_string_with_font_marked(bytes.subspan(g.start, g.end - g.start), font, room(),
                                         decoded);
      if (decoded.text.empty()) return;
      // The characters of one code (a ligature's) share its box.
      const std::size_t n = decoded.text.size();
      // With two characters from one code, the first gets no spacing and the second gets the
      // string's spacing and the same-glyph flag.
      for (std::size_t i = 0; i < n; ++i)
        push_glyph_box(out_, page_, decoded.text[i], decoded.marked[i], quad_part(g.quad, i, n),
                       g.origin, i + 1 == n ? spacing : Spacing{spacing.size, 0}, i > 0);
    });
  }
  // Written back even when the string added no characters, since its glyphs still take up room on
  // the line.
  st.text_matrix = gs.text_matrix;
  // Zero means no replacement text. Other values are positions counted from 1, so number 1 is the
  // first entry of the caller's list.
  if (!marked_.empty() && marked_.back() != 0)
    for (std::size_t i = first_char; i < out_.size(); ++i) out_[i].actual_text = marked_.back();
  if (out_.size() > kMaxPageChars)
    return std::unexpected(ExtractError{ExtractError::Limit{
        fmt::format("page {}: more than {} characters", page_, kMaxPageChars)}});
  return {};
}

// Looks in this walker's own lists, then in those the caller decoded beforehand, and decodes the
// stream only if both lack it. `name` is a callable, so the description is built only when an
// error needs it.
template <class Name>
std::expected<const std::vector<Operation>*, ExtractError> Walker::operations_of(
    const Stream& stream, const Name& name) {
  if (auto it = forms_.find(&stream); it != forms_.end()) return &it->second;
  if (decoded_)
    if (const auto it = decoded_->streams.find(&stream); it != decoded_->streams.end())
      return it->second;
  const tarnwick_mardo::Bytes bytes = stream.decoded_or_stored();
  auto ops = decode_content(bytes);
  if (!ops)
    return std::unexpected(ExtractError{
        ExtractError::Content{fmt::format("page {}: {}: content does not decode ({})", page_,
                                          name(), tarnwick_mardo::to_string(ops.error()))}});
  return &forms_.emplace(&stream, std::move(*ops)).first->second;
}

template <class Name>
Status Walker::run_stream(const Stream& stream, const Name& name, const Scope* scope, TextState& st,
                          int depth) {
  auto ops = operations_of(stream, name);
  // Returning here leaves chain_ untouched, since the stream is pushed only once its operations
  // are at hand.
  if (!ops) return std::unexpected(std::move(ops.error()));
  // The stream's own resources first, then those it is drawn under.
  const Scope own{resolve_dict(doc_, stream.dict, "Resources"), scope};
  // On the chain for exactly as long as it is walked, which is how draw_form notices a form that
  // draws itself. The result is kept in `r` so that the pop also happens after an error.
  chain_.push_back(&stream);
  // `own` lives on this stack frame, so the scope is good only until this call returns.
  Status r = walk(**ops, own.resources ? &own : scope, st, depth);
  chain_.pop_back();
  return r;
}

// An operand that is no name, nesting past the limit, an unknown name and an XObject that is not a
// form all draw nothing and count as success.
Status Walker::draw_form(const Object& name, const Scope* scope, const TextState& st, int depth) {
  if (!name.name() || depth >= kMaxFormDepth) return {};
  // The nearest scope whose /XObject holds the name as a stream.
  const Object* value = nullptr;
  const Stream* form = nullptr;
  // An entry that is not a stream does not end the search; the next scope out is tried.
  for (const Scope* at = scope; at && !form; at = at->parent) {
    const Object* target = at->resources
                               ? resource_value(doc_, *at->resources, "XObject", name.name()->bytes)
                               : nullptr;
    if (!target) continue;
    // The entry as written, before its reference is followed, so that an error can name the object
    // number.
    value = resolve_dict(doc_, *at->resources, "XObject")->find(name.name()->bytes);
    form = target->stream();
  }
  if (!form) return {};
  // Images are XObjects too, but hold no operators to walk.
  const Object* subtype = form->dict.find("Subtype");
  if (!subtype || !subtype->name() || subtype->name()->bytes != "Form") return {};
  // A form already being drawn, directly or through another form, is skipped, which ends cycles.
  // Drawing the same form twice in a row is fine, as it has left the chain by then.
  if (std::find(chain_.begin(), chain_.end(), form) != chain_.end()) return {};
  // Do runs the form inside q … Q: nothing of its state leaks out.
  TextState inner = st;
  // Without an empty stack, an extra Q inside the form would restore a state the page had saved.
  // The count of unsaved levels is cleared for the same reason.
  inner.saved.clear();
  inner.unsaved = 0;
  // The form's own matrix applies first, then the matrix in force where it is drawn.
  inner.ctm = multiply_matrix(form_matrix(doc_, form->dict), st.ctm);
  const auto label = [&] {
    return value->reference() ? "form XObject " + reference_text(*value->reference())
                              : "form XObject /" + support::utf8_lossy(name.name()->bytes);
  };
  return run_stream(*form, label, scope, inner, depth + 1);
}

// Draws one annotation from a fresh text state, as nothing of the page's font or matrices carries
// over. One that is no dictionary, has no appearance to show or has no usable /Rect adds nothing
// and is not an error.
Status Walker::draw_annotation(const Object& annotation, const Scope* page_scope) {
  const Object* target = resolve_object(doc_, &annotation);
  const Dictionary* annot = target ? target->dict() : nullptr;
  if (!annot) return {};
  const Stream* appearance = shown_appearance(doc_, *annot);
  const auto rect = rectangle(doc_, annot->find("Rect"));
  if (!appearance || !rect) return {};
  TextState st;
  st.ctm = appearance_matrix(doc_, *annot, appearance->dict);
  const auto label = [&] {
    return annotation.reference()
               ? "appearance of annotation " + reference_text(*annotation.reference())
               : std::string("appearance of an annotation");
  };
  // Starts at depth 1 because the appearance is itself a form. Names its own resources lack are
  // looked up in the page's.
  return run_stream(*appearance, label, page_scope, st, 1);
}

// Goes through the operations once, updating `st` and passing strings and forms on. Operands of
// the wrong type mostly leave the state as it was. The first error ends the walk, with the
// characters found so far still in the output.
Status Walker::walk(const std::vector<Operation>& ops, const Scope* scope, TextState& st,
                    int depth) {
  // The font shown with is looked up on the first show after each Tf, not on every show.
  bool font_read = false;
  const FontDecodeInfo* current_font = nullptr;
  const FontMetrics* current_metrics = nullptr;
  // A failed lookup is remembered too, as null, until the next Tf with a name or the next
  // restoring Q clears the flag.
  const auto read_font = [&] {
    if (font_read) return;
    const auto [found, holder] = font_of(scope, st.font_name);
    current_font = found;
    // Metrics come from the dictionary that held the font, because the same name may stand for
    // another font in another scope.
    current_metrics = holder ? metrics_for(holder, st.font_name) : nullptr;
    font_read = true;
  };
  const auto font = [&] {
    read_font();
    return current_font;
  };
  const auto metrics = [&] {
    read_font();
    return current_metrics;
  };
  const auto next_line = [&] {
    // Moves down from the start of the line, not from where the last string ended: with leading 14
    // and no scaling, a line at y = 700 is followed by one at 686.
    st.line_matrix = multiply_matrix(translation(0, -st.leading), st.line_matrix);
    st.text_matrix = st.line_matrix;
  };

  for (const Operation& op : ops) {
    // Counted before the operator is looked at, so drawing operators use up the limit as well.
    if (++operations_ > kMaxPageOperations)
      return std::unexpected(ExtractError{ExtractError::Limit{
          fmt::format("page {}: more than {} operations walked", page_, kMaxPageOperations)}});
    const Op kind = classify(op.op);
    // Most operations of drawings are passed over without touching their operands.
    if (kind == Op::Other) continue;
    const auto& args = op.operands;
    // g++ 12 misreads an optional here as maybe uninitialised: a flag and a value.
    const bool has_first = !args.empty() && args[0].number();
    const double first = has_first ? *args[0].number() : 0;
    // Starts as success; only operators that show text or draw a form set it, and it is checked
    // once after the switch.
    Status r;
    switch (kind) {
      case Op::Other:
        break;
      case Op::BT:
        // Only the two matrices are reset. Font, spacing and leading last from one text object to
        // the next.
        st.text_matrix = st.line_matrix = kIdentity;
        break;
      case Op::Tf:
        if (args.size() >= 2) {
          if (const auto* n = args[0].name()) {
            st.font_name = n->bytes;
            // Drops the remembered font, so the next string looks up the new name.
            font_read = false;
          }
          if (auto size = args[1].number()) st.font_size = *size;
        }
        break;
      case Op::Tc:
        if (has_first) st.char_spacing = first;
        break;
      case Op::Tw:
        if (has_first) st.word_spacing = first;
        break;
      case Op::Tz:
        if (has_first) st.horizontal_scaling = first;
        break;
      case Op::TL:
        if (has_first) st.leading = first;
        break;
      case Op::Ts:
        if (has_first) st.rise = first;
        break;
      case Op::TD:
        // `0 -14 TD` sets the leading to 14 and then moves down 14 like Td, so a following T*
        // moves by the same step.
        if (args.size() >= 2) st.leading = -args[1].number().value_or(0);
        [[fallthrough]];
      case Op::Td:
        if (args.size() >= 2) {
          const double tx = args[0].number().value_or(0);
          const double ty = args[1].number().value_or(0);
          // Offsets start from the line matrix, so the text already shown on the line does not
          // affect where the next line begins.
          st.line_matrix = multiply_matrix(translation(tx, ty), st.line_matrix);
          st.text_matrix = st.line_matrix;
        }
        break;
      case Op::TStar:
        next_line();
        break;
      case Op::Tm:
        // Replaces both matrices outright, where Td adds to them. An unreadable matrix leaves them
        // as they were.
        if (auto m = extract_matrix(args)) st.line_matrix = st.text_matrix = *m;
        break;
      case Op::cm:
        // The new matrix goes on the left, so it applies before those already in force.
        if (auto m = extract_matrix(args)) st.ctm = multiply_matrix(*m, st.ctm);
        break;
      case Op::q:
        // Past the limit, levels are only counted. With two such levels open, the next two Q lower
        // the count and the third restores a saved state, so every Q still meets its own q.
        if (st.saved.size() >= kMaxSavedStates) {
          ++st.unsaved;
        } else {
          // The saved states are set aside, so that a copy never copies them.
          std::vector<TextState> stack = std::move(st.saved);
          // Each saved copy thus has an empty stack of its own, and the whole stack hangs on the
          // current state alone.
          st.saved.clear();
          TextState copy = st;
          st.saved = std::move(stack);
          st.saved.push_back(std::move(copy));
        }
        break;
      case Op::Q:
        if (st.unsaved > 0) {
          --st.unsaved;
        } else if (!st.saved.empty()) {
          TextState back = std::move(st.saved.back());
          st.saved.pop_back();
          // The saved copy has no stack, so the remaining levels are handed over before it becomes
          // the current state.
          back.saved = std::move(st.saved);
          // The text and line matrices are not part of the PDF graphics state that q and Q save,
          // so their present values are carried across the restore.
          back.text_matrix = st.text_matrix;
          back.line_matrix = st.line_matrix;
          st = std::move(back);
          // The restored state may name a different font from the one last looked up.
          font_read = false;
        }
        break;
      case Op::Tj:
        if (const auto shown = pdf_manip::glyph_layout::shown_operand(op))
          r = show(st, font(), metrics(), std::span(&args[*shown], 1));
        break;
      case Op::Quote:
        if (const auto shown = pdf_manip::glyph_layout::shown_operand(op)) {
          // The move to the next line comes before the string is shown, and happens only if there
          // is a string to show.
          next_line();
          r = show(st, font(), metrics(), std::span(&args[*shown], 1));
        }
        break;
      case Op::DoubleQuote:
        if (const auto shown = pdf_manip::glyph_layout::shown_operand(op)) {
          // Word spacing and character spacing are the two operands before the string, and stay in
          // force for later strings. The reads count on shown_operand giving an index only where
          // two numbers stand there.
          st.word_spacing = *args[*shown - 2].number();
          st.char_spacing = *args[*shown - 1].number();
          next_line();
          r = show(st, font(), metrics(), std::span(&args[*shown], 1));
        }
        break;
      case Op::TJ:
        if (const auto shown = pdf_manip::glyph_layout::shown_operand(op)) {
          // One lookup serves the whole array, since no Tf can come between its elements.
          const FontDecodeInfo* f = font();
          const FontMetrics* m = metrics();
          for (const Object& element : *args[*shown].array()) {
            if (auto n = element.number()) {
              GlyphState gs;
              gs.font_size = st.font_size;
              gs.horizontal_scaling = st.horizontal_scaling;
              gs.text_matrix = st.text_matrix;
              pdf_manip::glyph_layout::move_by_number(*n, m, gs);
              st.text_matrix = gs.text_matrix;
            } else if (element.str()) {
              r = show(st, f, m, std::span(&element, 1));
              // Leaves only the loop over the array; the error is returned by the check after the
              // switch.
              if (!r) break;
            }
          }
        }
        break;
      case Op::Do:
        if (!args.empty()) r = draw_form(args[0], scope, st, depth);
        break;
      case Op::BDC:
      case Op::BMC: {
        // A sequence without text of its own keeps the one around it.
        std::uint32_t span = marked_.empty() ? 0 : marked_.back();
        const Object* text =
            args.size() >= 2 && args[1].dict() ? args[1].dict()->find("ActualText") : nullptr;
        if (actual_texts_ && text && text->str()) {
          actual_texts_->push_back(pdf_manip::text_string::text_string_to_utf8(text->str()->bytes));
          // Taken after the push, so the first text gets number 1 and 0 stays free to mean none.
          span = static_cast<std::uint32_t>(actual_texts_->size());
        }
        // Pushed for sequences without a text as well, so that each EMC removes the entry of its
        // own opening. A plain BMC inside a sequence numbered 1 pushes 1 again, and its EMC
        // returns to the outer 1.
        marked_.push_back(span);
        break;
      }
      case Op::EMC:
        // An EMC with nothing open is ignored.
        if (!marked_.empty()) marked_.pop_back();
        break;
    }
    if (!r) return r;
  }
  return {};
}

}  // namespace

// Puts the corners in order whichever two opposite ones the file gives: [100 700 50 650] becomes
// 50, 650, 100, 700. None when there are fewer than four entries or one of the first four is not a
// number; further entries are ignored.
std::optional<std::array<double, 4>> rectangle(const Document& document, const Object* value) {
  value = resolve_object(document, value);
  if (!value || !value->array() || value->array()->size() < 4) return std::nullopt;
  std::array<double, 4> r{};
  for (int i = 0; i < 4; ++i) {
    auto n = (*value->array())[i].number();
    if (!n) return std::nullopt;
    r[i] = *n;
  }
  return std::array<double, 4>{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]),
                               std::max(r[1], r[3])};
}

// A missing or malformed /Matrix counts as the identity, so callers need no case for it.
Matrix form_matrix(const Document& document, const Dictionary& dict) {
  const Object* value = resolve_object(document, dict.find("Matrix"));
  if (!value || !value->array()) return kIdentity;
  return extract_matrix(*value->array()).value_or(kIdentity);
}

// Maps the appearance's /BBox, after its own /Matrix, onto the annotation's /Rect. With an
// identity matrix, a box of 0 0 50 50 and a rectangle of 100 100 200 150, the scales are 2 and 1
// and the offset is 100, 100, so the corner 50, 50 lands on 200, 150.
Matrix appearance_matrix(const Document& document, const Dictionary& annotation,
                         const Dictionary& appearance) {
  const Matrix m = form_matrix(document, appearance);
  const auto rect = rectangle(document, annotation.find("Rect"));
  if (!rect) return m;
  // Used as it stands when there is no usable /BBox: the appearance is shifted to the rectangle's
  // lower left corner without scaling.
  Matrix fit = translation((*rect)[0], (*rect)[1]);
  if (const auto bbox = rectangle(document, appearance.find("BBox"))) {
    const auto box = pdf_manip::glyph_layout::transformed_box(*bbox, m);
    const double w = box[2] - box[0], h = box[3] - box[1];
    // A box without width or height keeps a scale of 1 in that direction, which avoids dividing by
    // zero.
    const double sx = w > 0 ? ((*rect)[2] - (*rect)[0]) / w : 1;
    const double sy = h > 0 ? ((*rect)[3] - (*rect)[1]) / h : 1;
    // Subtracting the scaled box corner makes a box that does not start at 0, 0 land on the
    // rectangle's corner all the same.
    fit = Matrix{sx, 0, 0, sy, (*rect)[0] - box[0] * sx, (*rect)[1] - box[1] * sy};
  }
  // The fit was measured on the box after `m`, so `m` has to apply first.
  return multiply_matrix(m, fit);
}

// Follows a reference and gives the number if it fits 32 unsigned bits: 2.9 gives 2, -0.5 gives 0,
// and -1 or a value that is no number gives none.
std::optional<std::uint32_t> unsigned_number(const Document& document, const Object* value) {
  value = resolve_object(document, value);
  std::int64_t v = 0;
  if (const std::int64_t* i = value ? value->integer() : nullptr) {
    v = *i;
  } else if (const auto n = value ? value->number() : std::nullopt) {
    // A real cut toward zero, saturating.
    const double t = std::trunc(*n);
    // A cast from a double outside the target's range is undefined, and 2^63 is the first value
    // too large for int64. The two extremes put in its place are both refused by the range check
    // below.
    v = std::isnan(t)  ? 0
        : t >= 0x1p63  ? std::numeric_limits<std::int64_t>::max()
        : t <= -0x1p63 ? std::numeric_limits<std::int64_t>::min()
                       : static_cast<std::int64_t>(t);
  } else {
    return std::nullopt;
  }
  if (v < 0 || v > 0xFFFFFFFF) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// Gives the stream of the normal appearance, or null when the annotation is hidden or has none to
// show.
const Stream* shown_appearance(const Document& document, const Dictionary& annotation) {
  // Hidden, read as the interpreter reads /F: a value out of range (/F -1)
  // is no flags at all, and the annotation is drawn.
  if (const auto flags = unsigned_number(document, annotation.find("F")); flags && (*flags & 2))
    return nullptr;
  const Dictionary* ap = resolve_dict(document, annotation, "AP");
  if (!ap) return nullptr;
  const Object* normal = resolve_object(document, ap->find("N"));
  if (normal && normal->dict()) {
    // Where /N is a dictionary of states, /AS picks one: a check box with /AS /Yes uses the entry
    // Yes. Without a name in /AS, or with one the dictionary lacks, nothing is shown.
    const Object* state = annotation.find("AS");
    normal = state && state->name()
                 ? resolve_object(document, normal->dict()->find(state->name()->bytes))
                 : nullptr;
  }
  return normal ? normal->stream() : nullptr;
}

Matrix translation(double tx, double ty) { return Matrix{1, 0, 0, 1, tx, ty}; }

std::expected<std::vector<PositionedChar>, ExtractError> extract_positioned_chars(
    const Document& document, std::uint32_t page_number, std::vector<std::string>* actual_texts) {
  // With nothing decoded beforehand, the page list, the content and the forms are all read from
  // the document during this call.
  return extract_positioned_chars(document, page_number, DecodedStreams{}, actual_texts);
}

std::expected<std::vector<PositionedChar>, ExtractError> extract_positioned_chars(
    const Document& document, std::uint32_t page_number, const DecodedStreams& decoded,
    std::vector<std::string>* actual_texts) {
  std::vector<PositionedChar> out;
  if (auto r = extract_positioned_chars(document, page_number, decoded, out, actual_texts); !r)
    return std::unexpected(std::move(r.error()));
  return out;
}

// Fills the caller's vector, which lets its memory serve many pages; it is empty after any error.
// `actual_texts` is added to and never cleared here, and the numbers in the characters count from
// the start of the whole list, so earlier entries do not upset them.
std::expected<void, ExtractError> extract_positioned_chars(const Document& document,
                                                           std::uint32_t page_number,
                                                           const DecodedStreams& decoded,
                                                           std::vector<PositionedChar>& out,
                                                           std::vector<std::string>* actual_texts) {
  out.clear();
  std::map<std::uint32_t, ObjectId> own_pages;
  // Listing the pages is skipped when the caller has already done it, which matters when many
  // pages are read in turn.
  if (!decoded.pages) own_pages = document.get_pages();
  const auto& pages = decoded.pages ? *decoded.pages : own_pages;
  const auto count = static_cast<std::uint32_t>(pages.size());
  const auto it = pages.find(page_number);
  // Pages count from 1. For page 0 the unsigned subtraction wraps to the largest value, which is
  // at or above the count, so it is refused as well.
  if (page_number - 1 >= count || it == pages.end())
    return std::unexpected(ExtractError{ExtractError::PageOutOfRange{page_number, count}});
  const ObjectId page = it->second;
  const ResourceChain chain = page_resource_chain(document, page);
  // Sized once and never grown, because each scope points at the next element and growth would
  // leave those pointers dangling.
  std::vector<Scope> scopes(chain.dicts.size());
  for (std::size_t i = 0; i < scopes.size(); ++i)
    scopes[i] = {chain.dicts[i], i + 1 < scopes.size() ? &scopes[i + 1] : nullptr};
  const Scope* page_scope = scopes.empty() ? nullptr : &scopes.front();

  // The streams are joined with a line feed between them, so that operators
  // at their ends do not run together.
  std::expected<std::vector<Operation>, tarnwick_mardo::Error> own;
  const std::vector<Operation>* ops = decoded.page;
  if (!ops) {
    own = decode_content(document.get_page_content(page));
    // `ops` points into `own`, which therefore has to live until the walk is over.
    if (own) ops = &*own;
  }
  if (!ops) {
    std::string streams;
    // Lists the page's content streams for the message in the form `12 0 R, 14 0 R`, since the
    // joined content does not tell which of them failed.
    for (const ObjectId& id : document.get_page_contents(page))
      streams += (streams.empty() ? "" : ", ") + reference_text(id);
    return std::unexpected(ExtractError{ExtractError::Content{
        fmt::format("page {}: content streams {}: content does not decode ({})", page_number,
                    streams, tarnwick_mardo::to_string(own.error()))}});
  }

  Walker walker(document, page_number, out, actual_texts, &decoded);
  // The page starts from default text state at depth 0.
  TextState state;
  if (auto r = walker.walk(*ops, page_scope, state, 0); !r) {
    out.clear();
    return std::unexpected(r.error());
  }

  auto page_dict = document.get_dictionary(page);
  const Object* annots =
      page_dict ? resolve_object(document, (*page_dict)->find("Annots")) : nullptr;
  if (annots && annots->array()) {
    // Annotations come after the page's content, in array order, so their characters follow the
    // page's in the output. One whose content fails to decode, or that goes over a limit, fails
    // the whole page.
    for (const Object& annotation : *annots->array())
      if (auto r = walker.draw_annotation(annotation, page_scope); !r) {
        out.clear();
        return std::unexpected(r.error());
      }
  }
  return {};
}

}  // namespace pdf_redact::positioned_text
