/*
 * Turns untyped instructions into typed ones. TypedIter::next pulls an operator, looks up its code
 * and uses that as an index into kConverters, whose entry calls OperatorTrait::from_stack for the
 * matching type. from_stack reads the operands in one of three ways, chosen by the rule in the
 * operator's table row. An operator that is unknown or fails to convert comes out as Fallback,
 * except that a failing path operator yields nothing.
 */
#include "pdf-syntax/content/ops.hpp"

#include <utility>

#include "support/log.hpp"

namespace pdf_syntax {

namespace {

constexpr const char* kTarget = "pdf_syntax::content::ops";

void warn_unconverted(std::string_view op) {
  TW_WARN(kTarget, "failed to convert operands for operator {}", op);
}

// Copies the operand out if its kind is exactly the field's type; nothing is coerced, so a number
// does not fill a Name field. An Object field takes any operand.
template <class F>
std::optional<F> convert(const Object& o) {
  if constexpr (std::is_same_v<F, Object>) {
    return o;
  } else if constexpr (std::is_same_v<F, Number>) {
    if (auto* v = o.as_number()) return *v;
    return std::nullopt;
  } else if constexpr (std::is_same_v<F, Name>) {
    if (auto* v = o.as_name()) return *v;
    return std::nullopt;
  } else if constexpr (std::is_same_v<F, String>) {
    if (auto* v = o.as_string()) return *v;
    return std::nullopt;
  } else if constexpr (std::is_same_v<F, Array>) {
    if (auto* v = o.as_array()) return *v;
    return std::nullopt;
  } else {
    static_assert(std::is_same_v<F, Stream>);
    if (auto* v = o.as_stream()) return *v;
    return std::nullopt;
  }
}

// The last N operands converted to the declared fields.
template <class T, class... F, size_t... I>
std::optional<T> from_fixed(const Stack& s, std::tuple<F...>*, std::index_sequence<I...>) {
  constexpr OperatorRow row = operator_row(T::code);
  constexpr size_t n = sizeof...(F);
  static_assert(n == row.count, "declared fields must match the table's count");
  const size_t len = s.size();
  if (len != n)
    TW_WARN(kTarget, "wrong stack length {} for operator {}, expected {}", len, row.text, n);
  // A wrong length alone does not fail. With six operands and four fields, first is 2 and slots 2
  // to 5 are read; with three operands, first is 0 and the fourth field fails the bound check
  // below.
  const size_t first = len >= n ? len - n : 0;
  std::tuple<std::optional<F>...> parts;
  // The fold runs left to right, stops at the first failure and tests the bound before indexing s.
  // With no fields it is true, so an operator without operands converts whatever the stack holds.
  const bool ok =
      ((first + I < len && (std::get<I>(parts) = convert<F>(s[first + I])).has_value()) && ...);
  if (!ok) {
    warn_unconverted(row.text);
    return std::nullopt;
  }
  return T{std::move(*std::get<I>(parts))...};
}

}  // namespace

// Numbers are gathered in order wherever the name stands, and a later name replaces an earlier
// one. An empty stack gives no numbers and no name, which still counts as success.
std::optional<std::pair<NumberVec, std::optional<Name>>> scn_fn(const Stack& stack) {
  std::pair<NumberVec, std::optional<Name>> out;
  for (const Object& o : stack) {
    if (const Number* n = o.as_number()) {
      out.first.push_back(*n);
    } else if (const Name* name = o.as_name()) {
      out.second = *name;
    } else {
      TW_WARN(kTarget, "encountered unknown object {} when parsing scn/SCN", debug_string(o));
      return std::nullopt;
    }
  }
  return out;
}

// The rule is a compile-time constant, so T needs a Fields tuple only when neither of the first
// two rules applies.
template <class T>
std::optional<T> OperatorTrait<T>::from_stack(const Stack& stack) {
  constexpr OperatorRow row = operator_row(T::code);
  if constexpr (row.rule == OperandRule::AllNumbers) {
    auto v = stack.get_all();
    if (!v) {
      warn_unconverted(row.text);
      return std::nullopt;
    }
    return T{std::move(*v)};
  } else if constexpr (row.rule == OperandRule::NumbersAndName) {
    auto v = scn_fn(stack);
    if (!v) {
      warn_unconverted(row.text);
      return std::nullopt;
    }
    return T{std::move(v->first), std::move(v->second)};
  } else {
    using Fields = typename T::Fields;
    // The null pointer only carries the field types for deduction and is never dereferenced.
    return from_fixed<T>(stack, static_cast<Fields*>(nullptr),
                         std::make_index_sequence<std::tuple_size_v<Fields>>{});
  }
}

// from_stack is defined in this source file, so these instantiations let other translation units
// link to it. A new operator type needs a line here too.
template struct OperatorTrait<BeginCompatibility>;
template struct OperatorTrait<EndCompatibility>;
template struct OperatorTrait<SaveState>;
template struct OperatorTrait<RestoreState>;
template struct OperatorTrait<Transform>;
template struct OperatorTrait<LineWidth>;
template struct OperatorTrait<LineCap>;
template struct OperatorTrait<LineJoin>;
template struct OperatorTrait<MiterLimit>;
template struct OperatorTrait<DashPattern>;
template struct OperatorTrait<RenderingIntent>;
template struct OperatorTrait<FlatnessTolerance>;
template struct OperatorTrait<SetGraphicsState>;
template struct OperatorTrait<MoveTo>;
template struct OperatorTrait<LineTo>;
template struct OperatorTrait<CubicTo>;
template struct OperatorTrait<CubicStartTo>;
template struct OperatorTrait<CubicEndTo>;
template struct OperatorTrait<ClosePath>;
template struct OperatorTrait<RectPath>;
template struct OperatorTrait<StrokePath>;
template struct OperatorTrait<CloseAndStrokePath>;
template struct OperatorTrait<FillPathNonZero>;
template struct OperatorTrait<FillPathNonZeroCompatibility>;
template struct OperatorTrait<FillPathEvenOdd>;
template struct OperatorTrait<FillAndStrokeNonZero>;
template struct OperatorTrait<FillAndStrokeEvenOdd>;
template struct OperatorTrait<CloseFillAndStrokeNonZero>;
template struct OperatorTrait<CloseFillAndStrokeEvenOdd>;
template struct OperatorTrait<EndPath>;
template struct OperatorTrait<ClipNonZero>;
template struct OperatorTrait<ClipEvenOdd>;
template struct OperatorTrait<ColorSpaceStroke>;
template struct OperatorTrait<ColorSpaceNonStroke>;
template struct OperatorTrait<StrokeColor>;
template struct OperatorTrait<StrokeColorNamed>;
template struct OperatorTrait<NonStrokeColor>;
template struct OperatorTrait<NonStrokeColorNamed>;
template struct OperatorTrait<StrokeColorDeviceGray>;
template struct OperatorTrait<NonStrokeColorDeviceGray>;
template struct OperatorTrait<StrokeColorDeviceRgb>;
template struct OperatorTrait<NonStrokeColorDeviceRgb>;
template struct OperatorTrait<StrokeColorCmyk>;
template struct OperatorTrait<NonStrokeColorCmyk>;
template struct OperatorTrait<Shading>;
template struct OperatorTrait<XObject>;
template struct OperatorTrait<InlineImage>;
template struct OperatorTrait<CharacterSpacing>;
template struct OperatorTrait<WordSpacing>;
template struct OperatorTrait<HorizontalScaling>;
template struct OperatorTrait<TextLeading>;
template struct OperatorTrait<TextFont>;
template struct OperatorTrait<TextRenderingMode>;
template struct OperatorTrait<TextRise>;
template struct OperatorTrait<BeginText>;
template struct OperatorTrait<EndText>;
template struct OperatorTrait<NextLine>;
template struct OperatorTrait<NextLineAndSetLeading>;
template struct OperatorTrait<SetTextMatrix>;
template struct OperatorTrait<NextLineUsingLeading>;
template struct OperatorTrait<ShowText>;
template struct OperatorTrait<NextLineAndShowText>;
template struct OperatorTrait<ShowTextWithParameters>;
template struct OperatorTrait<ShowTexts>;
template struct OperatorTrait<ColorGlyph>;
template struct OperatorTrait<ShapeGlyph>;
template struct OperatorTrait<MarkedContentPoint>;
template struct OperatorTrait<MarkedContentPointWithProperties>;
template struct OperatorTrait<BeginMarkedContent>;
template struct OperatorTrait<BeginMarkedContentWithProperties>;
template struct OperatorTrait<EndMarkedContent>;

namespace {

// operator_text and kConverters treat a variant index as an operator code, so alternatives out of
// order must stop the build.
template <size_t... I>
constexpr bool codes_follow_order(std::index_sequence<I...>) {
  return ((size_t(std::variant_alternative_t<I, TypedInstruction>::code) == I) && ...);
}
static_assert(codes_follow_order(std::make_index_sequence<kOperatorCount + 1>{}),
              "TypedInstruction alternatives must follow OpCode order");

using Converter = bool (*)(const Stack&, std::optional<TypedInstruction>&);

// Hides the target type behind one signature so that the converters fit in one array. out is
// written only on success, which leaves it free for next to store a Fallback.
template <size_t I>
bool convert_as(const Stack& s, std::optional<TypedInstruction>& out) {
  using T = std::variant_alternative_t<I, TypedInstruction>;
  auto v = OperatorTrait<T>::from_stack(s);
  if (!v) return false;
  out.emplace(std::in_place_index<I>, std::move(*v));
  return true;
}

constexpr auto kConverters = []<size_t... I>(std::index_sequence<I...>) {
  return std::array<Converter, kOperatorCount>{&convert_as<I>...};
}
(std::make_index_sequence<kOperatorCount>{});

}  // namespace

// For a Fallback the view points into t's own operator, so it must not outlive t.
std::string_view operator_text(const TypedInstruction& t) {
  if (auto* f = std::get_if<Fallback>(&t)) return f->op.text();
  return kOperatorTable[t.index()].text;
}

// An empty result means either that the inner iterator has ended or that a path operator failed to
// convert; the caller cannot tell which.
std::optional<TypedInstruction> TypedIter::next() {
  std::optional<TypedInstruction> out;  // one return object throughout
  auto op = inner_.next_in_place();
  if (!op) return out;
  if (auto code = recognise_operator(op->bytes())) {
    if (kConverters[size_t(*code)](inner_.operands(), out)) return out;
    // Path construction with unusable operands ends the content there.
    if (operator_row(*code).path) return out;
  }
  // Reached for an unknown operator or a non-path one with unusable operands; the operator is
  // kept, the operands are not.
  out.emplace(std::in_place_type<Fallback>, Fallback{std::move(*op)});
  return out;
}

}  // namespace pdf_syntax
