// Text strings read back: byte-order marks, PDFDocEncoding and ill-formed units.
#include "pdf-manip/text_string.hpp"

#include <gtest/gtest.h>

namespace pdf_manip::text_string {
namespace {

// Taking a byte list keeps zero bytes, at which a plain literal would end when made into a
// std::string.
std::string bytes_text(std::initializer_list<std::uint8_t> b) {
  return std::string(b.begin(), b.end());
}

TEST(TextStringToUtf8, Table) {
  struct Row {
    // Names the row in a failure message, where the bytes themselves may not be readable.
    const char* what;
    std::string bytes;
    std::string text;
  };
  // The mark decides the reading. C3 A9 is valid UTF-8 for one character, but with no mark each
  // byte stands alone, as U+00C3 and U+00A9, and comes out as two bytes of its own. EF BB is one
  // byte short of the UTF-8 mark and is read the same way. After FF FE the units are
  // little-endian, so 3D D8 00 DE is the pair D83D DE00, U+1F600.
  const Row rows[] = {
      {"empty", "", ""},
      {"UTF-16BE", bytes_text({0xFE, 0xFF, 0x00, 0x48, 0x00, 0x69}), "Hi"},
      {"UTF-16BE odd byte dropped", bytes_text({0xFE, 0xFF, 0x00, 0x48, 0x00}), "H"},
      {"UTF-16BE lone surrogate", bytes_text({0xFE, 0xFF, 0xD8, 0x00}), "\xEF\xBF\xBD"},
      {"UTF-16BE pair", bytes_text({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), "\xF0\x9F\x98\x80"},
      {"mark alone", bytes_text({0xFE, 0xFF}), ""},
      // Not in the standard, but written by some producers and read so by
      // other readers.
      {"UTF-16LE", bytes_text({0xFF, 0xFE, 0x48, 0x00, 0x69, 0x00}), "Hi"},
      {"UTF-16LE odd byte dropped", bytes_text({0xFF, 0xFE, 0x48, 0x00, 0x69}), "H"},
      {"UTF-16LE pair", bytes_text({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},
      {"UTF-8 mark", bytes_text({0xEF, 0xBB, 0xBF, 0x48, 0x69}), "Hi"},
      {"UTF-8 mark, bad byte", bytes_text({0xEF, 0xBB, 0xBF, 0x48, 0xFF}), "H\xEF\xBF\xBD"},
      {"two bytes of the UTF-8 mark", bytes_text({0xEF, 0xBB}), "\xC3\xAF\xC2\xBB"},
      {"FE alone", bytes_text({0xFE}), "\xC3\xBE"},
      {"bullet", bytes_text({0x80}), "\xE2\x80\xA2"},
      {"unassigned 9F", bytes_text({0x9F}), "\xEF\xBF\xBD"},
      {"euro", bytes_text({0xA0}), "\xE2\x82\xAC"},
      {"e acute", bytes_text({0xE9}), "\xC3\xA9"},
      // PDFDocEncoding's own codes below 0x80 and its other unassigned ones.
      {"breve and tilde", bytes_text({0x18, 0x1F}), "\xCB\x98\xCB\x9C"},
      {"unassigned 7F", bytes_text({0x7F}), "\xEF\xBF\xBD"},
      {"unassigned AD", bytes_text({0xAD}), "\xEF\xBF\xBD"},
      {"tab and line feed kept", "a\tb\n", "a\tb\n"},
      {"UTF-8 without mark is PDFDocEncoding", bytes_text({0xC3, 0xA9}), "\xC3\x83\xC2\xA9"},
  };
  for (const Row& r : rows) EXPECT_EQ(text_string_to_utf8(r.bytes), r.text) << r.what;
}

}  // namespace
}  // namespace pdf_manip::text_string
