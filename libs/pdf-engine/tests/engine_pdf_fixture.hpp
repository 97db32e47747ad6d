// Small documents for the engine tests, built from numbered object bodies
// with computed offsets. Objects 1 and 2 are the catalog and a one-page
// tree (page object 3) unless given.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf-syntax/pdf.hpp"
#include "test-support/pdf_builder.hpp"

namespace pdf_engine::testing {

inline std::optional<pdf_syntax::Pdf> make_pdf(std::map<int, std::string> bodies,
                                               const std::string& trailer_extra = "") {
  bodies.try_emplace(1, "<</Type/Catalog/Pages 2 0 R>>");
  bodies.try_emplace(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  bodies.try_emplace(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>");
  const std::string f = test_support::classic_file(bodies, "/Root 1 0 R" + trailer_extra);
  auto bytes = std::make_shared<const std::vector<uint8_t>>(f.begin(), f.end());
  auto pdf = pdf_syntax::Pdf::new_with_password(bytes, {});
  EXPECT_TRUE(pdf) << "fixture document does not load";
  if (!pdf) return std::nullopt;
  return std::move(*pdf);
}

}  // namespace pdf_engine::testing
