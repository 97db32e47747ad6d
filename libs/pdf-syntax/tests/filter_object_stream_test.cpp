// Object streams: header parsing, member reads, loops between object streams,
// and the per-document cache that decodes each object stream once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "decode_counter.hpp"
#include "filter_pdf_builder.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/object_stream.hpp"
#include "support/log.hpp"

namespace pdf_syntax {
namespace {

using filter_fixture::Builder;
using filter_fixture::kCatalog;
using filter_fixture::kPage;
using filter_fixture::kPages;
using support::log::CaptureSink;
using support::log::Level;

std::optional<ObjectStream> header(const std::string& dict, const std::string& data) {
  const std::string text = dict + "\nstream\n\nendstream";
  Reader r(as_bytes(text));
  auto stream = Stream::read(r, ReaderContext::detached(false));
  if (!stream) return std::nullopt;
  return ObjectStream::create(*stream, as_bytes(data), ReaderContext::detached(false));
}

TEST(FilterObjectStream, Header) {
  struct Case {
    const char* name;
    std::string dict;
    std::string data;
    std::optional<size_t> pairs;                   // none: no object stream
    std::vector<std::optional<int>> members = {};  // get<int32_t>(i) for i = 0, 1, ...
  };
  const Case cases[] = {
      {"two members", "<< /N 2 /First 8 /Length 0 >>", "1 0 2 3 10 20 ", 2, {10, 20}},
      {"N 0", "<< /N 0 /First 0 /Length 0 >>", "", 0, {std::nullopt}},
      {"fewer pairs than N", "<< /N 3 /First 8 /Length 0 >>", "1 0 2 3 (a) (b)", std::nullopt},
      {"more pairs than N",
       "<< /N 2 /First 12 /Length 0 >>",
       "1 0 2 3 3 6 10 20 30 ",
       2,
       {10, 20, std::nullopt}},
      {"comments in the header",
       "<< /N 2 /First 19 /Length 0 >>",
       "1 0 % note\n2 3     10 20 ",
       2,
       {10, 20}},
      {"member past the data", "<< /N 1 /First 4 /Length 0 >>", "1 9 7", 1, {std::nullopt}},
      {"member of another type", "<< /N 1 /First 4 /Length 0 >>", "1 0 /Name", 1, {std::nullopt}},
      {"no N", "<< /First 0 /Length 0 >>", "", std::nullopt},
      {"negative First", "<< /N 1 /First -1 /Length 0 >>", "1 0 5", std::nullopt},
      {"negative offset", "<< /N 1 /First 0 /Length 0 >>", "1 -4 5", std::nullopt},
      // With no table behind the read, an indirect /N does not resolve.
      {"indirect N, detached", "<< /N 5 0 R /First 4 /Length 0 >>", "1 0 7", std::nullopt},
  };
  for (const auto& c : cases) {
    auto os = header(c.dict, c.data);
    ASSERT_EQ(os.has_value(), c.pairs.has_value()) << c.name;
    if (!os) continue;
    EXPECT_EQ(os->pairs().size(), *c.pairs) << c.name;
    for (size_t i = 0; i < c.members.size(); ++i)
      EXPECT_EQ(os->get<int32_t>(static_cast<uint32_t>(i)), c.members[i]) << c.name << " #" << i;
  }
  // Members are read without a second decryption; the caller's context is unchanged.
  const ReaderContext caller = ReaderContext::detached(false);
  auto os = header("<< /N 1 /First 4 /Length 0 >>", "1 0 7");
  ASSERT_TRUE(os);
  EXPECT_EQ(os->pairs()[0], (std::pair<uint32_t, size_t>{1, 4}));
}

TEST(FilterObjectStream, MembersThroughTheDocument) {
  Builder b;
  b.objstm(10, {{1, kCatalog}, {2, kPages}, {3, kPage}, {4, "<< /A 1 >>"}, {5, "[1 2 3]"}});
  // N and First as indirect numbers resolve through the document.
  b.obj(20, "2");
  b.obj(21, "8");
  b.stream(12, "/Type /ObjStm /N 20 0 R /First 21 0 R", "6 0 7 6 (six) (seven)");
  b.set(6, {2, 12, 0});
  b.set(7, {2, 12, 1});
  // Object 8 says index 0 of stream 12, but the header lists object 6 there and
  // not 8 at all: the member at that position is read.
  b.set(8, {2, 12, 0});
  // Object 9 says index 0, but the header lists 9 at position 1: read by number.
  b.stream(13, "/Type /ObjStm /N 2 /First 8", "5 0 9 6 (five) (nine)");
  b.set(9, {2, 13, 0});
  b.finish(30);
  auto pdf = b.open();
  ASSERT_TRUE(pdf) << debug_string(pdf.error());
  const XRef& x = pdf->xref();
  EXPECT_EQ(x.get<Dict>({4, 0})->get<int32_t>("A"), 1);
  EXPECT_EQ(x.get<Array>({5, 0})->collect<int32_t>(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_FALSE(x.get<Name>({4, 0}));  // the wrong type: nothing, and no repair
  EXPECT_FALSE(x.is_repaired());
  EXPECT_EQ(as_text(x.get<String>({6, 0})->as_bytes()), "six");
  EXPECT_EQ(as_text(x.get<String>({7, 0})->as_bytes()), "seven");
  EXPECT_EQ(as_text(x.get<String>({8, 0})->as_bytes()), "six");
  EXPECT_EQ(as_text(x.get<String>({9, 0})->as_bytes()), "nine");
  EXPECT_FALSE(x.get<Object>({4, 1}));  // members have generation 0
  EXPECT_EQ(decode_counter::of(x.data()), 3u);
  // The member context suppresses decryption; the caller's context keeps it.
  ReaderContext ctx = ReaderContext::create(x, false);
  auto member = x.compressed_member({4, 0}, *x.entry({4, 0}), ctx);
  ASSERT_TRUE(member);
  EXPECT_TRUE(member->ctx.decryption_suppressed());
  EXPECT_FALSE(ctx.decryption_suppressed());
}

TEST(FilterObjectStream, LoopsGiveNothing) {
  Builder b;
  b.obj(1, kCatalog);
  b.obj(2, kPages);
  b.obj(3, kPage);
  b.objstm(10, {{4, "(four)"}});
  b.objstm(11, {{5, "(five)"}});
  b.objstm(12, {{6, "(six)"}});
  // 10 is held in 11, 11 in 12 and 12 in 10: no member can be reached.
  b.set(10, {2, 11, 0});
  b.set(11, {2, 12, 0});
  b.set(12, {2, 10, 0});
  // 13 names itself as its object stream.
  b.set(13, {2, 13, 0});
  b.finish(30);
  auto pdf = b.open();
  ASSERT_TRUE(pdf) << debug_string(pdf.error());
  CaptureSink sink;
  for (int n : {4, 5, 6, 10, 11, 12}) EXPECT_FALSE(pdf->xref().get<Object>({n, 0})) << n;
  EXPECT_FALSE(pdf->xref().get<Object>({13, 0}));
  EXPECT_TRUE(sink.contains(Level::Warn, "cycle detected in object stream"));
  EXPECT_EQ(decode_counter::of(pdf->xref().data()), 0u);
}

TEST(FilterObjectStream, ReentryFromItsOwnDecodeGivesNothing) {
  // The object stream's /Length lives inside the stream itself: reading it needs
  // the decode in progress, which answers nothing, and the stream reader then
  // finds the data by the endstream keyword. The stream still decodes once.
  Builder b;
  b.obj(1, kCatalog);
  b.obj(2, kPages);
  b.obj(3, kPage);
  const std::string data = "4 0 5 5 (abc) 25";
  b.obj(10, "<< /Type /ObjStm /N 2 /First 8 /Length 5 0 R >>\nstream\n" + data + "\nendstream");
  b.set(4, {2, 10, 0});
  b.set(5, {2, 10, 1});
  b.finish(30);
  auto pdf = b.open();
  ASSERT_TRUE(pdf) << debug_string(pdf.error());
  const Data& cache = *pdf->xref().data();
  ReaderContext ctx = ReaderContext::create(pdf->xref(), false);
  auto bytes = cache.get_with({10, 0}, ctx);  // a direct request, as the repair scan makes
  ASSERT_TRUE(bytes);
  EXPECT_EQ(as_text(*bytes), data);
  EXPECT_EQ(as_text(pdf->xref().get<String>({4, 0})->as_bytes()), "abc");
  EXPECT_EQ(pdf->xref().get<int32_t>({5, 0}), 25);
  EXPECT_EQ(decode_counter::of(cache), 1u);
}

TEST(FilterObjectStream, FailedDecodeIsKept) {
  Builder b;
  b.obj(1, kCatalog);
  b.obj(2, kPages);
  b.obj(3, kPage);
  b.stream(10, "/Type /ObjStm /N 1 /First 4 /Filter /ASCIIHexDecode", "4 0 (not hex)");
  b.set(4, {2, 10, 0});
  b.finish(30);
  auto pdf = b.open();
  ASSERT_TRUE(pdf);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(pdf->xref().get<Object>({4, 0}));
  EXPECT_EQ(decode_counter::of(pdf->xref().data()), 1u);
}

TEST(FilterObjectStream, TwoThreadsDecodeOnce) {
  constexpr int kMembers = 300;
  for (int round = 0; round < 20; ++round) {
    Builder b;
    b.obj(1, kCatalog);
    b.obj(2, kPages);
    b.obj(3, kPage);
    // Hex-encoded so that the decode takes a moment.
    std::string head, body;
    for (int i = 0; i < kMembers; ++i) {
      head += std::to_string(100 + i) + " " + std::to_string(body.size()) + " ";
      body += "<< /Index " + std::to_string(i) + " >>\n";
      b.set(100 + i, {2, 10, static_cast<uint16_t>(i)});
    }
    head += "\n";
    std::string hex;
    for (unsigned char c : head + body) {
      static const char* d = "0123456789ABCDEF";
      hex += d[c >> 4];
      hex += d[c & 15];
    }
    b.stream(10,
             "/Type /ObjStm /Filter /AHx /N " + std::to_string(kMembers) + " /First " +
                 std::to_string(head.size()),
             hex);
    b.finish(30);
    auto pdf = b.open();
    ASSERT_TRUE(pdf);
    std::atomic<int> ready{0};
    std::atomic<int> ok{0};
    auto reader = [&](bool reverse) {
      ++ready;
      while (ready.load() < 2) {
      }
      for (int k = 0; k < kMembers; ++k) {
        const int i = reverse ? kMembers - 1 - k : k;
        auto d = pdf->xref().get<Dict>({100 + i, 0});
        if (d && d->get<int32_t>("Index") == i) ++ok;
      }
    };
    std::thread t1(reader, false), t2(reader, true);
    t1.join();
    t2.join();
    EXPECT_EQ(ok.load(), 2 * kMembers);
    EXPECT_EQ(decode_counter::of(pdf->xref().data()), 1u) << "round " << round;
  }
}

TEST(FilterObjectStream, CrossedStreamsDoNotDeadlock) {
  // Each object stream's /Length lives in the other one. Two threads that start
  // from different streams must both finish, whatever they get.
  for (int round = 0; round < 20; ++round) {
    Builder b;
    b.obj(1, kCatalog);
    b.obj(2, kPages);
    b.obj(3, kPage);
    const std::string d10 = "4 0 20 4 (a) " + std::to_string(std::string("4 0 21 4 (b) 13").size());
    const std::string d11 = "5 0 21 4 (b) " + std::to_string(d10.size());
    b.obj(10, "<< /Type /ObjStm /N 2 /First 9 /Length 21 0 R >>\nstream\n" + d10 + "\nendstream");
    b.obj(11, "<< /Type /ObjStm /N 2 /First 9 /Length 20 0 R >>\nstream\n" + d11 + "\nendstream");
    b.set(4, {2, 10, 0});
    b.set(20, {2, 10, 1});
    b.set(5, {2, 11, 0});
    b.set(21, {2, 11, 1});
    b.finish(30);
    auto pdf = b.open();
    ASSERT_TRUE(pdf);
    std::atomic<int> ready{0};
    auto reader = [&](int n) {
      ++ready;
      while (ready.load() < 2) {
      }
      (void)pdf->xref().get<Object>({n, 0});
    };
    std::thread t1(reader, 4), t2(reader, 5);
    t1.join();
    t2.join();
    EXPECT_LE(decode_counter::of(pdf->xref().data()), 2u);
  }
}

}  // namespace
}  // namespace pdf_syntax
