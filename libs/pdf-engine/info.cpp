/*
 * Turns the document's metadata strings into UTF-8. Each present entry goes through one decoder,
 * which tries the byte order marks first, then valid UTF-8, and last the single-byte
 * PDFDocEncoding tables. That last step accepts any byte, so decoding has no failure result.
 */
#include "pdf-engine/info.hpp"

#include "pdf-engine/text_unicode.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/pdf.hpp"

namespace pdf_engine {

namespace {

// PDFDocEncoding where it differs from ISO 8859-1; codes it leaves
// undefined (0x7F, 0x9F, 0xAD) keep their own number.
constexpr char16_t kPdfDocLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                    0x02DD, 0x02DB, 0x02DA, 0x02DC};  // 0x18..0x1F
constexpr char16_t kPdfDocHigh[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212, 0x2030,
    0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};  // 0x80..0xA0

// Codes outside both tables equal their Unicode number. For example, 0x80 takes entry 0 and gives
// U+2022, while 0x41 is returned as it is.
char32_t pdf_doc_char(uint8_t b) {
  if (b >= 0x18 && b <= 0x1F) return kPdfDocLow[b - 0x18];
  if (b >= 0x80 && b <= 0xA0) return kPdfDocHigh[b - 0x80];
  return b;
}

std::string utf16_to_string(std::span<const uint8_t> b, bool big_endian) {
  std::string out;
  size_t n = b.size() / 2;  // a last odd byte is dropped
  out.reserve(n * 2);
  auto unit = [&](size_t i) -> char32_t {
    return big_endian ? (char32_t(b[2 * i]) << 8) | b[2 * i + 1]
                      : (char32_t(b[2 * i + 1]) << 8) | b[2 * i];
  };
  for (size_t i = 0; i < n; ++i) {
    char32_t u = unit(i);
    // A high surrogate is joined only with a low one right after it: D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = U+1F600. The extra increment skips the low half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      char32_t lo = unit(i + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate without its partner becomes U+FFFD, because UTF-8 can't encode it.
    append_utf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  return out;
}

}  // namespace

std::string bytes_to_string(std::span<const uint8_t> b) {
  if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return utf16_to_string(b.subspan(2), true);
  // Not conforming, but written by some producers; as bytes it would be noise.
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return utf16_to_string(b.subspan(2), false);
  // This must come before the single-byte fallback, which would turn each byte of a multi-byte
  // character into a separate one. Plain ASCII also leaves here unchanged.
  if (pdf_syntax::is_valid_utf8(b)) {
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) b = b.subspan(3);
    return std::string(b.begin(), b.end());
  }
  std::string out;
  out.reserve(b.size() * 2);
  for (uint8_t c : b) append_utf8(out, pdf_doc_char(c));
  return out;
}

// A missing entry stays nullopt, while one present but empty becomes an empty string.
DocumentInfo document_info(const pdf_syntax::Pdf& pdf) {
  const pdf_syntax::Metadata& m = pdf.metadata();
  auto decode = [](const std::optional<std::vector<uint8_t>>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    return bytes_to_string(*v);
  };
  return {decode(m.title),    decode(m.author),  decode(m.subject),
          decode(m.keywords), decode(m.creator), decode(m.producer)};
}

}  // namespace pdf_engine
