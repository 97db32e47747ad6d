// The one failure of building an annotation and attaching it to a page.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace pdf_annot::error {

enum class AnnotBuildErrorKind : std::uint8_t {
  PageOutOfRange,      // page number and page count
  AppearanceEncode,    // the object model's display text
  InvalidRect,         // no width or no height
  PageMutationFailed,  // the page dictionary cannot be changed
};

struct AnnotBuildError {
  AnnotBuildErrorKind kind = AnnotBuildErrorKind::InvalidRect;
  std::uint64_t page = 0;  // PageOutOfRange
  std::uint64_t page_count = 0;
  std::string text;  // AppearanceEncode

  static AnnotBuildError page_out_of_range(std::uint64_t page, std::uint64_t count) {
    return {AnnotBuildErrorKind::PageOutOfRange, page, count, {}};
  }
  static AnnotBuildError appearance_encode(std::string text) {
    return {AnnotBuildErrorKind::AppearanceEncode, 0, 0, std::move(text)};
  }
  static AnnotBuildError simple(AnnotBuildErrorKind kind) { return {kind, 0, 0, {}}; }
};

template <typename T>
using AnnotResult = std::expected<T, AnnotBuildError>;

// The error has no display text: it is shown in its variant form, the name and
// its fields in parentheses: PageOutOfRange(5, 3), AppearanceEncode("…"),
// InvalidRect, PageMutationFailed.
std::string to_string(const AnnotBuildError& e);

}  // namespace pdf_annot::error
