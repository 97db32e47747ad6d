/*
 * Gathers a page's boxes and rotation, reading trim, bleed and art boxes straight from its
 * dictionary, each empty when absent.
 */
#include "pdf-engine/geometry.hpp"

namespace pdf_engine {

PageGeometry extract_geometry(const pdf_syntax::Page& page) {
  const pdf_syntax::Dict& d = page.page_dict();
  return {page.media_box(),
          page.crop_box(),
          d.get<pdf_syntax::Rect>("TrimBox"),
          d.get<pdf_syntax::Rect>("BleedBox"),
          d.get<pdf_syntax::Rect>("ArtBox"),
          page.rotation()};
}

}  // namespace pdf_engine
