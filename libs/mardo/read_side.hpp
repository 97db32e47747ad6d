// The read-only model's open of the bytes an editable load reads, which the
// load asks what that model shows of them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "pdf-syntax/pdf.hpp"

namespace tarnwick_mardo {

inline auto read_side(std::span<const std::uint8_t> bytes, std::string_view password) {
  const pdf_syntax::Bytes pw(reinterpret_cast<const std::uint8_t*>(password.data()),
                             password.size());
  return pdf_syntax::Pdf::new_with_password(pdf_syntax::PdfData(nullptr, bytes), pw);
}

}  // namespace tarnwick_mardo
