/*
 * Pins the exact user-visible wording of manipulation errors: a table pairs errors, built through
 * the various factories, with the text expected of them, and one loop compares each pair through
 * to_string.
 */
#include "pdf-manip/error.hpp"

#include <gtest/gtest.h>

namespace pdf_manip::error {
namespace {

TEST(ManipError, DisplayTexts) {
  using K = ManipErrorKind;
  // The same "boom" for different kinds makes the prefix the only thing that varies, so Io must
  // give "IO error: boom"; other() below adds no prefix.
  const auto msg = [](K k) { return ManipError::with_message(k, "boom"); };
  const std::vector<std::pair<ManipError, std::string>> rows = {
      {ManipError::wrap(tarnwick_mardo::Error::simple(tarnwick_mardo::ErrorKind::InvalidOffset)),
       "PDF error: invalid byte offset"},
      {msg(K::Io), "IO error: boom"},
      {ManipError::page_out_of_range(7, 3), "page index 7 out of range (document has 3 pages)"},
      {ManipError::simple(K::EmptyPageRange), "empty page range"},
      {ManipError::simple(K::Decryption),
       "decryption failed: wrong password or unsupported algorithm"},
      {msg(K::Encryption), "encryption error: boom"},
      {msg(K::UnsupportedEncryption), "unsupported encryption: boom"},
      {msg(K::InvalidBookmark), "invalid bookmark: boom"},
      {msg(K::Watermark), "watermark error: boom"},
      {msg(K::Image), "image error: boom"},
      {ManipError::image_too_large(20000, 30000, 16384, 268435456, 4),
       "image 20000x30000 exceeds pdf-manip safety limits (max dimension 16384, max allocation "
       "268435456 bytes at 4 bytes/pixel)"},
      {ManipError::decompression_limit(1048576),
       "decompressed FlateDecode stream exceeds 1048576-byte limit"},
      {ManipError::other("cannot find Pages in catalog"), "cannot find Pages in catalog"},
  };
  // A row added or dropped above must change this count too, or the test stops here before
  // comparing any text.
  ASSERT_EQ(rows.size(), 13u);
  for (const auto& [e, want] : rows) EXPECT_EQ(to_string(e), want);
}

}  // namespace
}  // namespace pdf_manip::error
