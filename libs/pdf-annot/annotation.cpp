/*
 * Wraps a page's annotation dictionaries in Annotation objects and reads single entries from them
 * on request, keeping no parsed values between calls. An absent entry or one of another kind gives
 * nullopt, or Unknown for the subtype.
 */
#include "pdf-annot/annotation.hpp"

#include "pdf-manip/text_string.hpp"
#include "pdf-syntax/object/string.hpp"
#include "pdf-syntax/page/page.hpp"

namespace pdf_annot::annotation {

namespace {

// Converts to UTF-8 only after the typed lookup succeeds, so a missing entry stays distinct from
// an empty string.
std::optional<std::string> text_entry(const pdf_syntax::Dict& d, std::string_view key) {
  auto s = d.get<pdf_syntax::String>(key);
  if (!s) return std::nullopt;
  return pdf_manip::text_string::text_string_to_utf8(s->as_bytes());
}

}  // namespace

std::vector<Annotation> Annotation::from_page(const pdf_syntax::Page& page) {
  std::vector<Annotation> out;
  for (auto& d : page.annots()) out.emplace_back(std::move(d));
  return out;
}

AnnotationType Annotation::annotation_type() const {
  auto n = dict_.get<pdf_syntax::Name>("Subtype");
  return n ? types::annotation_type_from_name(n->as_bytes()) : AnnotationType::Unknown;
}

std::optional<pdf_syntax::Rect> Annotation::rect() const {
  return dict_.get<pdf_syntax::Rect>("Rect");
}

std::optional<std::string> Annotation::author() const { return text_entry(dict_, "T"); }

std::optional<std::string> Annotation::contents() const { return text_entry(dict_, "Contents"); }

}  // namespace pdf_annot::annotation
