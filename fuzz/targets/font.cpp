// Fonts through the interpreter's font model. An input that starts like a
// font program (TrueType, OpenType, a collection) is embedded twice: as a
// simple TrueType font and as the descendant of an Identity-H Type 0 font
// (CFF-flavoured OpenType as FontFile3, the rest as FontFile2). Any other
// input is object bodies (see walk.hpp) whose first, object 3, is a font
// dictionary: Type 1, TrueType, Type 0 with an embedded CMap, Type 3 and so
// on. Each font answers glyph, outline, advance, displacement and Unicode for
// every one-byte code and a sample of two-byte codes, and a page shows those
// codes through the interpreter (Type 3 procedures run).
#include "pdf-interpret/font/font.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page_run.hpp"
#include "pdf-interpret/context.hpp"
#include "pdf-interpret/device.hpp"
#include "pdf-interpret/font/type3.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-interpret/interpret/type3_glyph.hpp"
#include "pdf-interpret/settings.hpp"
#include "pdf-syntax/pdf.hpp"
#include "walk.hpp"

namespace {

using namespace pdf_interpret;
using namespace pdf_interpret::device;

// Asks each outline glyph for its outline and Unicode text, and runs Type 3
// procedures on itself.
class GlyphDevice final : public NullDevice {
 public:
  void draw_glyph(const font::Glyph& glyph, const Affine& transform, const Affine& glyph_transform,
                  const Paint& paint, const GlyphDrawMode&) override {
    if (++glyphs_ > 4000) return;
    (void)font::as_unicode(glyph);
    if (auto* g = glyph.as_outline()) {
      (void)font::outline(*g);
      (void)font::advance_width(*g);
      (void)font::identifier(*g).cache_key();
    } else if (auto* t3 = glyph.as_type3()) {
      font::render_type3_glyph(*t3, transform, glyph_transform, paint, *this);
    }
  }

 private:
  int glyphs_ = 0;
};

// Every byte, then every second byte after 0, then pairs climbing both bytes:
// one-byte codes, and two-byte codes in and beyond the first rows.
std::string sample_codes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += char(i);
  for (int i = 0; i < 256; ++i) s += {'\0', char(i)};
  for (int i = 0; i < 256; ++i) s += {char(i), char((i * 7) & 0xFF)};
  return s;
}

void query(const font::Font& f, std::string_view text) {
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  (void)f.is_vertical();
  (void)f.record_key();
  int outlines = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto [code, len] = f.read_code(bytes, at);
    at += len == 0 ? 1 : len;
    const std::uint32_t glyph = f.map_code(code);
    (void)f.advance_width(code);
    (void)f.code_advance(code);
    (void)f.origin_displacement(code);
    (void)f.char_code_to_unicode(code);
    (void)f.stretch(glyph, code);
    if (++outlines <= 600) (void)f.outline(glyph, code);
  }
}

void run(const std::vector<std::string_view>& objects) {
  static const std::string codes = sample_codes();
  std::string hex;
  for (unsigned char c : codes) {
    static const char digits[] = "0123456789ABCDEF";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  // The page shows the one-byte codes and the first row of two-byte codes,
  // filled and then stroked; the direct queries cover the rest.
  const std::string shown = hex.substr(0, 1024);
  const std::string content = "BT /F 10 Tf 2 0 0 2 10 100 Tm <" + shown + "> Tj 1 Tr 0 1 Td <" +
                              shown.substr(0, 256) + "> Tj ET";
  auto pdf = fuzz::document(objects, "/Resources<</Font<</F 3 0 R>>>>", content);
  if (!pdf) return;
  if (auto dict = pdf->xref().get<pdf_syntax::Dict>(pdf_syntax::ObjectIdentifier{3, 0})) {
    if (auto f = font::Font::create(*dict, interpret::InterpreterSettings{})) query(*f, codes);
  }
  const auto& pages = pdf->pages();
  if (pages.len() == 0) return;
  GlyphDevice device;
  fuzz::run_page(*pdf, pages.get(0), device, 50000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const bool cff = in.starts_with("OTTO");
  if (cff || in.starts_with(std::string_view("\0\1\0\0", 4)) || in.starts_with("true") ||
      in.starts_with("ttcf")) {
    const std::string program = "<</Length " + std::to_string(size) +
                                (cff ? "/Subtype/OpenType" : "") + ">>stream\n" + std::string(in) +
                                "\nendstream";
    const std::string descriptor =
        std::string(
            "<</Type/FontDescriptor/FontName/F/Flags 4/FontBBox[0 -200 1000 900]"
            "/ItalicAngle 0/Ascent 800/Descent -200/CapHeight 700/StemV 80/") +
        (cff ? "FontFile3" : "FontFile2") + " 4 0 R>>";
    run(
        {"<</Type/Font/Subtype/TrueType/BaseFont/F/FirstChar 0/LastChar 255"
         "/Encoding/WinAnsiEncoding/FontDescriptor 5 0 R>>",
         program, descriptor});
    const std::string cid = std::string("<</Type/Font/Subtype/") +
                            (cff ? "CIDFontType0" : "CIDFontType2") +
                            "/BaseFont/F/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)"
                            "/Supplement 0>>/FontDescriptor 5 0 R/DW 500/W[1[600 700]20 30 400]"
                            "/CIDToGIDMap/Identity>>";
    run({"<</Type/Font/Subtype/Type0/BaseFont/F/Encoding/Identity-H/DescendantFonts[6 0 R]>>",
         program, descriptor, cid});
    return 0;
  }
  run(fuzz::bodies(data, size));
  return 0;
}
