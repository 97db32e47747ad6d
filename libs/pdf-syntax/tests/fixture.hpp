// Hand-written PDF fixtures as text templates with computed offsets:
//   {{obj N G}}     "N G obj", remembering where it starts
//   {{xref}}        a classic table of every object since the previous table
//   {{prev}}        offset of the table before the latest one
//   {{startxref}}   offset of the latest table
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf-syntax/pdf.hpp"

namespace fixture {

inline std::string expand(const std::string& tmpl) {
  std::string out;
  std::map<std::pair<int, int>, size_t> pending;
  std::vector<size_t> tables;
  size_t i = 0;
  while (i < tmpl.size()) {
    size_t open = tmpl.find("{{", i);
    if (open == std::string::npos) {
      out += tmpl.substr(i);
      break;
    }
    out += tmpl.substr(i, open - i);
    size_t close = tmpl.find("}}", open);
    std::string tag = tmpl.substr(open + 2, close - open - 2);
    i = close + 2;
    if (tag.rfind("obj ", 0) == 0) {
      int n = 0, g = 0;
      sscanf(tag.c_str() + 4, "%d %d", &n, &g);
      pending[{n, g}] = out.size();
      out += std::to_string(n) + " " + std::to_string(g) + " obj";
    } else if (tag == "xref") {
      tables.push_back(out.size());
      out += "xref\n";
      if (pending.empty() || pending.begin()->first.first != 0)
        out += "0 1\n0000000000 65535 f\r\n";
      for (auto& [id, off] : pending) {
        char line[64];
        snprintf(line, sizeof line, "%d 1\n%010zu %05d n\r\n", id.first, off, id.second);
        out += line;
      }
      pending.clear();
    } else if (tag == "prev") {
      out += std::to_string(tables.size() >= 2 ? tables[tables.size() - 2] : 0);
    } else if (tag == "startxref") {
      out += std::to_string(tables.empty() ? 0 : tables.back());
    }
  }
  return out;
}

inline std::shared_ptr<const std::vector<uint8_t>> bytes(const std::string& s) {
  return std::make_shared<const std::vector<uint8_t>>(s.begin(), s.end());
}

inline std::expected<pdf_syntax::Pdf, pdf_syntax::LoadPdfError> open(const std::string& tmpl) {
  return pdf_syntax::Pdf::new_with_password(bytes(expand(tmpl)), {});
}

// A one-page document; `extra` adds objects (numbered from 4) before the table.
inline std::string simple(const std::string& extra = "", const std::string& trailer = "") {
  return "%PDF-1.7\n"
         "{{obj 1 0}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
         "{{obj 2 0}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
         "{{obj 3 0}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\n" +
         extra + "{{xref}}trailer\n<< /Size 100 /Root 1 0 R " + trailer +
         ">>\nstartxref\n{{startxref}}\n%%EOF\n";
}

}  // namespace fixture
