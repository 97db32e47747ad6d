// Read-only views of a page's annotations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf-annot/types.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/dict.hpp"

namespace pdf_syntax {
class Page;
}

namespace pdf_annot::annotation {

using types::AnnotationType;

// One annotation dictionary; each reader looks its key up when asked. The
// document it was read from must outlive it.
class Annotation {
 public:
  explicit Annotation(pdf_syntax::Dict dict) : dict_(std::move(dict)) {}

  // The dictionaries of the page's /Annots in order, up to the first element
  // that is not one; empty without /Annots.
  static std::vector<Annotation> from_page(const pdf_syntax::Page& page);

  // /Subtype as a name; Unknown when absent or not a name.
  AnnotationType annotation_type() const;
  // /Rect, corners normalised.
  std::optional<pdf_syntax::Rect> rect() const;
  // /T and /Contents as text strings (a name or other kind gives none).
  std::optional<std::string> author() const;
  std::optional<std::string> contents() const;

  const pdf_syntax::Dict& dict() const { return dict_; }

 private:
  pdf_syntax::Dict dict_;
};

}  // namespace pdf_annot::annotation
