// What one document keeps for rendering across the renders of its pages.
#pragma once

#include <cstddef>
#include <memory>

#include "pdf-render/cache_budgets.hpp"
#include "pdf-render/document_images.hpp"
#include "pdf-render/glyph_cache.hpp"

namespace pdf_syntax {
class XRef;
}

namespace pdf_render {

// The glyph masks and painted images of one document, shared by every
// thread rendering its pages (each cache takes its own lock).
class DocumentRenderData {
 public:
  explicit DocumentRenderData(const pdf_syntax::XRef& xref, const CacheBudgets& budgets = {})
      : xref_(&xref),
        budgets_(budgets),
        glyphs_(budgets.glyph_mask_bytes),
        images_(budgets.image_bytes) {}

  // Renders of another document's pages keep nothing here.
  bool belongs_to(const pdf_syntax::XRef& xref) const { return &xref == xref_; }
  const CacheBudgets& budgets() const { return budgets_; }
  glyphs::DocumentGlyphs& glyphs() { return glyphs_; }
  DocumentImages& images() { return images_; }

 private:
  const pdf_syntax::XRef* xref_;
  const CacheBudgets budgets_;
  glyphs::DocumentGlyphs glyphs_;
  DocumentImages images_;
};

}  // namespace pdf_render
