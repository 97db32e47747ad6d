// Documents for the font checks: pages whose dictionaries the test writes,
// and running one font check on them.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "check_util.hpp"
#include "pdf-compliance/font/checks.hpp"

namespace font_fixture {

using pdfa_fixture::Lines;

// Catalog 1, pages 2 (with `root_extra`), then one page per entry of `pages`
// (objects 3, 4, ...; each entry is added to the page dictionary), then
// `objects` (numbered by the caller from 100 on, or past the pages).
inline std::string pages(const std::vector<std::string>& pages, const std::string& objects = "",
                         std::string_view root_extra = "") {
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += fmt::format("{} 0 R ", 3 + i);
  std::string out(pdfa_fixture::kHeader);
  out += "{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  out += fmt::format("{{{{obj 2 0}}}}\n<< /Type /Pages /Kids [{}] /Count {} {} >>\nendobj\n", kids,
                     pages.size(), root_extra);
  for (size_t i = 0; i < pages.size(); ++i)
    out += fmt::format(
        "{{{{obj {} 0}}}}\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] {} >>\nendobj\n",
        3 + i, pages[i]);
  out += objects;
  out += "{{xref}}trailer\n<< /Size 100000 /Root 1 0 R >>\nstartxref\n{{startxref}}\n%%EOF\n";
  return out;
}

// One page whose /Resources hold `fonts` as the /Font dictionary.
inline std::string page_fonts(std::string_view fonts, const std::string& objects = "",
                              std::string_view page_extra = "") {
  return pages({fmt::format("/Resources << /Font << {} >> >> {}", fonts, page_extra)}, objects);
}

inline std::string object(int n, std::string_view body) {
  return fmt::format("{{{{obj {} 0}}}}\n{}\nendobj\n", n, body);
}

inline std::string stream_object(int n, std::string_view dict, std::string_view data) {
  return object(n, pdfa_fixture::stream(dict, data));
}

// Every check of the font family built so far, in the driver's order.
inline void all_font_checks(pdf_compliance::RunContext& r) {
  using namespace pdf_compliance::check;
  for_each_font(r);
  check_cidfont_embedding(r);
  check_cidfont_w_arrays(r);
  check_cidsystem_info_consistency(r);
  check_cidset_content_coverage(r, r.part());
  check_font_type_key(r);
  check_font_embedding_deep(r, r.part());
  check_font_widths(r);
  check_cidtogidmap_identity(r);
  check_cmap_embedding(r);
  check_cidsysteminfo_compat(r);
  check_cid_value_limit(r);
  check_font_file_subtype_cached(r, r.objects(), r.part());
}

template <class F>
Lines run(const std::string& tmpl, F&& check,
          pdf_compliance::PdfALevel level = pdf_compliance::PdfALevel::A2b) {
  return pdfa_fixture::run_check(tmpl, level, std::forward<F>(check));
}

}  // namespace font_fixture
