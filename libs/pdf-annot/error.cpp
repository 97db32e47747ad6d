/*
 * Renders an AnnotBuildError as the name of its kind, followed in parentheses by the fields which
 * that kind fills.
 */
#include "pdf-annot/error.hpp"

#include <fmt/core.h>

#include "pdf-syntax/object/name.hpp"

namespace pdf_annot::error {

std::string to_string(const AnnotBuildError& e) {
  switch (e.kind) {
    case AnnotBuildErrorKind::PageOutOfRange:
      return fmt::format("PageOutOfRange({}, {})", e.page, e.page_count);
    case AnnotBuildErrorKind::AppearanceEncode:
      return fmt::format("AppearanceEncode({})", pdf_syntax::debug_quoted(e.text));
    case AnnotBuildErrorKind::InvalidRect:
      return "InvalidRect";
    case AnnotBuildErrorKind::PageMutationFailed:
      return "PageMutationFailed";
  }
  // Reached only when kind holds a value outside the four enumerators, since each of them returns
  // above.
  return "InvalidRect";
}

}  // namespace pdf_annot::error
