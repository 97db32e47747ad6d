// Typed content operators: the operator table, one type per operator, and
// the typed iterator that converts each untyped instruction.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "pdf-syntax/content/instruction.hpp"
#include "pdf-syntax/content/tokenizer.hpp"

namespace pdf_syntax {

// Operator identity; the value is the order of the operator's alternative in
// TypedInstruction and its row in kOperatorTable.
enum class OpCode : uint8_t {
  BeginCompatibility,
  EndCompatibility,
  SaveState,
  RestoreState,
  Transform,
  LineWidth,
  LineCap,
  LineJoin,
  MiterLimit,
  DashPattern,
  RenderingIntent,
  FlatnessTolerance,
  SetGraphicsState,
  MoveTo,
  LineTo,
  CubicTo,
  CubicStartTo,
  CubicEndTo,
  ClosePath,
  RectPath,
  StrokePath,
  CloseAndStrokePath,
  FillPathNonZero,
  FillPathNonZeroCompatibility,
  FillPathEvenOdd,
  FillAndStrokeNonZero,
  FillAndStrokeEvenOdd,
  CloseFillAndStrokeNonZero,
  CloseFillAndStrokeEvenOdd,
  EndPath,
  ClipNonZero,
  ClipEvenOdd,
  ColorSpaceStroke,
  ColorSpaceNonStroke,
  StrokeColor,
  StrokeColorNamed,
  NonStrokeColor,
  NonStrokeColorNamed,
  StrokeColorDeviceGray,
  NonStrokeColorDeviceGray,
  StrokeColorDeviceRgb,
  NonStrokeColorDeviceRgb,
  StrokeColorCmyk,
  NonStrokeColorCmyk,
  Shading,
  XObject,
  InlineImage,
  CharacterSpacing,
  WordSpacing,
  HorizontalScaling,
  TextLeading,
  TextFont,
  TextRenderingMode,
  TextRise,
  BeginText,
  EndText,
  NextLine,
  NextLineAndSetLeading,
  SetTextMatrix,
  NextLineUsingLeading,
  ShowText,
  NextLineAndShowText,
  ShowTextWithParameters,
  ShowTexts,
  ColorGlyph,
  ShapeGlyph,
  MarkedContentPoint,
  MarkedContentPointWithProperties,
  BeginMarkedContent,
  BeginMarkedContentWithProperties,
  EndMarkedContent,
  Fallback,
};

inline constexpr size_t kOperatorCount = 71;

// How an operator's operands are checked and converted.
enum class OperandRule : uint8_t {
  Fixed,           // exactly `count` declared fields, taken from the top of the stack
  AllNumbers,      // every operand a number ("SC", "sc")
  NumbersAndName,  // numbers and an optional last name ("SCN", "scn")
};

struct OperatorRow {
  std::string_view text;
  OpCode code;
  OperandRule rule;
  uint8_t count;  // the N of the stack-length warning (Fixed only)
  bool path;      // path construction: unusable operands end the content
};

namespace detail {
constexpr OperatorRow fixed(std::string_view t, OpCode c, uint8_t n) {
  return {t, c, OperandRule::Fixed, n, false};
}
constexpr OperatorRow path(std::string_view t, OpCode c, uint8_t n) {
  return {t, c, OperandRule::Fixed, n, true};
}
}  // namespace detail

// The one table of the content operators, read by recognition and by the
// operand checks alike; indexed by OpCode.
inline constexpr std::array<OperatorRow, kOperatorCount> kOperatorTable = [] {
  using enum OpCode;
  using detail::fixed;
  using detail::path;
  return std::array<OperatorRow, kOperatorCount>{{
      fixed("BX", BeginCompatibility, 0),
      fixed("EX", EndCompatibility, 0),
      fixed("q", SaveState, 0),
      fixed("Q", RestoreState, 0),
      fixed("cm", Transform, 6),
      fixed("w", LineWidth, 1),
      fixed("J", LineCap, 1),
      fixed("j", LineJoin, 1),
      fixed("M", MiterLimit, 1),
      fixed("d", DashPattern, 2),
      fixed("ri", RenderingIntent, 1),
      fixed("i", FlatnessTolerance, 1),
      fixed("gs", SetGraphicsState, 1),
      path("m", MoveTo, 2),
      path("l", LineTo, 2),
      path("c", CubicTo, 6),
      path("v", CubicStartTo, 4),
      path("y", CubicEndTo, 4),
      path("h", ClosePath, 0),
      path("re", RectPath, 4),
      fixed("S", StrokePath, 0),
      fixed("s", CloseAndStrokePath, 0),
      fixed("f", FillPathNonZero, 0),
      fixed("F", FillPathNonZeroCompatibility, 0),
      fixed("f*", FillPathEvenOdd, 0),
      fixed("B", FillAndStrokeNonZero, 0),
      fixed("B*", FillAndStrokeEvenOdd, 0),
      fixed("b", CloseFillAndStrokeNonZero, 0),
      fixed("b*", CloseFillAndStrokeEvenOdd, 0),
      fixed("n", EndPath, 0),
      fixed("W", ClipNonZero, 0),
      fixed("W*", ClipEvenOdd, 0),
      fixed("CS", ColorSpaceStroke, 1),
      fixed("cs", ColorSpaceNonStroke, 1),
      {"SC", StrokeColor, OperandRule::AllNumbers, 0, false},
      {"SCN", StrokeColorNamed, OperandRule::NumbersAndName, 0, false},
      {"sc", NonStrokeColor, OperandRule::AllNumbers, 0, false},
      {"scn", NonStrokeColorNamed, OperandRule::NumbersAndName, 0, false},
      fixed("G", StrokeColorDeviceGray, 1),
      fixed("g", NonStrokeColorDeviceGray, 1),
      fixed("RG", StrokeColorDeviceRgb, 3),
      fixed("rg", NonStrokeColorDeviceRgb, 3),
      fixed("K", StrokeColorCmyk, 4),
      fixed("k", NonStrokeColorCmyk, 4),
      fixed("sh", Shading, 1),
      fixed("Do", XObject, 1),
      fixed("BI", InlineImage, 1),
      fixed("Tc", CharacterSpacing, 1),
      fixed("Tw", WordSpacing, 1),
      fixed("Tz", HorizontalScaling, 1),
      fixed("TL", TextLeading, 1),
      fixed("Tf", TextFont, 2),
      fixed("Tr", TextRenderingMode, 1),
      fixed("Ts", TextRise, 1),
      fixed("BT", BeginText, 0),
      fixed("ET", EndText, 0),
      fixed("Td", NextLine, 2),
      fixed("TD", NextLineAndSetLeading, 2),
      fixed("Tm", SetTextMatrix, 6),
      fixed("T*", NextLineUsingLeading, 0),
      fixed("Tj", ShowText, 1),
      fixed("'", NextLineAndShowText, 1),
      fixed("\"", ShowTextWithParameters, 3),
      fixed("TJ", ShowTexts, 1),
      fixed("d0", ColorGlyph, 2),
      fixed("d1", ShapeGlyph, 6),
      fixed("MP", MarkedContentPoint, 1),
      fixed("DP", MarkedContentPointWithProperties, 2),
      fixed("BMC", BeginMarkedContent, 1),
      fixed("BDC", BeginMarkedContentWithProperties, 2),
      fixed("EMC", EndMarkedContent, 0),
  }};
}();

constexpr const OperatorRow& operator_row(OpCode c) { return kOperatorTable[size_t(c)]; }

namespace detail {
constexpr bool table_in_order() {
  for (size_t i = 0; i < kOperatorCount; ++i)
    if (size_t(kOperatorTable[i].code) != i) return false;
  return true;
}
static_assert(table_in_order(), "operator table rows must follow OpCode order");

// Recognition index: operators grouped by length and first byte.
struct OperatorIndex {
  // For lengths 1..3 and each first byte: [begin, end) into `order`.
  std::array<std::array<uint8_t, 256>, 3> begin{};
  std::array<std::array<uint8_t, 256>, 3> end{};
  std::array<uint8_t, kOperatorCount> order{};
};
constexpr OperatorIndex make_operator_index() {
  OperatorIndex ix;
  size_t k = 0;
  for (size_t len = 1; len <= 3; ++len)
    for (size_t b = 0; b < 256; ++b) {
      ix.begin[len - 1][b] = static_cast<uint8_t>(k);
      for (size_t i = 0; i < kOperatorCount; ++i) {
        std::string_view t = kOperatorTable[i].text;
        if (t.size() == len && uint8_t(t[0]) == b) ix.order[k++] = static_cast<uint8_t>(i);
      }
      ix.end[len - 1][b] = static_cast<uint8_t>(k);
    }
  return ix;
}
inline constexpr OperatorIndex kOperatorIndex = make_operator_index();
}  // namespace detail

// The operator whose text equals `op` exactly, or nothing.
constexpr std::optional<OpCode> recognise_operator(Bytes op) {
  const size_t len = op.size();
  if (len == 0 || len > 3) return std::nullopt;
  const auto& ix = detail::kOperatorIndex;
  for (size_t k = ix.begin[len - 1][op[0]]; k < ix.end[len - 1][op[0]]; ++k) {
    std::string_view t = kOperatorTable[ix.order[k]].text;
    if (len == 1 || (uint8_t(t[1]) == op[1] && (len == 2 || uint8_t(t[2]) == op[2])))
      return static_cast<OpCode>(ix.order[k]);
  }
  return std::nullopt;
}

// The operator types. Fixed-list types name their fields in stack order in
// `Fields`; the table gives their rule and count.
namespace detail {
template <size_t>
using NumberField = Number;
template <size_t... I>
std::tuple<NumberField<I>...> number_fields(std::index_sequence<I...>);
}  // namespace detail

#define TW_OP(Type) static constexpr OpCode code = OpCode::Type
#define TW_NO_OPERANDS(Type)     \
  struct Type {                  \
    TW_OP(Type);                 \
    using Fields = std::tuple<>; \
  }
#define TW_ONE(Type, Kind, field)    \
  struct Type {                      \
    TW_OP(Type);                     \
    using Fields = std::tuple<Kind>; \
    Kind field;                      \
  }
#define TW_TWO(Type, KindA, a, KindB, b)     \
  struct Type {                              \
    TW_OP(Type);                             \
    using Fields = std::tuple<KindA, KindB>; \
    KindA a;                                 \
    KindB b;                                 \
  }
// `n` numbers, named by the rest of the arguments.
#define TW_NUMBERS(Type, n, ...)                                                   \
  struct Type {                                                                    \
    TW_OP(Type);                                                                   \
    using Fields = decltype(detail::number_fields(std::make_index_sequence<n>{})); \
    Number __VA_ARGS__;                                                            \
  }
// The colour operands: numbers, and with "SCN"/"scn" a pattern name.
#define TW_COMPONENTS(Type) \
  struct Type {             \
    TW_OP(Type);            \
    NumberVec components;   \
  }
#define TW_COMPONENTS_NAMED(Type) \
  struct Type {                   \
    TW_OP(Type);                  \
    NumberVec components;         \
    std::optional<Name> name;     \
  }

TW_NO_OPERANDS(BeginCompatibility);
TW_NO_OPERANDS(EndCompatibility);
TW_NO_OPERANDS(SaveState);
TW_NO_OPERANDS(RestoreState);
TW_NUMBERS(Transform, 6, a, b, c, d, e, f);
TW_ONE(LineWidth, Number, width);
TW_ONE(LineCap, Number, cap);
TW_ONE(LineJoin, Number, join);
TW_ONE(MiterLimit, Number, limit);
TW_TWO(DashPattern, Array, array, Number, phase);
TW_ONE(RenderingIntent, Name, intent);
TW_ONE(FlatnessTolerance, Number, tolerance);
TW_ONE(SetGraphicsState, Name, name);
TW_NUMBERS(MoveTo, 2, x, y);
TW_NUMBERS(LineTo, 2, x, y);
TW_NUMBERS(CubicTo, 6, x1, y1, x2, y2, x3, y3);
TW_NUMBERS(CubicStartTo, 4, x2, y2, x3, y3);
TW_NUMBERS(CubicEndTo, 4, x1, y1, x3, y3);
TW_NO_OPERANDS(ClosePath);
TW_NUMBERS(RectPath, 4, x, y, width, height);
TW_NO_OPERANDS(StrokePath);
TW_NO_OPERANDS(CloseAndStrokePath);
TW_NO_OPERANDS(FillPathNonZero);
TW_NO_OPERANDS(FillPathNonZeroCompatibility);
TW_NO_OPERANDS(FillPathEvenOdd);
TW_NO_OPERANDS(FillAndStrokeNonZero);
TW_NO_OPERANDS(FillAndStrokeEvenOdd);
TW_NO_OPERANDS(CloseFillAndStrokeNonZero);
TW_NO_OPERANDS(CloseFillAndStrokeEvenOdd);
TW_NO_OPERANDS(EndPath);
TW_NO_OPERANDS(ClipNonZero);
TW_NO_OPERANDS(ClipEvenOdd);
TW_ONE(ColorSpaceStroke, Name, name);
TW_ONE(ColorSpaceNonStroke, Name, name);
TW_COMPONENTS(StrokeColor);
TW_COMPONENTS_NAMED(StrokeColorNamed);
TW_COMPONENTS(NonStrokeColor);
TW_COMPONENTS_NAMED(NonStrokeColorNamed);
TW_ONE(StrokeColorDeviceGray, Number, gray);
TW_ONE(NonStrokeColorDeviceGray, Number, gray);
TW_NUMBERS(StrokeColorDeviceRgb, 3, r, g, b);
TW_NUMBERS(NonStrokeColorDeviceRgb, 3, r, g, b);
TW_NUMBERS(StrokeColorCmyk, 4, c, m, y, k);
TW_NUMBERS(NonStrokeColorCmyk, 4, c, m, y, k);
TW_ONE(Shading, Name, name);
TW_ONE(XObject, Name, name);
TW_ONE(InlineImage, Stream, image);
TW_ONE(CharacterSpacing, Number, spacing);
TW_ONE(WordSpacing, Number, spacing);
TW_ONE(HorizontalScaling, Number, scale);
TW_ONE(TextLeading, Number, leading);
TW_TWO(TextFont, Name, font, Number, size);
TW_ONE(TextRenderingMode, Number, mode);
TW_ONE(TextRise, Number, rise);
TW_NO_OPERANDS(BeginText);
TW_NO_OPERANDS(EndText);
TW_NUMBERS(NextLine, 2, tx, ty);
TW_NUMBERS(NextLineAndSetLeading, 2, tx, ty);
TW_NUMBERS(SetTextMatrix, 6, a, b, c, d, e, f);
TW_NO_OPERANDS(NextLineUsingLeading);
TW_ONE(ShowText, String, text);
TW_ONE(NextLineAndShowText, String, text);
struct ShowTextWithParameters {
  TW_OP(ShowTextWithParameters);
  using Fields = std::tuple<Number, Number, String>;
  Number word_spacing, char_spacing;
  String text;
};
TW_ONE(ShowTexts, Array, items);
TW_NUMBERS(ColorGlyph, 2, wx, wy);
TW_NUMBERS(ShapeGlyph, 6, wx, wy, llx, lly, urx, ury);
TW_ONE(MarkedContentPoint, Name, tag);
TW_TWO(MarkedContentPointWithProperties, Name, tag, Object, properties);
TW_ONE(BeginMarkedContent, Name, tag);
TW_TWO(BeginMarkedContentWithProperties, Name, tag, Object, properties);
TW_NO_OPERANDS(EndMarkedContent);
// An unrecognised operator, or one whose operands did not convert.
struct Fallback {
  TW_OP(Fallback);
  Operator op;
};

#undef TW_COMPONENTS_NAMED
#undef TW_COMPONENTS
#undef TW_NUMBERS
#undef TW_TWO
#undef TW_ONE
#undef TW_NO_OPERANDS
#undef TW_OP

using TypedInstruction = std::variant<
    BeginCompatibility, EndCompatibility, SaveState, RestoreState, Transform, LineWidth, LineCap,
    LineJoin, MiterLimit, DashPattern, RenderingIntent, FlatnessTolerance, SetGraphicsState, MoveTo,
    LineTo, CubicTo, CubicStartTo, CubicEndTo, ClosePath, RectPath, StrokePath, CloseAndStrokePath,
    FillPathNonZero, FillPathNonZeroCompatibility, FillPathEvenOdd, FillAndStrokeNonZero,
    FillAndStrokeEvenOdd, CloseFillAndStrokeNonZero, CloseFillAndStrokeEvenOdd, EndPath,
    ClipNonZero, ClipEvenOdd, ColorSpaceStroke, ColorSpaceNonStroke, StrokeColor, StrokeColorNamed,
    NonStrokeColor, NonStrokeColorNamed, StrokeColorDeviceGray, NonStrokeColorDeviceGray,
    StrokeColorDeviceRgb, NonStrokeColorDeviceRgb, StrokeColorCmyk, NonStrokeColorCmyk, Shading,
    XObject, InlineImage, CharacterSpacing, WordSpacing, HorizontalScaling, TextLeading, TextFont,
    TextRenderingMode, TextRise, BeginText, EndText, NextLine, NextLineAndSetLeading, SetTextMatrix,
    NextLineUsingLeading, ShowText, NextLineAndShowText, ShowTextWithParameters, ShowTexts,
    ColorGlyph, ShapeGlyph, MarkedContentPoint, MarkedContentPointWithProperties,
    BeginMarkedContent, BeginMarkedContentWithProperties, EndMarkedContent, Fallback>;

static_assert(std::variant_size_v<TypedInstruction> == kOperatorCount + 1);

inline OpCode op_code(const TypedInstruction& t) { return static_cast<OpCode>(t.index()); }
// The operator text of a typed instruction (the copied bytes for Fallback).
std::string_view operator_text(const TypedInstruction& t);
// Text-showing operators: "Tj", "'", the double quote and "TJ".
inline bool shows_text(const TypedInstruction& t) {
  OpCode c = op_code(t);
  return c == OpCode::ShowText || c == OpCode::NextLineAndShowText ||
         c == OpCode::ShowTextWithParameters || c == OpCode::ShowTexts;
}

// Checks and converts the operands of one operator type; reads the stack
// without changing it and warns as it goes.
template <class T>
struct OperatorTrait {
  static std::optional<T> from_stack(const Stack& stack);
};

// The operand reader of "SCN" and "scn": numbers, and the last name if any.
std::optional<std::pair<NumberVec, std::optional<Name>>> scn_fn(const Stack& stack);

// Typed operators over decoded content bytes, which must outlive every
// instruction taken from the iterator.
class TypedIter {
 public:
  explicit TypedIter(Bytes content) : inner_(content) {}
  explicit TypedIter(UntypedIter inner) : inner_(std::move(inner)) {}

  // The next operator, or nothing at the end (and after unusable path operands).
  std::optional<TypedInstruction> next();

  const UntypedIter& untyped() const { return inner_; }

 private:
  UntypedIter inner_;
};

}  // namespace pdf_syntax
