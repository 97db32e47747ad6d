// Document information and the decoder of PDF text strings it uses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pdf_syntax {
class Pdf;
}

namespace pdf_engine {

struct DocumentInfo {
  std::optional<std::string> title, author, subject, keywords, creator, producer;
};

// A PDF string's bytes as UTF-8: UTF-16 with a byte-order mark, else UTF-8
// when valid (a byte-order mark dropped), else PDFDocEncoding.
std::string bytes_to_string(std::span<const uint8_t> bytes);

DocumentInfo document_info(const pdf_syntax::Pdf& pdf);

}  // namespace pdf_engine
