// The boxes and rotation of one page.
#pragma once

#include <optional>

#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/page/page.hpp"

namespace pdf_engine {

struct PageGeometry {
  pdf_syntax::Rect media_box;
  pdf_syntax::Rect crop_box;
  std::optional<pdf_syntax::Rect> trim_box, bleed_box, art_box;  // the page's own, not inherited
  pdf_syntax::Rotation rotation = pdf_syntax::Rotation::Deg0;
};

PageGeometry extract_geometry(const pdf_syntax::Page& page);

}  // namespace pdf_engine
