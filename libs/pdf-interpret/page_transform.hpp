// The interpreter's view of a page: its page-to-device base transform. The
// arithmetic belongs to the page itself (pdf-syntax); the renderer and the
// text extractor reach it through here.
#pragma once

#include <concepts>

#include "support/geometry.hpp"

namespace pdf_syntax {
class Page;
}

namespace pdf_interpret {

// The page's page-to-device base transform; `y_down` when device space has
// its y axis pointing down (the rasteriser), false for text extraction.
support::Affine initial_transform(const pdf_syntax::Page& page, bool y_down);

// Anything that gives a base transform the way a page does.
template <class P>
concept PageExt = requires(const P& p, bool y_down) {
  { initial_transform(p, y_down) } -> std::same_as<support::Affine>;
};

}  // namespace pdf_interpret
