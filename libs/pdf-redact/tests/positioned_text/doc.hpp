// Editable documents built in memory from object texts, for the decoder's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../doc.hpp"
#include "pdf-redact/positioned_text/text.hpp"

namespace extract_test {

using redact_test::bytes;
using redact_test::parse;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

// Pages without a /MediaBox.
using Doc = test_support::EditableDoc;

// A failed extraction is recorded as a non-fatal test failure and yields an empty vector, so the
// calling test runs on and its own comparisons fail too.
inline std::vector<pdf_redact::positioned_text::PositionedChar> chars(const Document& doc,
                                                                      std::uint32_t page = 1) {
  auto r = pdf_redact::positioned_text::extract_positioned_chars(doc, page);
  EXPECT_TRUE(r.has_value());
  return r ? std::move(*r) : std::vector<pdf_redact::positioned_text::PositionedChar>{};
}

// Joins the characters in the order given, adding no spaces or line breaks. Each entry gives one
// code point, so a glyph named f_f_i must arrive as three entries to read "ffi".
inline std::u32string text_of(const std::vector<pdf_redact::positioned_text::PositionedChar>& cs) {
  std::u32string s;
  for (const auto& c : cs) s.push_back(c.ch);
  return s;
}

}  // namespace extract_test
