// CFF programs through both readers: every glyph's name and width, and with
// the first reader the outline of every glyph.
#include "cff-parser/cff.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

#include "pdf-font/font/cff/policy.hpp"
#include "pdf-font/font/cff/table.hpp"
#include "pdf-font/font/outline.hpp"

using First = pdf_font::font::cff::BasicTable<pdf_font::font::cff::LenientPolicy>;
using Second = cff_parser::cff::Table;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  if (auto t = First::parse(in)) {
    pdf_font::font::DummyOutline sink;
    // The counter is wider than the 16-bit glyph ids, so a count above 65535 would still end the
    // loop.
    for (uint32_t gid = 0; gid < t->number_of_glyphs(); ++gid) {
      (void)t->glyph_name(uint16_t(gid));
      (void)t->glyph_width(uint16_t(gid));
      (void)t->glyph_matrix(uint16_t(gid));
      (void)t->outline(uint16_t(gid), sink);
    }
    // An int counter, because a uint8_t would wrap from 255 to 0 and never reach 256.
    for (int code = 0; code < 256; ++code) (void)t->glyph_index(uint8_t(code));
    for (uint32_t cid = 0; cid < 64; ++cid) (void)t->glyph_index_by_cid(uint16_t(cid));
  }
  // Runs whether or not the first reader accepted the input; the two results are not compared.
  if (auto t = Second::parse(in)) {
    for (uint32_t gid = 0; gid < t->number_of_glyphs(); ++gid) {
      // Feeds each name found back into the lookup by name; glyphs without one skip it.
      if (auto name = t->glyph_name(uint16_t(gid))) (void)t->glyph_index_by_name(*name);
      (void)t->glyph_width(uint16_t(gid));
    }
    for (int code = 0; code < 256; ++code) (void)t->glyph_index(uint8_t(code));
  }
  return 0;
}
