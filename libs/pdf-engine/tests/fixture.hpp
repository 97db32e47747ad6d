// Small documents for the engine tests: pages from content text, extra
// objects by number, offsets computed here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf-interpret/tests/pdf_fixture.hpp"

namespace pdf_engine::testing {

struct PageSpec {
  std::string content;
  std::string media_box = "[0 0 612 792]";
  std::string extra;  // more page dictionary entries
};

inline PageSpec page(std::string content, std::string media_box = "[0 0 612 792]",
                     std::string extra = "") {
  return PageSpec{std::move(content), std::move(media_box), std::move(extra)};
}

// Pages are objects 3, 5, 7, … with their content streams at 4, 6, 8, …;
// `objects` are numbered from 100.
inline std::shared_ptr<const std::vector<std::uint8_t>> make_pdf(
    const std::vector<PageSpec>& pages, const std::map<int, std::string>& objects = {}) {
  std::map<int, std::string> bodies = objects;
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const int page = int(3 + 2 * i), content = page + 1;
    kids += std::to_string(page) + " 0 R ";
    bodies[page] = "<</Type/Page/Parent 2 0 R/MediaBox " + pages[i].media_box + "/Contents " +
                   std::to_string(content) + " 0 R " + pages[i].extra + ">>";
    bodies[content] = "<</Length " + std::to_string(pages[i].content.size()) + ">>\nstream\n" +
                      pages[i].content + "\nendstream";
  }
  bodies[1] = "<</Type/Catalog/Pages 2 0 R>>";
  bodies[2] = "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages.size()) + ">>";
  return pdf_interpret::testing::assemble_pdf(bodies);
}

inline std::string stream_object(const std::string& dict_entries, const std::string& data) {
  return "<<" + dict_entries + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
         "\nendstream";
}

}  // namespace pdf_engine::testing
