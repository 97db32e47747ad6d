// The run's caches: each stream decoded once while within the budget, page
// contents shared between pages, a failed decode remembered, and the object
// cache left empty for large files.
#include <gtest/gtest.h>
#include <zlib.h>

#include "check_util.hpp"
#include "pdf-syntax/filter/dispatch.hpp"

namespace {

using namespace pdf_compliance;

// Three pages share stream 10; the fourth lists it twice with streams 11
// and 12 (which does not decode), the fifth the same without 12.
std::string shared_content() {
  // The hex of stream 10 decodes to the five bytes "0 0 g", while "zz>" holds no hex digits and
  // makes stream 12 fail. Stream 11 has no filter and is five bytes as it stands. The tests below
  // count on these sizes and on the ten objects.
  return "%PDF-1.7\n"
         "{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
         "{{obj 2 0}}\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>\nendobj\n"
         "{{obj 3 0}}\n<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>\nendobj\n"
         "{{obj 4 0}}\n<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>\nendobj\n"
         "{{obj 5 0}}\n<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>\nendobj\n"
         "{{obj 6 0}}\n<< /Type /Page /Parent 2 0 R /Contents [10 0 R 12 0 R 11 0 R 10 0 R] "
         ">>\nendobj\n"
         "{{obj 7 0}}\n<< /Type /Page /Parent 2 0 R /Contents [10 0 R 11 0 R 10 0 R] >>\nendobj\n"
         "{{obj 10 0}}\n" +
         pdfa_fixture::stream("/Filter /ASCIIHexDecode", "3020302067>") +
         "\nendobj\n"
         "{{obj 11 0}}\n" +
         pdfa_fixture::stream("", "BT ET") +
         "\nendobj\n"
         "{{obj 12 0}}\n" +
         pdfa_fixture::stream("/Filter /ASCIIHexDecode", "zz>") +
         "\nendobj\n"
         "{{xref}}trailer\n<< /Size 13 /Root 1 0 R >>\nstartxref\n{{startxref}}\n%%EOF\n";
}

// A null result becomes a visible word, so a failed decode shows up as a text mismatch instead of
// a null dereference.
std::string text(const DecodedBytes& b) { return b ? std::string(b->begin(), b->end()) : "<null>"; }

TEST(RunContext, StreamsDecodeOnceAndPagesShareThem) {
  auto pdf = pdfa_fixture::open(shared_content());
  RunContext run(pdf, PdfALevel::A2b);
  auto first = run.page_content(0);
  EXPECT_EQ(text(first), "0 0 g");
  // Comparing pointers, not text, proves that the pages share one buffer. A second decode would
  // give equal bytes at another address.
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(run.page_content(i).get(), first.get());
  auto joined = run.page_content(3);
  // Each stream of an array is followed by a space, the last one too, so that tokens of
  // neighbouring streams can't merge. The failing stream 12 adds nothing, not even its space. A
  // page with a single stream gets its bytes without one.
  EXPECT_EQ(text(joined), "0 0 g BT ET 0 0 g ");
  // Another array listing the same streams (the failing one aside) shares it.
  EXPECT_EQ(run.page_content(4).get(), joined.get());
  // Pages count from 0, so index 5 is one past the last page. Content answers with null there and
  // the parts call below with nullopt.
  EXPECT_EQ(run.page_content(5), nullptr);
  auto parts = run.page_content_parts(3);
  ASSERT_TRUE(parts);
  // The array lists four streams, but the failing one is left out of the parts, and stream 10
  // fills two places. Code that pairs parts with /Contents entries by index can't assume equal
  // lengths.
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0].get(), first.get());
  EXPECT_EQ(text((*parts)[1]), "BT ET");
  EXPECT_EQ(run.page_content_parts(5), std::nullopt);
  // Streams 10, 12 (failing, remembered) and 11: three filter runs in all.
  EXPECT_EQ(run.decode_stats().decodes, 3u);
  // The joined text is three pieces of 5 + 1 bytes, hence 18, and is counted on top of the streams
  // it was built from. The total is 28.
  EXPECT_EQ(run.decode_stats().kept, 5u + 5u + 18u);  // 10, 11, the joined array
  EXPECT_EQ(run.decode_stats().over_budget, 0u);
  // The pages' own kept copies were never built through these calls.
}

TEST(RunContext, PastTheBudgetEachRequestDecodesAfresh) {
  auto pdf = pdfa_fixture::open(shared_content());
  RunOptions small;
  // Stream 10 decodes to five bytes, one more than this budget, so it can never be kept.
  small.decode_budget = 4;
  RunContext run(pdf, PdfALevel::A2b, small);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(text(run.page_content(0)), "0 0 g");
  // Each of the three requests decodes again and counts once as over budget. The caller still gets
  // the full text, as the budget limits what is kept and not what is returned.
  EXPECT_EQ(run.decode_stats().decodes, 3u);
  EXPECT_EQ(run.decode_stats().kept, 0u);
  EXPECT_EQ(run.decode_stats().over_budget, 3u);
}

std::string zlib_of(const std::string& data) {
  // compressBound gives the worst-case size for the buffer. compress2 then writes the real length
  // back into `size`, and the string is cut to it.
  uLongf size = compressBound(uLong(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 6);
  out.resize(size);
  return out;
}

// Plain Flate streams take the run's own inflater; whatever they hold, the
// run must read them as the stream's general decoding does, failures too.
TEST(RunContext, FlateStreamsReadAsTheGeneralDecoding) {
  std::string big;
  // The numbers make more than 600 KiB of text that is the same on every run, so the compressed
  // bytes and the point of truncation are repeatable.
  for (int i = 0; big.size() < (600u << 10); ++i) big += fmt::format("{} {} m ", i, i * 7 % 1000);
  const std::string clean = zlib_of("0 0 m 10 10 l S"), large = zlib_of(big);
  std::string bad_sum = clean;
  bad_sum.back() ^= 1;
  // The last byte belongs to the Adler-32 checksum that ends a zlib stream. Flipping one bit
  // leaves the deflate data itself intact.
  struct Case {
    const char* what;
    std::string entries, data;
  } cases[] = {
      {"clean", "/Filter /FlateDecode", clean},
      {"empty output", "/Filter /FlateDecode", zlib_of("")},
      {"past the first buffer", "/Filter /FlateDecode", large},
      {"bad checksum", "/Filter /FlateDecode", bad_sum},
      {"truncated", "/Filter /FlateDecode", large.substr(0, large.size() / 2)},
      {"raw deflate", "/Filter /FlateDecode", clean.substr(2, clean.size() - 6)},
      {"bytes after the end", "/Filter /FlateDecode", clean + "garbage"},
      {"not deflate", "/Filter /FlateDecode", "0 0 m"},
      {"parameters", "/Filter /FlateDecode /DecodeParms << /Predictor 1 >>", clean},
      {"in an array", "/Filter [/FlateDecode]", clean},
  };
  for (const Case& c : cases) {
    auto pdf = pdfa_fixture::open(
        "%PDF-1.7\n{{obj 1 0}}\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "{{obj 2 0}}\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "{{obj 3 0}}\n<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>\nendobj\n"
        "{{obj 10 0}}\n" +
        pdfa_fixture::stream(c.entries, c.data) +
        "\nendobj\n{{xref}}trailer\n<< /Size 11 /Root 1 0 R >>\nstartxref\n{{startxref}}\n"
        "%%EOF\n");
    auto stream = pdf.xref().get<pdf_syntax::Stream>(pdf_syntax::ObjectIdentifier{10, 0});
    ASSERT_TRUE(stream) << c.what;
    // The expected result comes straight from the stream, outside any RunContext. The table
    // therefore doesn't say which cases fail, only that both ways must agree.
    auto general = stream->decoded();
    // A budget of 512 MiB keeps everything here, and a budget of 0 keeps only empty output. Both
    // paths must return the same bytes.
    for (uint64_t budget : {uint64_t{512} << 20, uint64_t{0}}) {
      RunOptions options;
      options.decode_budget = budget;
      RunContext run(pdf, PdfALevel::A2b, options);
      // The second request shows whether the first result was kept, which the decode count below
      // relies on.
      for (int i = 0; i < 2; ++i) {
        DecodedBytes got = run.page_content(0);
        ASSERT_EQ(got != nullptr, general.has_value()) << c.what;
        if (got) {
          EXPECT_EQ(text(got), std::string(general->begin(), general->end())) << c.what;
        }
      }
      // Empty output costs nothing, so it is kept even at budget 0. The clean stream at budget 0
      // is decoded twice, and at 512 MiB once. A failure counts once at either budget, because it
      // is remembered without using any of it.
      const bool kept = general && (budget > 0 || general->empty());
      EXPECT_EQ(run.decode_stats().decodes, general && !kept ? 2u : 1u) << c.what;
    }
  }
}

TEST(RunContext, ObjectCacheOnlyForSmallTables) {
  auto small = pdfa_fixture::open(shared_content());
  RunContext run(small, PdfALevel::A2b);
  EXPECT_TRUE(run.objects().filled);
  // Objects 1 to 7 and 10 to 12 make ten. The gap at 8 and 9 takes no place in the cache.
  EXPECT_EQ(run.objects().objects.size(), 10u);

  // Tables of 20,000 and 20,001 entries in use (all but two naming object
  // 1's offset; only the count matters).
  for (size_t in_use : {20000u, 20001u}) {
    std::string body =
        "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    // Object 1 starts right after "%PDF-1.7" and its newline, which are 9 bytes.
    size_t o1 = 9, o2 = body.find("2 0 obj");
    // The section has one entry more than `in_use`, since entry 0 is the free one. Each entry must
    // be exactly 20 bytes, which the two-byte line end makes up.
    std::string xref = fmt::format("xref\n0 {}\n0000000000 65535 f\r\n", in_use + 1);
    xref += fmt::format("{:010} 00000 n\r\n{:010} 00000 n\r\n", o1, o2);
    for (size_t i = 3; i <= in_use; ++i) xref += fmt::format("{:010} 00000 n\r\n", o1);
    // The table follows the body directly, so the body's size is its offset for startxref.
    // Changing what lies between them would break the file.
    std::string bytes = body + xref +
                        fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                                    in_use + 1, body.size());
    auto large = pdfa_fixture::open_expanded(bytes);
    // The length leaves out the free entry 0, so the count compared with the limit is exactly
    // `in_use`.
    ASSERT_EQ(large.len(), in_use);
    RunContext big(large, PdfALevel::A2b);
    // The limit is inclusive: 20,000 entries fill the cache and 20,001 leave it empty.
    EXPECT_EQ(big.objects().filled, in_use <= 20000);
    EXPECT_EQ(big.objects().objects.empty(), in_use > 20000);
  }
}

}  // namespace
