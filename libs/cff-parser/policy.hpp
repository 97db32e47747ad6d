// The font checks read CFF programs more strictly than the content interpreter:
// same reader templates, these switches.
#pragma once

#include "pdf-font/font/argstack.hpp"

namespace cff_parser {

struct StrictPolicy {
  using Float = double;
  using Stack = pdf_font::font::argstack::BasicArgumentsStack<double>;

  static constexpr bool kOutlineOperations = false;
  static constexpr bool kCharsetRangesMayOvershoot = false;
  static constexpr bool kPredefinedCharsetLookup = false;
  static constexpr bool kEncodingForCidPrograms = true;
  static constexpr bool kStandardStringsFirst = true;
  static constexpr bool kCidWidths = true;

  static constexpr bool kSkipReservedOperators = false;
  static constexpr bool kDotsectionAndDiv = false;
  static constexpr bool kEndOnEmptyStack = false;
  static constexpr bool kWidthOnlySeacBaseOnly = true;
  static constexpr double kSubrNumberLimit = 2147483647.0;
};

}  // namespace cff_parser
