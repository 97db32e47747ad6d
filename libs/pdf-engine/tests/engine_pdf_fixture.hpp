// Small documents for the engine tests, built from numbered object bodies
// with computed offsets. Objects 1 and 2 are the catalog and a one-page
// tree (page object 3) unless given.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf-syntax/pdf.hpp"

namespace pdf_engine::testing {

inline std::optional<pdf_syntax::Pdf> make_pdf(std::map<int, std::string> bodies,
                                               const std::string& trailer_extra = "") {
  bodies.try_emplace(1, "<</Type/Catalog/Pages 2 0 R>>");
  bodies.try_emplace(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  bodies.try_emplace(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>");
  std::string f = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  int max = bodies.rbegin()->first;
  offsets.assign(static_cast<size_t>(max) + 1, 0);
  for (const auto& [n, body] : bodies) {
    offsets[static_cast<size_t>(n)] = f.size();
    f += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = f.size();
  f += "xref\n0 " + std::to_string(max + 1) + "\n0000000000 65535 f\r\n";
  for (int n = 1; n <= max; ++n) {
    char line[32];
    size_t off = offsets[static_cast<size_t>(n)];
    if (off)
      std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", off);
    else
      std::snprintf(line, sizeof line, "0000000000 65535 f\r\n");
    f += line;
  }
  f += "trailer\n<</Size " + std::to_string(max + 1) + "/Root 1 0 R" + trailer_extra +
       ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  auto bytes = std::make_shared<const std::vector<uint8_t>>(f.begin(), f.end());
  auto pdf = pdf_syntax::Pdf::new_with_password(bytes, {});
  EXPECT_TRUE(pdf) << "fixture document does not load";
  if (!pdf) return std::nullopt;
  return std::move(*pdf);
}

}  // namespace pdf_engine::testing
