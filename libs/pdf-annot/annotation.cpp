#include "pdf-annot/annotation.hpp"

#include "pdf-syntax/object/string.hpp"
#include "pdf-syntax/page/page.hpp"
#include "support/utf8.hpp"

namespace pdf_annot::annotation {

namespace {

// 0x80 to 0xA0.
constexpr char16_t kHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};

std::optional<std::string> text_entry(const pdf_syntax::Dict& d, std::string_view key) {
  auto s = d.get<pdf_syntax::String>(key);
  if (!s) return std::nullopt;
  return pdf_string_to_string(s->as_bytes());
}

}  // namespace

char32_t pdfdoc_byte_to_char(uint8_t b) {
  if (b >= 0x80 && b <= 0xA0) return kHigh[b - 0x80];
  return b;
}

std::string pdf_string_to_string(std::span<const uint8_t> b) {
  if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return support::utf16be_to_utf8(b.subspan(2));
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
    return support::utf8_lossy(b.subspan(3));
  std::string out;
  out.reserve(b.size());
  for (uint8_t c : b) support::append_utf8(out, pdfdoc_byte_to_char(c));
  return out;
}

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
