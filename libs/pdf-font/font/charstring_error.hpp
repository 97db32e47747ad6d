// Failure of a charstring run, shared by the CFF and Type 1 interpreters.
#pragma once

#include <cstdint>
#include <string_view>

namespace pdf_font::font {

enum class CharstringError : std::uint8_t {
  GlyphNotFound = 0,
  TruncatedCharstring,
  EmptyOutline,
  ReservedOperator,
  UnsupportedEscape,
  NoEndchar,
  BytesAfterEndchar,
  CallDepthExceeded,
  StackFull,
  BadArgumentCount,
  BoundsOutOfRange,
  NoCurrentPoint,
  BadSubroutineNumber,
  NoLocalSubrs,
  BadAccentedGlyph,
  OperationLimitExceeded,  // a run executed more charstring bytes than allowed
};

std::string_view to_string(CharstringError e);

}  // namespace pdf_font::font
