/*
 * Translates between annotation types and subtype names through one table indexed by the
 * enumerator's value. The table and the enum must therefore keep the same order and length, with
 * Unknown last.
 */
#include "pdf-annot/types.hpp"

#include <array>

namespace pdf_annot::types {

namespace {

constexpr std::array<std::string_view, 23> kNames = {
    "Text",    "Link",      "FreeText",  "Line",      "Square",         "Circle",
    "Polygon", "PolyLine",  "Highlight", "Underline", "Squiggly",       "StrikeOut",
    "Stamp",   "Caret",     "Ink",       "Popup",     "FileAttachment", "Sound",
    "Widget",  "Watermark", "Redact",    "Movie",     "Unknown"};

}  // namespace

AnnotationType annotation_type_from_name(std::string_view name) {
  // Unknown is not a subtype a file can name: only the 22 real ones match.
  for (size_t i = 0; i + 1 < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<AnnotationType>(i);
  return AnnotationType::Unknown;
}

// Views the bytes as characters without copying, so both overloads match alike.
AnnotationType annotation_type_from_name(std::span<const uint8_t> name) {
  return annotation_type_from_name(
      std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

std::string_view annotation_type_name(AnnotationType t) {
  const auto i = static_cast<size_t>(t);
  // A value beyond the table gives the last entry, "Unknown", instead of reading past its end.
  return i < kNames.size() ? kNames[i] : kNames.back();
}

}  // namespace pdf_annot::types
