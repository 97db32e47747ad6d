// Hostile font data: every font check on it finishes with bounded findings.
#include <gtest/gtest.h>
#include <zlib.h>

#include "font_fixture.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace {

using namespace pdf_compliance;
using font_fixture::Lines;
using font_fixture::object;
using font_fixture::page_fonts;
using font_fixture::stream_object;

using font_fixture::all_font_checks;

// Sends one document through the whole font family and returns all findings together, so the tests
// below pick out theirs by substring instead of comparing full lists.
Lines all(const std::string& tmpl, PdfALevel level = PdfALevel::A2b) {
  return font_fixture::run(tmpl, all_font_checks, level);
}

// Counts matching lines, not occurrences: a line that contains the text twice adds one.
size_t count(const Lines& lines, std::string_view part) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// The /W entry uses the range form: first CID, last CID, width. Visiting each CID would take over
// four billion steps, so the limit must be judged from the range's end and reported once.
TEST(FontHostile, WidthRangeOverEveryCid) {
  Lines out = all(page_fonts(
      "/F1 << /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /BaseFont "
      "/ABCDEF+X /W [0 4294967295 500] /FontDescriptor << /CIDSet 101 0 R >> >>] >>",
      stream_object(101, "", "\x80")));
  EXPECT_EQ(count(out, "CID value (4294967295) exceeded 65535"), 1u);
  EXPECT_EQ(count(out, "CIDSet missing CID"), 0u);  // range entries are not tested
}

TEST(FontHostile, OneByteCidSetAgainstSixtyFiveThousandCids) {
  // The list form assigns one width per CID starting at 1, so 65535 entries reach the highest
  // permitted CID.
  std::string widths;
  for (int i = 0; i < 65535; ++i) widths += "1 ";
  std::string content = "/F1 1 Tf <";
  // Stepping by 4096 yields sixteen two-byte codes: 0001, 1001, 2001 and so on up to F001.
  for (int cid = 1; cid <= 65535; cid += 4096) content += fmt::format("{:04X}", cid);
  content += "> Tj";
  Lines out = all(page_fonts(
      "/F1 << /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /BaseFont "
      "/ABCDEF+X /W [1 [" +
          widths + "]] /FontDescriptor << /CIDSet 101 0 R >> >>] >>",
      stream_object(101, "", "\x7F") + stream_object(102, "", content), "/Contents 102 0 R"));
  // Bits count from the high end, so 0x7F covers CIDs 1 to 7 and the first gap is 8. The trailing
  // space keeps CID 80 or 800 from matching.
  EXPECT_EQ(count(out, "CIDSet missing CID 8 "), 1u);
  EXPECT_EQ(count(out, "CID 0x1001 used in content stream"), 2u);  // 6.2.11.4.1 and 6.2.11.8
}

TEST(FontHostile, HundredThousandDescendants) {
  std::string kids;
  // Every entry refers to the same object, and repeats are not merged: each one read counts
  // towards the cap.
  for (int i = 0; i < 100000; ++i) kids += "101 0 R ";
  Lines out = all(page_fonts(
      "/F1 << /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [" + kids + "] >>",
      object(101, "<< /Subtype /CIDFontType2 /CIDToGIDMap /Identity /FontDescriptor << >> >>")));
  // The first 64 are read; each gets its findings.
  EXPECT_EQ(count(out, "has neither /W nor /DW"), check::kMaxDescendants);
  EXPECT_EQ(count(out, "CIDFont F1 is not embedded"), check::kMaxDescendants);
}

TEST(FontHostile, TenMillionDigitsAfterAnAngleBracket) {
  std::string cmap = "<00> " + std::string(10'000'000, '7');
  Lines out = all(page_fonts(
      "/F1 << /Type /Font /Subtype /Type0 /Encoding 101 0 R /DescendantFonts [<< /DW 1000 >>] >>",
      stream_object(101, "/WMode 0", cmap + " /WMode 0 def")));
  EXPECT_EQ(count(out, "CID value"), 0u);  // beyond 64 bits: ignored
  EXPECT_EQ(count(out, "WMode"), 0u);
}

// Deflate of `n` zero bytes.
std::string deflated_zeros(size_t n) {
  // Zero initialisation leaves the allocator fields null, which deflateInit needs in order to use
  // its defaults.
  z_stream z{};
  deflateInit(&z, 1);
  // One mebibyte of zeros is fed again and again, so the full input never sits in memory.
  std::vector<unsigned char> in(1 << 20, 0), out(1 << 20);
  std::string result;
  size_t left = n;
  int flush = Z_NO_FLUSH;
  do {
    // New input is supplied only once the last chunk is used up. After Z_FINISH no more may be
    // added, and the same flush value is kept until the stream ends.
    if (z.avail_in == 0 && flush != Z_FINISH) {
      size_t chunk = std::min(left, in.size());
      left -= chunk;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(chunk);
      flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    // Only the filled part is kept. A completely full buffer may mean more output is pending, so
    // the loop ends only when finishing leaves room to spare.
    result.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
  } while (!(flush == Z_FINISH && z.avail_out != 0));
  deflateEnd(&z);
  return result;
}

TEST(FontHostile, FlateBombProgram) {
  // 128 MiB of zeros in half a megabyte: the filter stops at its output cap,
  // and the run decodes the program once for every check that reads it.
  std::string fonts;
  // All twenty fonts share stream 101, which is what makes a single decode possible.
  for (int i = 0; i < 20; ++i)
    fonts += fmt::format(
        "/F{} << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+X /Widths [] /FontDescriptor << "
        "/FontFile3 101 0 R /CharSet (/a) >> >> ",
        i);
  // The run is built by hand here because the decode statistics must be read from it after the
  // checks.
  auto pdf = pdfa_fixture::open(page_fonts(
      fonts,
      stream_object(101, "/Subtype /Type1C /Filter /FlateDecode", deflated_zeros(128u << 20))));
  RunContext run(pdf, PdfALevel::A1b);
  all_font_checks(run);
  Lines out = pdfa_fixture::lines(run.issues());
  EXPECT_EQ(count(out, "has corrupt/null font program"), 20u);
  EXPECT_EQ(run.decode_stats().decodes, 1u);
}

}  // namespace
