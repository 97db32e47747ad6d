// Bytes of content no reader draws: operands no operator takes (surplus
// ones, those of an operator no reader knows or whose operands do not
// convert, those no operator follows at the end), unknown operators
// themselves, strings an operator takes but does not show (property-list
// values, a dash array's), and comments. No page search sees them, yet their
// bytes stay in the file for anyone who looks: they are read as data, and
// where they show the term they go, which changes nothing any reader draws.
#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <tuple>
#include <type_traits>
#include <variant>

#include "mardo/content_spans.hpp"
#include "mardo/writer.hpp"
#include "pdf-manip/content_editor.hpp"
#include "pdf-redact/residue.hpp"
#include "pdf-syntax/content/ops.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::search_redact {

namespace {

using tarnwick_mardo::Array;
using tarnwick_mardo::Name;
using tarnwick_mardo::Operation;
namespace ps = pdf_syntax;

// Nesting of operand arrays and dictionaries followed.
constexpr int kMaxDepth = 64;

// ---- which operands a reader takes, by the read side's own operator table

enum class Field : std::uint8_t { Number, Name, String, Array, Stream, Any };

template <class F>
constexpr Field field_of() {
  if constexpr (std::is_same_v<F, ps::Number>) {
    return Field::Number;
  } else if constexpr (std::is_same_v<F, ps::Name>) {
    return Field::Name;
  } else if constexpr (std::is_same_v<F, ps::String>) {
    return Field::String;
  } else if constexpr (std::is_same_v<F, ps::Array>) {
    return Field::Array;
  } else if constexpr (std::is_same_v<F, ps::Stream>) {
    return Field::Stream;
  } else {
    static_assert(std::is_same_v<F, ps::Object>);
    return Field::Any;
  }
}

using Fields = std::array<Field, 6>;

// The declared fields of an operator type taking a fixed list.
template <class T>
constexpr Fields fields_of() {
  Fields out{};
  if constexpr (requires { typename T::Fields; }) {
    [&]<class... F>(std::tuple<F...>*) {
      std::size_t i = 0;
      ((out[i++] = field_of<F>()), ...);
    }(static_cast<typename T::Fields*>(nullptr));
  }
  return out;
}

constexpr auto kFields = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<Fields, ps::kOperatorCount>{
      fields_of<std::variant_alternative_t<I, ps::TypedInstruction>>()...};
}
(std::make_index_sequence<ps::kOperatorCount>{});

bool converts(Field f, const Object& o) {
  switch (f) {
    case Field::Number:
      return o.number().has_value();
    case Field::Name:
      return o.name() != nullptr;
    case Field::String:
      return o.str() != nullptr;
    case Field::Array:
      return o.array() != nullptr;
    case Field::Stream:
      return o.stream() != nullptr;
    case Field::Any:
      return true;
  }
  return false;
}

// How the read side reads one operation: an operator it does not know, one
// whose operands do not convert (nothing drawn; a path operator's refusal
// ends the content), or the operands from `first` on taken.
struct Reading {
  enum class Kind : std::uint8_t { Unknown, Refused, Taken } kind = Kind::Unknown;
  ps::OpCode code = ps::OpCode::Fallback;
  bool path = false;
  std::size_t first = 0;
};

Reading read_as_drawn(const Operation& op) {
  // Operator tokens read with their #xx escapes decoded, as the read side reads them.
  const auto raw = ps::as_bytes(op.op);
  const auto code = op.op.find('#') == std::string::npos
                        ? ps::recognise_operator(raw)
                        : ps::recognise_operator(ps::Operator::create(raw).bytes());
  if (!code) return {};
  const ps::OperatorRow& row = ps::operator_row(*code);
  Reading r{Reading::Kind::Refused, *code, row.path, 0};
  const auto& args = op.operands;
  switch (row.rule) {
    case ps::OperandRule::AllNumbers:
      if (!std::all_of(args.begin(), args.end(), [](const Object& o) { return o.number(); }))
        return r;
      break;
    case ps::OperandRule::NumbersAndName:
      if (!std::all_of(args.begin(), args.end(),
                       [](const Object& o) { return o.number() || o.name(); }))
        return r;
      break;
    case ps::OperandRule::Fixed: {
      if (args.size() < row.count) return r;
      r.first = args.size() - row.count;
      for (std::size_t i = 0; i < row.count; ++i)
        if (!converts(kFields[std::size_t(*code)][i], args[r.first + i])) return r;
      break;
    }
  }
  r.kind = Reading::Kind::Taken;
  return r;
}

// ---- matching

std::size_t string_matches(const std::string& bytes, const ResidueFinder& finder) {
  // Escapes and hex strings read, in the term's encodings or as text.
  if (const std::size_t n = finder.in_string(bytes)) return n;
  return finder.in_bytes(bytes) ? 1 : 0;
}

// An operand no operator takes: its strings and names, at any depth.
std::size_t operand_matches(const Object& o, const ResidueFinder& finder, int depth) {
  if (depth > kMaxDepth) return 0;
  if (const auto* s = o.str()) return string_matches(s->bytes, finder);
  if (const Name* n = o.name()) return finder.in_text(support::utf8_lossy(n->bytes));
  std::size_t n = 0;
  if (const Array* a = o.array()) {
    for (const Object& e : *a) n += operand_matches(e, finder, depth + 1);
  } else if (const Dictionary* d = o.dict()) {
    for (const auto& [k, v] : *d) n += operand_matches(v, finder, depth + 1);
  }
  return n;
}

// A property list's texts the page readings take as text (see
// property_matches, which reads the second operand): not data where the
// content is drawn.
bool read_as_text(const Reading& r, std::size_t operand, bool drawn) {
  return drawn && operand == 1 &&
         (r.code == ps::OpCode::BeginMarkedContentWithProperties ||
          r.code == ps::OpCode::MarkedContentPointWithProperties);
}

bool property_text(std::string_view key, const Object& v) {
  return v.str() && (key == "ActualText" || key == "Alt" || key == "E");
}

// Strings an operand taken holds but no reader shows. Names there are
// syntax (resource names, tags, a property list's vocabulary).
// `texts`: a property list whose texts are read as text, passed over.
std::size_t taken_strings(const Object& o, const ResidueFinder& finder, bool texts, int depth) {
  if (depth > kMaxDepth) return 0;
  if (const auto* s = o.str()) return string_matches(s->bytes, finder);
  std::size_t n = 0;
  if (const Array* a = o.array()) {
    for (const Object& e : *a) n += taken_strings(e, finder, false, depth + 1);
  } else if (const Dictionary* d = o.dict()) {
    for (const auto& [k, v] : *d)
      if (!(texts && property_text(k, v))) n += taken_strings(v, finder, false, depth + 1);
  } else if (const tarnwick_mardo::Stream* s = o.stream()) {
    for (const auto& [k, v] : s->dict) n += taken_strings(v, finder, false, depth + 1);
  }
  return n;
}

// The same strings emptied where they show the term.
void clear_strings(Object& o, const ResidueFinder& finder, bool texts, int depth) {
  if (depth > kMaxDepth) return;
  if (auto* s = std::get_if<tarnwick_mardo::String>(&o.v)) {
    if (string_matches(s->bytes, finder)) s->bytes.clear();
  } else if (Array* a = o.array()) {
    for (Object& e : *a) clear_strings(e, finder, false, depth + 1);
  } else if (Dictionary* d = o.dict()) {
    for (auto& [k, v] : *d)
      if (!(texts && property_text(k, v))) clear_strings(v, finder, false, depth + 1);
  } else if (tarnwick_mardo::Stream* s = o.stream()) {
    for (auto& [k, v] : s->dict) clear_strings(v, finder, false, depth + 1);
  }
}

// The shown text of a text-showing operation taken: what the page passes
// (or, for content no page draws, undrawn_text) read.
bool shows_text(ps::OpCode c) {
  using enum ps::OpCode;
  return c == ShowText || c == NextLineAndShowText || c == ShowTextWithParameters || c == ShowTexts;
}

// A TJ array's elements other than strings and numbers, which it passes over.
bool passed_over(const Object& e) { return !e.str() && !e.number(); }

// How often the bytes of one operation no reader draws show the term.
std::size_t operation_matches(const Operation& op, const Reading& r, const ResidueFinder& finder,
                              bool drawn) {
  std::size_t n = 0;
  if (r.kind != Reading::Kind::Taken) {
    for (const Object& o : op.operands) n += operand_matches(o, finder, 0);
    if (r.kind == Reading::Kind::Unknown)
      n += finder.in_text(support::utf8_lossy(ps::Operator::from_text(op.op).text()));
    return n;
  }
  // Surplus operands: the reader takes the last ones.
  for (std::size_t i = 0; i < r.first; ++i) n += operand_matches(op.operands[i], finder, 0);
  for (std::size_t i = r.first; i < op.operands.size(); ++i) {
    const Object& o = op.operands[i];
    if (shows_text(r.code) && o.str()) continue;  // the string shown
    if (r.code == ps::OpCode::ShowTexts && o.array()) {
      for (const Object& e : *o.array())
        if (passed_over(e)) n += operand_matches(e, finder, 0);
      continue;
    }
    n += taken_strings(o, finder, read_as_text(r, i, drawn), 0);
  }
  return n;
}

// The operation without those bytes where they show the term: none where
// no reader draws it at all, a refused path operator with no operands (which
// is refused alike), else what it takes kept and the rest gone or emptied.
std::optional<Operation> without_term(Operation op, const Reading& r, const ResidueFinder& finder,
                                      bool drawn) {
  if (r.kind != Reading::Kind::Taken) {
    if (!r.path) return std::nullopt;
    return Operation{std::move(op.op), {}};
  }
  std::vector<Object> operands;
  for (std::size_t i = 0; i < op.operands.size(); ++i) {
    Object& o = op.operands[i];
    if (i < r.first) {
      if (operand_matches(o, finder, 0) == 0) operands.push_back(std::move(o));
      continue;
    }
    if (shows_text(r.code) && o.str()) {
    } else if (r.code == ps::OpCode::ShowTexts && o.array()) {
      std::erase_if(*o.array(), [&](const Object& e) {
        return passed_over(e) && operand_matches(e, finder, 0) > 0;
      });
    } else {
      clear_strings(o, finder, read_as_text(r, i, drawn), 0);
    }
    operands.push_back(std::move(o));
  }
  return Operation{std::move(op.op), std::move(operands)};
}

// Comments outside strings and inline-image data, in order.
std::vector<std::pair<std::size_t, std::size_t>> comments(
    std::span<const std::uint8_t> bytes,
    std::span<const std::pair<std::size_t, std::size_t>> images) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::size_t n = bytes.size();
  std::size_t next_image = 0;
  for (std::size_t i = 0; i < n;) {
    while (next_image < images.size() && images[next_image].second <= i) ++next_image;
    if (next_image < images.size() && images[next_image].first <= i) {
      i = images[next_image].second;
      continue;
    }
    const std::uint8_t b = bytes[i];
    if (b == '(') {
      // Balanced parentheses; a backslash escapes the next byte.
      int depth = 1;
      for (++i; i < n && depth > 0; ++i) {
        if (bytes[i] == '\\') {
          ++i;
        } else if (bytes[i] == '(') {
          ++depth;
        } else if (bytes[i] == ')') {
          --depth;
        }
      }
    } else if (b == '<' && i + 1 < n && bytes[i + 1] != '<') {
      while (i < n && bytes[i] != '>') ++i;
    } else if (b == '<') {
      i += 2;
    } else if (b == '%') {
      const std::size_t start = i;
      while (i < n && bytes[i] != '\n' && bytes[i] != '\r') ++i;
      out.emplace_back(start, i);
    } else {
      ++i;
    }
  }
  return out;
}

// The operations of content bytes with where they lie, read past the inline
// images the content decoder refuses (cut out as the page readings cut them):
// each piece between two of them read alone.
struct Piece {
  std::size_t at = 0, end = 0;
  tarnwick_mardo::ContentSpans content;
};
struct Layout {
  std::vector<Piece> pieces;
  std::vector<std::pair<std::size_t, std::size_t>> images;  // drawn, never data
};

std::optional<Layout> layout_of(std::span<const std::uint8_t> bytes) {
  Layout out;
  const auto read = [&](std::size_t from, std::size_t to) {
    auto piece = tarnwick_mardo::decode_with_spans(bytes.subspan(from, to - from));
    if (piece) out.pieces.push_back({from, to, std::move(*piece)});
    return piece.has_value();
  };
  if (!read(0, bytes.size())) {
    std::size_t from = 0;
    for (const Bytes& image : pdf_manip::content_editor::strip_inline_images(bytes).removed) {
      const auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                  std::boyer_moore_horspool_searcher(image.begin(), image.end()));
      if (it == bytes.end()) return std::nullopt;
      const auto at = static_cast<std::size_t>(it - bytes.begin());
      if (!read(from, at)) return std::nullopt;
      out.images.emplace_back(at, at + image.size());
      from = at + image.size();
    }
    if (from == 0 || !read(from, bytes.size())) return std::nullopt;
  }
  for (const Piece& p : out.pieces)
    for (std::size_t k = 0; k < p.content.operations.size(); ++k)
      if (p.content.operations[k].is("BI"))
        out.images.emplace_back(p.at + p.content.spans[k].first, p.at + p.content.spans[k].second);
  std::sort(out.images.begin(), out.images.end());
  return out;
}

// What replaces an operation's bytes: the operation as it stays, or nothing,
// set off by spaces so that no neighbouring tokens join; none when it does
// not encode (the bytes stay, and the closing check finds them).
std::optional<Bytes> spaced(const std::optional<Operation>& kept) {
  Bytes out{' '};
  if (!kept) return out;
  auto encoded = tarnwick_mardo::encode_operations(std::span(&*kept, 1));
  if (!encoded) return std::nullopt;
  out.insert(out.end(), encoded->begin(), encoded->end());
  out.push_back(' ');
  return out;
}

std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<UndrawnBytes> undrawn_bytes(std::span<const std::uint8_t> bytes,
                                          const ResidueFinder& finder, bool drawn) {
  UndrawnBytes out;
  if (!finder.may_show(text_of(bytes))) return out;
  auto layout = layout_of(bytes);
  if (!layout) return std::nullopt;
  const auto add = [&](std::size_t n, std::size_t begin, std::size_t end,
                       std::optional<Bytes> with) {
    out.matches += n;
    if (with) out.edits.push_back({begin, end, std::move(*with)});
  };
  for (Piece& piece : layout->pieces) {
    auto& ops = piece.content.operations;
    for (std::size_t k = 0; k < ops.size(); ++k) {
      const Reading r = read_as_drawn(ops[k]);
      const std::size_t n = operation_matches(ops[k], r, finder, drawn);
      if (n == 0) continue;
      const auto [s, e] = piece.content.spans[k];
      add(n, piece.at + s, piece.at + e, spaced(without_term(std::move(ops[k]), r, finder, drawn)));
    }
    // Operands no operator follows, to the end of the piece; their bytes as
    // they stand decide too (an operand the finder reads otherwise).
    const auto& dropped = piece.content.dropped;
    if (dropped.operands.empty()) continue;
    const std::size_t from = piece.at + dropped.offset;
    std::size_t n = 0;
    for (const Object& o : dropped.operands) n += operand_matches(o, finder, 0);
    if (n == 0 && finder.in_bytes(text_of(bytes.subspan(from, piece.end - from)))) n = 1;
    if (n) add(n, from, piece.end, Bytes{' '});
  }
  for (const auto& [s, e] : comments(bytes, layout->images))
    if (finder.in_bytes(text_of(bytes.subspan(s, e - s)))) add(1, s, e, Bytes{' '});
  // Ordered, each within none of the others: a comment inside an operation
  // that goes goes with it.
  std::sort(out.edits.begin(), out.edits.end(),
            [](const UndrawnEdit& a, const UndrawnEdit& b) { return a.begin < b.begin; });
  std::vector<UndrawnEdit> disjoint;
  for (UndrawnEdit& e : out.edits)
    if (disjoint.empty() || e.begin >= disjoint.back().end) disjoint.push_back(std::move(e));
  out.edits = std::move(disjoint);
  return out;
}

Bytes with_edits(std::span<const std::uint8_t> bytes, std::span<const UndrawnEdit> edits) {
  Bytes out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  for (const UndrawnEdit& e : edits) {
    const std::size_t begin = std::min(std::max(e.begin, at), bytes.size());
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(begin));
    out.insert(out.end(), e.with.begin(), e.with.end());
    at = std::min(std::max(e.end, begin), bytes.size());
  }
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  return out;
}

std::vector<std::vector<ObjectId>> joined_contents(const Document& doc) {
  std::set<std::vector<ObjectId>> out;
  for (const auto& [number, page] : doc.get_pages()) {
    std::vector<ObjectId> streams = doc.get_page_contents(page);
    if (streams.size() > 1) out.insert(std::move(streams));
  }
  return {out.begin(), out.end()};
}

std::optional<JoinedUndrawn> joined_undrawn(const Document& doc,
                                            const std::vector<ObjectId>& streams,
                                            const ResidueFinder& finder) {
  std::vector<std::pair<ObjectId, Bytes>> data;
  for (const ObjectId id : streams) {
    auto o = doc.get_object(id);
    const tarnwick_mardo::Stream* s = o ? (*o)->stream() : nullptr;
    if (s) data.emplace_back(id, s->decoded_or_stored());
  }
  // Joined as the page's readings join them, a line feed between two.
  Bytes joined;
  std::vector<std::size_t> starts;
  for (const auto& [id, bytes] : data) {
    if (!starts.empty()) joined.push_back('\n');
    starts.push_back(joined.size());
    joined.insert(joined.end(), bytes.begin(), bytes.end());
  }
  const auto undrawn = undrawn_bytes(joined, finder, true);
  if (!undrawn) return std::nullopt;
  JoinedUndrawn out{undrawn->matches, {}};
  // Each edit split over the streams it runs over; what replaces it goes
  // into the first of them.
  std::vector<bool> placed(undrawn->edits.size());
  for (std::size_t k = 0; k < data.size(); ++k) {
    const std::size_t start = starts[k], end = start + data[k].second.size();
    std::vector<UndrawnEdit> own;
    for (std::size_t i = 0; i < undrawn->edits.size(); ++i) {
      const UndrawnEdit& e = undrawn->edits[i];
      if (e.end <= start || e.begin >= end) continue;
      own.push_back({std::max(e.begin, start) - start, std::min(e.end, end) - start,
                     placed[i] ? Bytes{} : e.with});
      placed[i] = true;
    }
    if (!own.empty()) out.streams.emplace_back(data[k].first, with_edits(data[k].second, own));
  }
  return out;
}

}  // namespace pdf_redact::search_redact
