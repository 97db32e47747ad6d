// Documents with an /AcroForm for the field-tree tests: a catalog (1), a page
// tree (2) and `pages` pages numbered from 3, each with its /Annots value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pdf-forms/parse.hpp"
#include "pdf-syntax/pdf.hpp"
#include "pdf-syntax/tests/fixture.hpp"

namespace forms_fixture {

// `acroform` is the catalog's /AcroForm value (empty: none); `objects` are
// further objects, numbered from 20.
inline std::string document(const std::string& acroform, const std::string& objects,
                            const std::vector<std::string>& page_annots = {""}) {
  std::string kids, page_objects;
  for (size_t i = 0; i < page_annots.size(); ++i) {
    const int n = static_cast<int>(3 + i);
    kids += std::to_string(n) + " 0 R ";
    page_objects += "{{obj " + std::to_string(n) + " 0}} << /Type /Page /Parent 2 0 R ";
    if (!page_annots[i].empty()) page_objects += "/Annots " + page_annots[i] + " ";
    page_objects += ">> endobj\n";
  }
  return "%PDF-1.7\n{{obj 1 0}} << /Type /Catalog /Pages 2 0 R " +
         (acroform.empty() ? std::string() : "/AcroForm " + acroform) +
         " >> endobj\n{{obj 2 0}} << /Type /Pages /Kids [" + kids + "] /Count " +
         std::to_string(page_annots.size()) + " >> endobj\n" + page_objects + objects +
         "{{xref}}trailer\n<< /Size 999 /Root 1 0 R >>\nstartxref\n{{startxref}}\n%%EOF\n";
}

// The document opened and its tree read; the document stays open beside it.
struct Parsed {
  std::optional<pdf_syntax::Pdf> pdf;
  std::optional<tarnwick_forms::tree::FieldTree> tree;
};

inline Parsed parse(const std::string& acroform, const std::string& objects,
                    const std::vector<std::string>& page_annots = {""}) {
  Parsed p;
  auto pdf = fixture::open(document(acroform, objects, page_annots));
  if (!pdf) return p;
  p.pdf.emplace(std::move(*pdf));
  p.tree = tarnwick_forms::parse::parse_acroform(*p.pdf);
  return p;
}

}  // namespace forms_fixture
