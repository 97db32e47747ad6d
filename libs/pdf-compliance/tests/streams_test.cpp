// Stream checks: keyword end-of-lines and /Length, filters per part, empty
// keys, and external-file keys in the cache and in the raw bytes.
#include <gtest/gtest.h>

#include "check_util.hpp"
#include "pdf-compliance/document/checks.hpp"

namespace {

using namespace pdf_compliance;
using pdfa_fixture::Lines;
using L = PdfALevel;

const std::string kPacket = pdfa_fixture::packet("2", "B");

// A document with `objects` (numbered from 9 by the caller) added.
std::string doc(const std::string& objects) { return pdfa_fixture::document(kPacket, objects); }

// An object 9 whose stream is written exactly as `body` (dictionary onwards),
// after a comment that keeps the metadata stream's /Length out of the
// 500-byte window.
std::string raw_stream(std::string_view body) {
  // The closing endobj is added here, so a body that holds several objects must stop before its
  // last one. The rows that end in a bare number, such as "{{obj 10 0}}" and 345, rely on this.
  return "%" + std::string(600, '-') + "\n{{obj 9 0}}\n" + std::string(body) + "\nendobj\n";
}

Lines length(const std::string& objects) {
  return pdfa_fixture::run_check(doc(objects), L::A2b, check::check_stream_length);
}

TEST(StreamLength, KeywordsAndDeclaredLength) {
  const std::string mismatch = "6.1.7.1-len|Stream Length mismatch: declared {}, actual {}";
  // The pattern is a std::string and not a compile-time constant, so fmt needs it wrapped in
  // runtime().
  auto m = [&](int d, int a) { return fmt::format(fmt::runtime(mismatch), d, a); };
  // For data ending in CR LF, the length may stop before the line end or after its CR, but not
  // after the LF: 5 and 6 pass for "abcde" and 7 fails. With a lone LF only 5 passes. The 4,100
  // bytes of embedded data push "/EmbeddedFile" out of the 4,096-byte window, so the next stream
  // is checked again. A literal "11 0 obj" gets no table entry, unlike the {{obj}} marks.
  struct Row {
    std::string name, body;
    Lines want;
  } rows[] = {
      {"LF, exact", "<< /Length 5 >>\nstream\nabcde\nendstream", {}},
      {"CR LF data end, n", "<< /Length 5 >>\nstream\r\nabcde\r\nendstream", {}},
      {"CR LF data end, n + 1", "<< /Length 6 >>\nstream\r\nabcde\r\nendstream", {}},
      {"CR LF data end, n + 2", "<< /Length 7 >>\nstream\r\nabcde\r\nendstream", {m(7, 5)}},
      {"LF data end, n + 1", "<< /Length 6 >>\nstream\nabcde\nendstream", {m(6, 5)}},
      {"CR data end, n", "<< /Length 5 >>\nstream\nabcde\rendstream", {}},
      {"keyword followed by CR alone",
       "<< /Length 5 >>\nstream\rabcde\nendstream",
       {"6.1.7.1|Stream keyword not followed by required CR LF or LF end-of-line"}},
      {"CR alone, no /Length key (only /Length1)",
       "<< /Length1 5 /L 5 >>\nstream\rabcde\nendstream",
       {}},
      {"keyword after something other than a dictionary", "[ 1 ] stream\rabcde\nendstream", {}},
      {"endstream right after data",
       "<< /Length 5 >>\nstream\nabcdeendstream",
       {"6.1.7.1|endstream keyword not preceded by required end-of-line marker"}},
      {"indirect length",
       "<< /Length 10 0 R >>\nstream\nabc\nendstream\nendobj\n{{obj 10 0}}\n3",
       {}},
      {"indirect length, wrong",
       "<< /Length 10 0 R >>\nstream\nabc\nendstream\nendobj\n{{obj 10 0}}\n345",
       {m(345, 3)}},
      {"indirect length to a missing object", "<< /Length 77 0 R >>\nstream\nabc\nendstream", {}},
      // "/EmbeddedFile" within 4,096 bytes before the keyword spares any stream.
      {"embedded file mismatch, then a plain one",
       "<< /Type /EmbeddedFile /Length 9 >>\nstream\n" + std::string(4100, 'e') +
           "\nendstream\nendobj\n{{obj 10 0}}\n<< /Length 4 >>\nstream\nabc\nendstream",
       {m(4, 3)}},
      {"a plain stream near an embedded file",
       "<< /Type /EmbeddedFile /Length 3 >>\nstream\nabc\nendstream\nendobj\n{{obj 10 0}}\n"
       "<< /Length 4 >>\nstream\nabc\nendstream",
       {}},
      // An object no cross-reference entry reaches is no part of the
      // document; the scan goes on to the next stream.
      {"object outside the table",
       "<< /Length 3 >>\nstream\nabc\nendstream\nendobj\n11 0 obj\n<< /Length 9 >>\nstream\nabc"
       "\nendstream\nendobj\n{{obj 10 0}}\n<< /Length 4 >>\nstream\nabc\nendstream",
       {m(4, 3)}},
      {"object the table lists elsewhere",
       "<< /Length 3 >>\nstream\nabc\nendstream\nendobj\n9 0 obj\n<< /Length 9 >>\nstream\nabc"
       "\nendstream",
       {}},
  };
  // The body is wrapped as object 9, so rows that need a second object number it 10.
  for (const auto& r : rows) EXPECT_EQ(length(raw_stream(r.body)), r.want) << r.name;
}

std::string streams_with_filters(std::vector<std::string_view> filters) {
  std::string out;
  // Numbering starts at 9 because the lower numbers belong to the fixture's document.
  int n = 9;
  for (auto f : filters)
    out += fmt::format("{{{{obj {} 0}}}}\n", n++) + pdfa_fixture::stream(f, "x") + "\nendobj\n";
  return out;
}

// The level stays A2b while `part` goes straight to the check, so the differences between parts
// below come from that argument alone.
Lines filters(std::vector<std::string_view> f, uint8_t part) {
  return pdfa_fixture::run_check(doc(streams_with_filters(f)), L::A2b, [&](RunContext& r) {
    check::check_stream_filters_cached(r, r.objects(), part);
  });
}

TEST(StreamFilters, ByPart) {
  const std::string lzw = "LZWDecode filter is forbidden in PDF/A";
  // The forbidden filter is found in second place, so the whole array is looked at and not just
  // its first name.
  EXPECT_EQ(filters({"/Filter [/FlateDecode /LZWDecode]"}, 2), Lines{"6.1.8|" + lzw});
  // Findings are made per stream: two streams give two equal lines. The short name /LZW is treated
  // as the long one.
  EXPECT_EQ(filters({"/Filter /LZW", "/Filter [/LZWDecode]"}, 1),
            (Lines{"6.1.10|" + lzw, "6.1.10|" + lzw}));
  // One entry that is not a name makes the whole array unreadable to the check, so even the
  // LZWDecode in it goes unreported.
  EXPECT_EQ(filters({"/Filter [/FlateDecode 7 /LZWDecode]"}, 2), Lines{});
  EXPECT_EQ(filters({"/Filter /Foo"}, 1), Lines{"6.1.10|Non-standard stream filter /Foo"});
  EXPECT_EQ(filters({"/Filter /Foo"}, 3), Lines{"6.1.7.2|Non-standard stream filter /Foo"});
  // #E9 stands for a single byte that is not valid UTF-8 by itself, and the message then shows "?"
  // for the whole name.
  EXPECT_EQ(filters({"/Filter /Foo#E9"}, 4), Lines{"6.1.8|Non-standard stream filter /?"});
  // Filter names are case-sensitive, so the lower-case spelling counts as unknown.
  EXPECT_EQ(filters({"/Filter /flatedecode"}, 2),
            Lines{"6.1.7.2|Non-standard stream filter /flatedecode"});
  EXPECT_EQ(filters({"/Filter /JPXDecode"}, 1),
            Lines{"6.1.9|JPXDecode (JPEG2000) forbidden in PDF/A-1"});
  // The short names, /Crypt and /JPXDecode all pass at part 2. JPXDecode is reported only in the
  // part 1 row above.
  EXPECT_EQ(filters({"/Filter [/AHx /A85 /Fl /RL /CCF /DCT /JPXDecode /Crypt]"}, 2), Lines{});
  const std::string globals = "JBIG2Decode with global segments";
  // Object 99 doesn't exist, but the reference alone counts as global segments. An explicit null,
  // tested further down, does not.
  EXPECT_EQ(filters({"/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 99 0 R >>"}, 2),
            Lines{"6.1.8|" + globals});
  // The globals stand in the second parameter entry although there is only one filter, so entries
  // aren't matched to filters by position.
  EXPECT_EQ(filters({"/Filter [/JBIG2Decode] /DecodeParms [null << /JBIG2Globals 99 0 R >>]"}, 1),
            Lines{"6.1.10|" + globals});
  EXPECT_EQ(filters({"/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals null >>"}, 2), Lines{});
  EXPECT_EQ(filters({"/Filter /JBIG2Decode"}, 2), Lines{});
  // A /Filter that resolves to nothing is treated like a stream without filters.
  EXPECT_EQ(filters({"/Filter 99 0 R"}, 2), Lines{});
}

TEST(StreamKeys, EmptyKeysAndExternalReferencesInTheCache) {
  // Two streams have an empty key but a single finding is expected, so this check reports once per
  // document, unlike the filter check.
  std::string empty_keys = raw_stream("<< / 1 /Length 1 >>\nstream\nx\nendstream") +
                           "{{obj 10 0}}\n<< / 2 /Length 1 >>\nstream\nx\nendstream\nendobj\n";
  EXPECT_EQ(pdfa_fixture::run_check(
                doc(empty_keys), L::A2b,
                [](RunContext& r) { check::check_stream_empty_keys_cached(r, r.objects()); }),
            Lines{"6.1.7.1|Stream dictionary contains empty key"});

  auto cached = [](const std::string& objects) {
    return pdfa_fixture::run_check(doc(objects), L::A2b, [](RunContext& r) {
      check::check_stream_external_refs_cached(r, r.objects());
    });
  };
  // The presence of the key is what counts: /FDecodeParms is reported although its value is null,
  // and both keys of one dictionary get a line.
  EXPECT_EQ(
      cached(raw_stream(pdfa_fixture::stream("/FFilter /FlateDecode /FDecodeParms null", "x"))),
      (Lines{"6.1.7.1|Stream dictionary contains /FFilter key (external file reference)",
             "6.1.7.1|Stream dictionary contains /FDecodeParms key (external file reference)"}));
  // A stream with /F does not read as a stream at all: the cache does not
  // hold it, and only the raw scan can report it.
  EXPECT_EQ(cached(raw_stream(pdfa_fixture::stream("/F (data.bin)", "x"))), Lines{});
}

Lines raw(const std::string& objects, Issues before = {}) {
  return pdfa_fixture::run_check(doc(objects), L::A2b, [&](RunContext& r) {
    // The run starts with the findings of earlier checks, because the raw scan looks at them
    // before it decides whether to work.
    r.issues() = before;
    pdfa::check_stream_external_refs_raw(r);
    // The seeded findings are cut off the front, which leaves only what the scan added. This
    // relies on new findings being appended at the end.
    r.issues().erase(r.issues().begin(), r.issues().begin() + before.size());
  });
}

TEST(StreamKeys, ExternalReferencesInTheRawBytes) {
  const std::string f =
      "6.1.7.1|Stream dictionary contains /F file specification (external file reference)";
  // Three hundred bytes of data separate a stream's dictionary from whatever follows it, and the
  // "short" row below shows that /F is found without that distance too.
  const std::string long_data(300, 'x');
  // The raw scan words its messages without "key", so its findings can be told from those of the
  // cached check.
  EXPECT_EQ(raw(raw_stream(pdfa_fixture::stream("/FFilter /A85", "x"))),
            Lines{"6.1.7.1|Stream dictionary contains /FFilter (external file reference)"});
  EXPECT_EQ(raw(raw_stream(pdfa_fixture::stream("/FDecodeParms null", "x"))),
            Lines{"6.1.7.1|Stream dictionary contains /FDecodeParms (external file reference)"});
  EXPECT_EQ(raw(raw_stream(pdfa_fixture::stream("/F (a.bin)", long_data))), Lines{f});
  EXPECT_EQ(raw(raw_stream(pdfa_fixture::stream("/F (a.bin)", "short"))), Lines{f});
  // /F text inside stream data; an annotation's /F flags before the next
  // object's stream.
  EXPECT_EQ(raw(raw_stream(pdfa_fixture::stream("/Length1 3", "<< /F 4 >> end") + "\nendobj\n" +
                           "{{obj 10 0}}\n" + pdfa_fixture::stream("", long_data))),
            Lines{});
  EXPECT_EQ(raw(raw_stream("<< /Type /Annot /F 4 /AP << /N 10 0 R >> >>") + "{{obj 10 0}}\n" +
                pdfa_fixture::stream("", long_data) + "\nendobj\n"),
            Lines{});
  // File specifications, /F inside a literal string, /F not near a stream.
  EXPECT_EQ(raw(raw_stream("<< /Type /Filespec /F (a.bin) >> stream" + long_data)), Lines{});
  EXPECT_EQ(raw(raw_stream(pdfa_fixture::stream("/Note (see /F here)", long_data))), Lines{});
  // The same /F entry that is reported on a stream is fine in a plain dictionary, where no stream
  // keyword follows.
  EXPECT_EQ(raw(raw_stream("<< /F (a.bin) >>")), Lines{});
  // /Filter and /F_x both begin with /F, so the scan must compare the whole name and not just its
  // start.
  EXPECT_EQ(raw(raw_stream(pdfa_fixture::stream("/Filter /FlateDecode /F_x 1", long_data))),
            Lines{});
  // An earlier 6.1.7.1 finding ends the fallback.
  Issues before;
  // The seeded message has nothing to do with /F, so the rule id alone stops the scan. The same
  // bytes without it gave a finding above.
  check::error(before, "6.1.7.1", "Stream dictionary contains empty key");
  EXPECT_EQ(raw(raw_stream(pdfa_fixture::stream("/F (a.bin)", long_data)), before), Lines{});
}

}  // namespace
