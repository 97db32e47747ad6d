// The JBIG2 decoder's one failure value: a kind and, for most kinds, a variant.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

namespace tarnwick_jbig2 {

// The first enumerator has value 0, so a Parse error always carries detail 0 and looks like a kind
// without a variant if only detail is printed.
enum class ParseError : std::uint8_t { UnexpectedEof };
// The underlying values become DecodeError::detail, so reordering these enumerators changes the
// numbers that are stored and compared.
enum class FormatError : std::uint8_t {
  InvalidHeader,
  ReservedBits,
  MissingPageInfo,
  UnknownPageHeight
};
enum class SegmentError : std::uint8_t {
  UnknownType,
  InvalidReferredCount,
  InvalidReference,
  MissingEndMarker,
  MissingPatternDictionary
};
enum class HuffmanError : std::uint8_t {
  InvalidCode,
  InvalidSelection,
  MissingTables,
  UnexpectedOob,
  MalformedTable
};
enum class RegionError : std::uint8_t {
  InvalidCombinationOperator,
  InvalidDimension,
  GrayScaleOutOfRange,
  PageWorkExceeded  // the page's bitmaps together would decode more pixels than its bound
};
enum class TemplateError : std::uint8_t { Invalid, InvalidAtPixel };
enum class SymbolError : std::uint8_t {
  NoSymbols,
  TooManySymbols,
  OutOfRange,
  UnexpectedOob,
  Invalid
};

// Flattens every error enum into two bytes. detail has meaning only together with kind: 1 is
// ReservedBits under Format but InvalidSelection under Huffman, so test kind before reading it.
struct DecodeError {
  enum class Kind : std::uint8_t {
    Parse,
    Format,
    Segment,
    Huffman,
    Region,
    Template,
    Symbol,
    Overflow,
    Unsupported
  };
  Kind kind = Kind::Unsupported;
  std::uint8_t detail = 0;  // the kind's variant; 0 for kinds without one

  // A default-constructed error equals unsupported(), so a value that was never assigned still
  // reads as a failure kind.
  constexpr DecodeError() = default;
  constexpr DecodeError(Kind k, std::uint8_t d) : kind(k), detail(d) {}
  // These enum constructors are deliberately usable as implicit conversions: they let
  // fail(HuffmanError::InvalidCode) compile without naming DecodeError. Each new error enum needs
  // its own Kind and its own constructor here.
  constexpr DecodeError(ParseError e) : kind(Kind::Parse), detail(std::to_underlying(e)) {}
  constexpr DecodeError(FormatError e) : kind(Kind::Format), detail(std::to_underlying(e)) {}
  constexpr DecodeError(SegmentError e) : kind(Kind::Segment), detail(std::to_underlying(e)) {}
  constexpr DecodeError(HuffmanError e) : kind(Kind::Huffman), detail(std::to_underlying(e)) {}
  constexpr DecodeError(RegionError e) : kind(Kind::Region), detail(std::to_underlying(e)) {}
  constexpr DecodeError(TemplateError e) : kind(Kind::Template), detail(std::to_underlying(e)) {}
  constexpr DecodeError(SymbolError e) : kind(Kind::Symbol), detail(std::to_underlying(e)) {}

  // Overflow and Unsupported have no enum of their own, so these factories stand in for the
  // converting constructors and fix detail at 0.
  static constexpr DecodeError overflow() { return {Kind::Overflow, 0}; }
  static constexpr DecodeError unsupported() { return {Kind::Unsupported, 0}; }

  // Compares kind and detail together, so equal variant numbers from different enums stay unequal.
  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

std::string_view to_string(DecodeError::Kind kind);

// Result<> holds no value, only success or an error; such results go through JBIG2_CHECK, since
// JBIG2_TRY yields a value.
template <class T = void>
using Result = std::expected<T, DecodeError>;

// The returned std::unexpected converts to a Result of any value type, so one helper serves every
// return type.
inline std::unexpected<DecodeError> fail(DecodeError e) { return std::unexpected(e); }

}  // namespace tarnwick_jbig2

// Evaluates a Result; on failure returns its error from the enclosing function, else yields
// the value.
#define JBIG2_TRY(...)                                                           \
  ({                                                                             \
    auto&& jbig2_try_result_ = (__VA_ARGS__);                                    \
    if (!jbig2_try_result_) return ::std::unexpected(jbig2_try_result_.error()); \
    std::move(*jbig2_try_result_);                                               \
  })

// As JBIG2_TRY for a Result<void>.
#define JBIG2_CHECK(...)                                                         \
  do {                                                                           \
    auto&& jbig2_try_result_ = (__VA_ARGS__);                                    \
    if (!jbig2_try_result_) return ::std::unexpected(jbig2_try_result_.error()); \
  } while (0)
