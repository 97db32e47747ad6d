// Documents for the document checks: pages with chosen entries and content,
// the catalog with chosen entries, extra objects numbered by the caller.
#pragma once

#include <string>
#include <vector>

#include "check_util.hpp"

namespace doc_fixture {

// Catalog 1 (with `catalog_extra`), pages 2, metadata 4 declaring 2B, the
// pages as objects 10, 11, ... (each "<< /Type /Page /Parent 2 0 R" and its
// entry of `pages`), then `objects` (numbered by the caller, from 20 on
// avoids them all).
inline std::string doc(const std::vector<std::string>& pages, const std::string& objects = "",
                       const std::string& catalog_extra = "") {
  std::string out(pdfa_fixture::kHeader);
  out += "{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R " + catalog_extra +
         " >>\nendobj\n";
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(10 + i) + " 0 R ";
  out += "{{obj 2 0}}\n<< /Type /Pages /Kids [" + kids + "] /Count " +
         std::to_string(pages.size()) + " >>\nendobj\n";
  out += "{{obj 4 0}}\n" +
         pdfa_fixture::stream("/Type /Metadata /Subtype /XML", pdfa_fixture::packet("2", "B")) +
         "\nendobj\n";
  for (size_t i = 0; i < pages.size(); ++i)
    out += "{{obj " + std::to_string(10 + i) +
           " 0}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + pages[i] +
           " >>\nendobj\n";
  out += objects;
  out +=
      "{{xref}}trailer\n<< /Size 1000 /Root 1 0 R /ID [<0102><0102>] >>\nstartxref\n"
      "{{startxref}}\n%%EOF\n";
  return out;
}

// One page.
inline std::string page(const std::string& page_extra, const std::string& objects = "",
                        const std::string& catalog_extra = "") {
  return doc({page_extra}, objects, catalog_extra);
}

// Object `n` holding `body`.
inline std::string obj(int n, const std::string& body) {
  return "{{obj " + std::to_string(n) + " 0}}\n" + body + "\nendobj\n";
}

// Object `n`, a stream of `data` with `entries` in its dictionary.
inline std::string stream_obj(int n, const std::string& entries, const std::string& data) {
  return obj(n, pdfa_fixture::stream(entries, data));
}

// Page content as object `n` and the page entry naming it.
inline std::string contents(int n) { return "/Contents " + std::to_string(n) + " 0 R"; }

}  // namespace doc_fixture
