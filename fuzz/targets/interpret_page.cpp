// The page run (at most 8 pages) against a device that keeps nothing but asks
// the font model for each glyph's outline, with the operators bounded per stream.
#include <cstddef>
#include <cstdint>

#include "page_run.hpp"
#include "pdf-interpret/context.hpp"
#include "pdf-interpret/device.hpp"
#include "pdf-interpret/font/font.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-syntax/pdf.hpp"
#include "walk.hpp"

namespace {

using namespace pdf_interpret::device;

// Keeps nothing, but asks the font model for each glyph's outline.
class OutlineDevice final : public NullDevice {
 public:
  void draw_glyph(const pdf_interpret::font::Glyph& glyph, const Affine&, const Affine&,
                  const Paint&, const GlyphDrawMode&) override {
    if (auto* g = glyph.as_outline(); g && outlines_ < 2000) {
      ++outlines_;
      (void)pdf_interpret::font::outline(*g);
    }
  }

 private:
  int outlines_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pdf = pdf_syntax::Pdf::new_with_password(fuzz::copy(data, size), {});
  if (!pdf) return 0;
  const auto& pages = pdf->pages();
  for (size_t i = 0; i < pages.len() && i < 8; ++i) {
    OutlineDevice device;
    fuzz::run_page(*pdf, pages.get(i), device, 50000);
  }
  return 0;
}
