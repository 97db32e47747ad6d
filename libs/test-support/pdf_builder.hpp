// Small PDF files written as text, with the offsets and cross-reference
// tables computed here, for tests that need a file of a chosen shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Expands a file template:
//   {{obj N G}}     "N G obj", remembering where it starts
//   {{xref}}        a classic table of every object since the previous table
//   {{prev}}        offset of the table before the latest one
//   {{startxref}}   offset of the latest table
std::string expand(std::string_view tmpl);

// A stream object's body with an exact /Length:
// "<< entries /Length n >>\nstream\n<data>\nendstream".
std::string stream(std::string_view entries, std::string_view data);

// One row of a cross-reference stream with widths [1 4 2].
void append_xref_row(std::string& out, std::uint8_t type, std::uint32_t field2,
                     std::uint16_t field3);

// A file appended piece by piece; object offsets are recorded for the tables
// written after them, and may be set by hand to point anywhere.
struct PdfBuilder {
  std::string data;
  std::map<std::uint32_t, std::size_t> offsets;

  explicit PdfBuilder(std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n")
      : data(std::move(header)) {}

  // "n g obj\n<body>\nendobj\n"; returns its offset.
  std::size_t obj(std::uint32_t n, std::string_view body, std::uint16_t g = 0);
  std::size_t raw(std::string_view s);
  // A table with one subsection per run of listed numbers (all generation 0);
  // `free` numbers get "f" lines. Returns its offset.
  std::size_t table(const std::vector<std::uint32_t>& in_use, std::string_view trailer,
                    const std::vector<std::uint32_t>& free = {});
  // One subsection from 0 to the largest object; numbers without an object are
  // free. The trailer is "<</Size n " + `entries` + ">>".
  std::size_t full_table(std::string_view entries);
  // "startxref" naming `xref_at`, and the end-of-file marker.
  std::string finish(std::size_t xref_at);
};

// "%PDF-1.7" and `bodies` keyed by object number (generation 0) under a full
// table; `trailer_entries` follow /Size in the trailer.
std::string classic_file(const std::map<int, std::string>& bodies,
                         std::string_view trailer_entries = "/Root 1 0 R");

}  // namespace test_support
