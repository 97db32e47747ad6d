// The quoted form and number format of representations, and the exception
// chosen for each engine failure.
#include "reading.hpp"

#include <gtest/gtest.h>

namespace tp = tarnwick_py;
using pdf_engine::EngineError;

TEST(Repr, QuotedForm) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {"plain text", "\"plain text\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
      {"it's", "\"it's\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"e\xcc\x81", "\"e\\u{301}\""},     // combining acute: Grapheme_Extend
      {"a\xc2\xa0z", "\"a\\u{a0}z\""},    // no-break space: Zs
      {"\xe2\x80\x8b", "\"\\u{200b}\""},  // zero width space: Cf
      {"\x01", "\"\\u{1}\""},             // Cc
      {"\xe2\x80\xa8", "\"\\u{2028}\""},  // Zl
      {"\xee\x80\x80", "\"\\u{e000}\""},  // Co
  };
  for (const auto& r : rows) EXPECT_EQ(tp::quoted(r.in), r.out) << r.in;
  // The explicit length keeps the NUL inside the view, since a plain const char* would end at it.
  // The result spells it as a backslash and a zero, followed by b.
  EXPECT_EQ(tp::quoted(std::string_view("a\0b", 3)), "\"a\\0b\"");
}

// The large value must come out in fixed notation without an exponent, and -0.04 rounds to zero
// but keeps its sign.
TEST(Repr, OneDecimal) {
  EXPECT_EQ(tp::one_decimal(595.276), "595.3");
  EXPECT_EQ(tp::one_decimal(841.89), "841.9");
  EXPECT_EQ(tp::one_decimal(1e20), "100000000000000000000.0");
  EXPECT_EQ(tp::one_decimal(-0.04), "-0.0");
}

TEST(Errors, EngineErrorTypesAndTexts) {
  struct Row {
    EngineError error;
    PyObject* type;
    const char* message;
  };
  // Stream sizes are given in bytes and reported in MB, so 300u << 20 reads as 300. Page 3 of 3 is
  // an error because page indexes count from 0, which makes 2 the last one.
  const Row rows[] = {
      {{EngineError::Limit{
           {pdf_engine::limits::DecompressedStreamTooLarge{300u << 20, 256u << 20}}}},
       PyExc_RuntimeError,
       "processing limit exceeded: Decompressed stream too large: 300 MB (limit: 256 MB)"},
      {{EngineError::InvalidPdf{"Invalid"}}, PyExc_ValueError, "invalid PDF: Invalid"},
      {{EngineError::PageOutOfRange{3, 3}}, PyExc_IndexError, "page 3 out of range (3 pages)"},
      {{EngineError::Render{"x"}}, PyExc_RuntimeError, "render error: x"},
      {{EngineError::Encrypted{"PasswordProtected"}},
       PyExc_PermissionError,
       "PDF is encrypted: PasswordProtected"},
      {{EngineError::InvalidGeometry{"too small", 0.5f, 0.5f}},
       PyExc_ValueError,
       "invalid page geometry: too small"},
      {{EngineError::XfaFlatten{"y"}}, PyExc_RuntimeError, "XFA flatten failed: y"},
  };
  for (const auto& r : rows) {
    const tp::PendingError e = tp::engine_err_to_py(r.error);
    EXPECT_EQ(e.type, r.type) << r.message;
    EXPECT_EQ(e.message, r.message);
  }
  // The wording of a std::error_code message is left to the implementation, so this case compares
  // the type alone.
  EXPECT_EQ(tp::engine_err_to_py({EngineError::Io{std::make_error_code(std::errc::io_error)}}).type,
            PyExc_OSError);
}
