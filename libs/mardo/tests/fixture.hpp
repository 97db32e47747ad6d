// Hand-built PDF files for the editable-model tests (test_support::PdfBuilder),
// and cross-reference streams for them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/document.hpp"
#include "mardo/object.hpp"
#include "test-support/pdf_builder.hpp"

namespace mardo_test {

// Only a view: the text must outlive the span, while to_bytes makes a copy.
inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline tarnwick_mardo::Bytes to_bytes(std::string_view s) { return {s.begin(), s.end()}; }
inline std::string to_string(const tarnwick_mardo::Bytes& b) { return {b.begin(), b.end()}; }

using test_support::PdfBuilder;

// A cross-reference stream body ("<<…>>stream…endstream") with W [1 4 2].
struct XrefRow {
  // Goes into /Index, not into the row's bytes.
  std::uint32_t number;
  std::uint8_t type;
  std::uint32_t f2;
  std::uint16_t f3;
};
// Gives each row its own /Index pair with a count of 1, so numbers may have gaps: rows 0 and 5
// yield "0 1 5 1 ". The integer types of the row match the widths 1, 4 and 2.
inline std::string xref_stream_body(const std::vector<XrefRow>& rows, std::string_view extra_keys) {
  std::string content;
  std::string index;
  for (const auto& r : rows) {
    test_support::append_xref_row(content, r.type, r.f2, r.f3);
    index += std::to_string(r.number) + " 1 ";
  }
  // /Length is taken from the finished rows and leaves out the newline before endstream.
  return "<</Type/XRef/W[1 4 2]/Index[" + index + "]/Length " + std::to_string(content.size()) +
         " " + std::string(extra_keys) + ">>stream\n" + content + "\nendstream";
}

inline tarnwick_mardo::Result<tarnwick_mardo::Document> load(std::string_view pdf) {
  return tarnwick_mardo::Document::load_mem(as_bytes(pdf));
}

}  // namespace mardo_test
