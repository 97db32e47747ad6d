// Documents for the colour checks: pages with chosen dictionaries, objects
// numbered by the test (10 to 999), output intents and ICC profile headers.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "check_util.hpp"

namespace color_fixture {

// Page i is object kPageBase + i.
inline constexpr int kPageBase = 1000;

inline std::string obj(int n, const std::string& body) {
  return fmt::format("{{{{obj {} 0}}}}\n{}\nendobj\n", n, body);
}

inline std::string stream_obj(int n, const std::string& dict, const std::string& data) {
  return obj(n, pdfa_fixture::stream(dict, data));
}

// Each page body goes inside its page dictionary ("/Resources << ... >>").
inline std::string doc(const std::vector<std::string>& pages, const std::string& objects = "",
                       const std::string& catalog_extra = "", const std::string& pages_extra = "") {
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += fmt::format("{} 0 R ", kPageBase + i);
  std::string out(pdfa_fixture::kHeader);
  out += obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
  out += obj(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} {} >>", kids, pages.size(),
                            pages_extra));
  out += objects;
  for (size_t i = 0; i < pages.size(); ++i)
    out += obj(kPageBase + int(i),
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] " + pages[i] + " >>");
  out += "{{xref}}trailer\n<< /Size 5000 /Root 1 0 R >>\nstartxref\n{{startxref}}\n%%EOF\n";
  return out;
}

// An ICC header of `size` bytes: declared size, version byte, class and data
// colour space set where they fit.
inline std::string profile(size_t size, std::string_view cls, std::string_view space,
                           uint8_t version = 4, uint32_t declared = 0) {
  std::string p(size, '\0');
  uint32_t d = declared ? declared : uint32_t(size);
  for (int i = 0; i < 4 && size_t(i) < size; ++i) p[i] = char(d >> (24 - 8 * i));
  if (size > 8) p[8] = char(version);
  if (size >= 16) p.replace(12, 4, cls);
  if (size >= 20) p.replace(16, 4, space);
  return p;
}

// "/OutputIntents [...]" with one intent per profile object (0: none).
inline std::string intents(std::vector<int> profile_objs, std::string_view s = "GTS_PDFA1") {
  std::string out = "/OutputIntents [";
  for (int n : profile_objs)
    out += n ? fmt::format("<< /Type /OutputIntent /S /{} /DestOutputProfile {} 0 R >> ", s, n)
             : fmt::format("<< /Type /OutputIntent /S /{} >> ", s);
  return out + "]";
}

using pdfa_fixture::Lines;

template <class F>
Lines run(const std::string& tmpl, F&& check,
          pdf_compliance::PdfALevel level = pdf_compliance::PdfALevel::A2b) {
  return pdfa_fixture::run_check(tmpl, level, std::forward<F>(check));
}

}  // namespace color_fixture
