/*
 * Gives each CharstringError the spelling of its enumerator as text; the views refer to string
 * literals and stay valid for the whole run of the program.
 */
#include "pdf-font/font/charstring_error.hpp"

namespace pdf_font::font {

std::string_view to_string(CharstringError e) {
  // There is no default case, so that a compiler with enum-switch warnings can point out a new
  // enumerator without a text here.
  switch (e) {
    case CharstringError::GlyphNotFound:
      return "GlyphNotFound";
    case CharstringError::TruncatedCharstring:
      return "TruncatedCharstring";
    case CharstringError::EmptyOutline:
      return "EmptyOutline";
    case CharstringError::ReservedOperator:
      return "ReservedOperator";
    case CharstringError::UnsupportedEscape:
      return "UnsupportedEscape";
    case CharstringError::NoEndchar:
      return "NoEndchar";
    case CharstringError::BytesAfterEndchar:
      return "BytesAfterEndchar";
    case CharstringError::CallDepthExceeded:
      return "CallDepthExceeded";
    case CharstringError::StackFull:
      return "StackFull";
    case CharstringError::BadArgumentCount:
      return "BadArgumentCount";
    case CharstringError::BoundsOutOfRange:
      return "BoundsOutOfRange";
    case CharstringError::NoCurrentPoint:
      return "NoCurrentPoint";
    case CharstringError::BadSubroutineNumber:
      return "BadSubroutineNumber";
    case CharstringError::NoLocalSubrs:
      return "NoLocalSubrs";
    case CharstringError::BadAccentedGlyph:
      return "BadAccentedGlyph";
    case CharstringError::OperationLimitExceeded:
      return "OperationLimitExceeded";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an integer; the
  // function must still return a view.
  return "CharstringError";
}

}  // namespace pdf_font::font
