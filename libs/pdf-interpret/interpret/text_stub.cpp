// Stand-ins until the font model lands: no font loads, so text shows nothing
// and does not advance. Delete this file when defining these functions.
#include "pdf-interpret/interpret/text_hooks.hpp"

namespace pdf_interpret::font {

std::shared_ptr<const Font> load_font(const pdf_syntax::Dict&,
                                      const interpret::InterpreterSettings&) {
  return nullptr;
}
std::shared_ptr<const Font> load_default_font(const interpret::InterpreterSettings&) {
  return nullptr;
}
bool is_vertical(const Font&) { return false; }
std::pair<float, float> code_advance(const Font&, std::uint32_t) { return {0.0f, 0.0f}; }
std::optional<support::BezPath> glyph_outline(const OutlineGlyph&) { return std::nullopt; }

}  // namespace pdf_interpret::font

namespace pdf_interpret::interpret::text {

void show_text_string(context::Context&, device::Device&, const pdf_syntax::Resources&,
                      std::span<const std::uint8_t>) {}

}  // namespace pdf_interpret::interpret::text
