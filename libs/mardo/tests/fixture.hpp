// Hand-built PDF files for the editable-model tests: objects are appended as
// text, their offsets recorded, and tables written from those offsets.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/document.hpp"
#include "mardo/object.hpp"

namespace mardo_test {

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline tarnwick_mardo::Bytes to_bytes(std::string_view s) { return {s.begin(), s.end()}; }
inline std::string to_string(const tarnwick_mardo::Bytes& b) { return {b.begin(), b.end()}; }

struct PdfBuilder {
  std::string data;
  std::map<std::uint32_t, std::size_t> offsets;

  explicit PdfBuilder(std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n")
      : data(std::move(header)) {}

  // "n g obj\n<body>\nendobj\n"; returns its offset.
  std::size_t obj(std::uint32_t n, std::string_view body, std::uint16_t g = 0) {
    const std::size_t at = data.size();
    offsets[n] = at;
    data +=
        std::to_string(n) + " " + std::to_string(g) + " obj\n" + std::string(body) + "\nendobj\n";
    return at;
  }
  std::size_t raw(std::string_view s) {
    const std::size_t at = data.size();
    data += s;
    return at;
  }
  // A classic table with one subsection per run of listed numbers; `free` numbers get "f" lines.
  std::size_t table(const std::vector<std::uint32_t>& in_use, std::string_view trailer,
                    const std::vector<std::uint32_t>& free = {}) {
    std::map<std::uint32_t, std::string> lines;
    for (const auto n : in_use) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%010zu %05d n\r\n", offsets.at(n), 0);
      lines[n] = buf;
    }
    for (const auto n : free) lines[n] = "0000000000 00001 f\r\n";
    const std::size_t at = data.size();
    data += "xref\n";
    auto it = lines.begin();
    while (it != lines.end()) {
      auto end = it;
      std::uint32_t expect = it->first;
      std::string body;
      while (end != lines.end() && end->first == expect) {
        body += end->second;
        ++end;
        ++expect;
      }
      data += std::to_string(it->first) + " " + std::to_string(expect - it->first) + "\n" + body;
      it = end;
    }
    data += "trailer\n" + std::string(trailer) + "\n";
    return at;
  }
  std::string finish(std::size_t xref_at) {
    data += "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    return data;
  }
};

// A cross-reference stream body ("<<…>>stream…endstream") with W [1 4 2].
struct XrefRow {
  std::uint32_t number;
  std::uint8_t type;
  std::uint32_t f2;
  std::uint16_t f3;
};
inline std::string xref_stream_body(const std::vector<XrefRow>& rows, std::string_view extra_keys) {
  std::string content;
  std::string index;
  for (const auto& r : rows) {
    content += static_cast<char>(r.type);
    for (int s = 24; s >= 0; s -= 8) content += static_cast<char>(r.f2 >> s);
    content += static_cast<char>(r.f3 >> 8);
    content += static_cast<char>(r.f3);
    index += std::to_string(r.number) + " 1 ";
  }
  return "<</Type/XRef/W[1 4 2]/Index[" + index + "]/Length " + std::to_string(content.size()) +
         " " + std::string(extra_keys) + ">>stream\n" + content + "\nendstream";
}

inline tarnwick_mardo::Result<tarnwick_mardo::Document> load(std::string_view pdf) {
  return tarnwick_mardo::Document::load_mem(as_bytes(pdf));
}

}  // namespace mardo_test
