// Behaviour switches of the CFF reader. The content interpreter's reader uses
// Lenient; the font checks' stricter reader (cff_parser) supplies its own policy
// with the same members, and both instantiate the same templates.
#pragma once

#include "pdf-font/font/argstack.hpp"

namespace pdf_font::font::cff {

struct LenientPolicy {
  // Charstring operands, current point and widths.
  using Float = float;
  using Stack = argstack::ArgumentsStack;

  // The Table offers outline, glyph_matrix and glyph_index_by_cid.
  static constexpr bool kOutlineOperations = true;

  // Charset format 1/2 ranges may overshoot the glyph count.
  static constexpr bool kCharsetRangesMayOvershoot = true;
  // sid_to_gid answers for the predefined charsets (IsoAdobe: glyph = SID).
  static constexpr bool kPredefinedCharsetLookup = true;
  // The Encoding is read (and must be valid) for CID-keyed programs too.
  static constexpr bool kEncodingForCidPrograms = false;
  // glyph_index_by_name tries the standard strings before the String INDEX.
  static constexpr bool kStandardStringsFirst = false;
  // glyph_width answers for CID-keyed programs (Font DICT Private widths).
  static constexpr bool kCidWidths = false;

  // Reserved one-byte operators are skipped with a warning instead of failing.
  static constexpr bool kSkipReservedOperators = true;
  // dotsection and div are supported.
  static constexpr bool kDotsectionAndDiv = true;
  // A path operator with an empty stack that fails its checks ends the glyph.
  static constexpr bool kEndOnEmptyStack = true;
  // In width-only runs an accented glyph runs its base only and ignores its result.
  static constexpr bool kWidthOnlySeacBaseOnly = false;
  // Exclusive upper limit of a subroutine number before the bias.
  static constexpr double kSubrNumberLimit = 2147483648.0;
};

}  // namespace pdf_font::font::cff
