// Streams: /Length and the fallback search, filter lists, limits, and the
// object-stream cache's decode-once slots.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <thread>

#include "decode_counter.hpp"
#include "fixture.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/filter/flate.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/xref.hpp"
#include "support/log.hpp"

using namespace pdf_syntax;
using support::log::CaptureSink;
using support::log::Level;

namespace {

// Reads from the first byte, so the input must begin with the dictionary. Bytes left over after
// the stream are not checked.
std::optional<Stream> read_stream(std::string_view s, const ReaderContext& ctx) {
  Reader r(as_bytes(s));
  return Stream::read(r, ctx);
}

}  // namespace

// Each row pairs an input with the bytes expected and with whether the search for the end of the
// data had to run. The captured warning is what tells the two routes apart, since both can give
// the same bytes.
TEST(Stream, DataByLengthAndBySearch) {
  const ReaderContext ctx = ReaderContext::detached(false);
  struct Row {
    const char* name;
    std::string in;
    // No value means that the read must fail altogether.
    std::optional<std::string> data;
    bool fallback;
  };
  // Two inputs are built with explicit sizes, 35 and 26, because the NUL inside them would end a
  // plain C string. In "length wrong", a length of 1 lands on "bc" and not on "endstream", so the
  // search runs and gives "abc" without its line end. In "no length" the first "endstream" wins,
  // even with more text behind it.
  const Row rows[] = {
      {"LF", "<< /Length 3 >>\nstream\nabc\nendstream", "abc", false},
      {"CR LF", "<< /Length 3 >> stream \t\r\nabc endstream", "abc", false},
      {"CR alone", std::string("<< /Length 3 >>stream\rabc\0endstream", 35), "abc", false},
      {"no end of line", "<< /Length 3 >> streamabc endstream", std::nullopt, true},
      {"length too long", "<< /Length 99 >>\nstream\nabc\r\nendstream", "abc", true},
      {"length wrong", "<< /Length 1 >>\nstream\nabc\nendstream", "abc", true},
      {"no length", "<< >>\nstream\nab endstream c\nendstream", "ab", true},
      {"NUL before white space", std::string("<< >>\nstream\nab\0\nendstream", 26),
       std::string("ab\0", 3), true},
      // A file cut inside the stream: its data runs to the end.
      {"cut before endstream", "<< /Length 99 >>\nstream\nabc def ", "abc def ", true},
      // No "endstream" before the next object: the data stops there, and
      // never runs on over that object to a later stream's "endstream".
      {"damaged endstream",
       "<< >>\nstream\nBT ET\nenxstream\nendobj\n5 0 obj (x) endobj\nendstream", "BT ET\nenx",
       true},
      {"next header", "<< >>\nstream\n(a) Tj\n7 0 obj << >>\nstream\n(b) Tj\n", "(a) Tj", true},
  };
  for (const auto& row : rows) {
    // A new sink for each row keeps a warning from an earlier row from satisfying this one.
    CaptureSink sink(Level::Warn);
    auto s = read_stream(row.in, ctx);
    // This has to stop the test on a mismatch, because the branch below dereferences the expected
    // data whenever a stream was read.
    ASSERT_EQ(s.has_value(), row.data.has_value()) << row.name;
    EXPECT_EQ(sink.contains(Level::Warn, "failed to parse stream, trying to parse it manually"),
              row.fallback)
        << row.name;
    if (s) {
      EXPECT_EQ(as_text(s->raw_view()), *row.data) << row.name;
    } else {
      // Only the row without an end of line after the keyword gets here: the search was tried, as
      // its warning shows, and failed too.
      EXPECT_TRUE(sink.contains(Level::Error, "was unable to manually parse the stream"));
    }
  }
  {
    // A dictionary read as a stream does not borrow a later object's data.
    CaptureSink sink(Level::Warn);
    EXPECT_FALSE(
        read_stream("<< /Type /Encoding >>\nendobj\n2 0 obj\n<< /Length 3 >>\n"
                    "stream\nabc\nendstream",
                    ctx));
    // No warning means that the read gave up before any search: "endobj" follows the dictionary
    // where "stream" would have to stand.
    EXPECT_FALSE(sink.contains(Level::Warn, "failed to parse stream, trying to parse it manually"));
  }
  CaptureSink sink(Level::Warn);
  // The length and the data are sound here, so /F with a file name is alone the reason for the
  // refusal.
  EXPECT_FALSE(read_stream("<< /Length 3 /F (x.dat) >>\nstream\nabc\nendstream", ctx));
  EXPECT_TRUE(sink.contains("encountered stream referencing external file, which is unsupported"));
}

// Object 5 takes its length from object 4 and so needs the xref to be read directly. Object 6
// holds 11 bytes, one more than the decode limit set below.
TEST(Stream, IndirectLengthAndLimits) {
  std::string doc = fixture::simple(
      "{{obj 4 0}} 3 endobj\n"
      "{{obj 5 0}} << /Length 4 0 R >>\nstream\nabc\nendstream\nendobj\n"
      "{{obj 6 0}} << /Length 11 >>\nstream\n0123456789X\nendstream\nendobj\n");
  PdfData data(fixture::bytes(fixture::expand(doc)));
  ReadLimits limits;
  limits.max_decoded_bytes = 10;
  limits.max_image_pixels = 1000;
  auto x = root_xref(data, {}, limits);
  ASSERT_TRUE(x);
  CaptureSink sink(Level::Warn);
  auto s5 = (*x)->get<Stream>({5, 0});
  ASSERT_TRUE(s5);
  EXPECT_EQ(as_text(s5->raw_view()), "abc");
  // Without this check a failed lookup of the length could pass unnoticed, as the search finds the
  // same three bytes.
  EXPECT_FALSE(sink.contains("failed to parse stream"));
  EXPECT_EQ(s5->decoded()->size(), 3u);

  auto s6 = (*x)->get<Stream>({6, 0});
  // The limit does not stop the stream from being read, only from being decoded, and it holds even
  // though no filter is named.
  ASSERT_TRUE(s6);
  auto too_big = s6->decoded();
  ASSERT_FALSE(too_big);
  // The two numbers are the size reached and the limit it broke.
  EXPECT_EQ(too_big.error(), (DecodeFailure{DecodeFailure::Kind::SizeLimitExceeded, 11, 10}));
  EXPECT_TRUE(
      sink.contains(Level::Warn, "decoded stream size 11 exceeds limit 10, stopping decode"));

  auto image = [](uint32_t w, uint32_t h) {
    ImageDecodeOptions o;
    o.width = w;
    o.height = h;
    return o;
  };
  // The limit is on the product and is inclusive: 40 x 25 = 1000 passes and 40 x 26 = 1040 does
  // not. A width of 0 is not refused, although the height alone is above 1000.
  ImageDecodeOptions fits = image(40, 25), over = image(40, 26), no_width = image(0, 2600);
  EXPECT_TRUE(s5->decoded_image(fits));
  EXPECT_EQ(s5->decoded_image(over).error().kind, DecodeFailure::Kind::ImageDecode);
  EXPECT_TRUE(sink.contains("image pixel count 1040 exceeds limit 1000, stopping image decode"));
  EXPECT_TRUE(s5->decoded_image(no_width));

  // With a detached context the indirect /Length cannot be read.
  Reader r((*x)->file_bytes(), (*x)->entry({5, 0})->offset);
  // Emptied so that the warning found below can only come from the detached read.
  sink.clear();
  auto detached = IndirectObject<Stream>::read(r, ReaderContext::detached(false));
  ASSERT_TRUE(detached);
  EXPECT_TRUE(sink.contains("failed to parse stream, trying to parse it manually"));
  EXPECT_EQ(as_text(detached->value.raw_view()), "abc");
}

// Zeros deflated with zlib, `size` of them.
std::string deflated_zeros(size_t size) {
  // Level 1 is the fastest compression; the size of the output hardly matters for zeros.
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, 1), Z_OK);
  // One block of 1 MiB serves as the input of every step, so the full plain data is never held in
  // memory.
  const std::vector<uint8_t> chunk(1 << 20, 0);
  std::string out;
  char buf[1 << 14];
  for (size_t left = size;;) {
    const size_t n = std::min(left, chunk.size());
    left -= n;
    zs.next_in = const_cast<Bytef*>(chunk.data());
    zs.avail_in = static_cast<uInt>(n);
    // The finish flag goes with the last block only. A size of 0 works too: the first turn then
    // has no input and finishes at once.
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    // A full output buffer may mean that more is pending, so deflate is called again until it
    // leaves room. Only then is the input used up and the next block may be set.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof(buf);
      rc = deflate(&zs, flush);
      out.append(buf, sizeof(buf) - zs.avail_out);
    } while (zs.avail_out == 0);
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&zs);
  return out;
}

// The inflater's own cap (100 MiB) lies below the usual decode limit: a Flate stream over a
// limit above that cap is reported, not cut short at the cap unseen.
TEST(Stream, FlateStreamsPastTheInflaterCapMeetTheLimit) {
  const size_t cap = filter::flate::kMaxOutput;
  // The data is one byte over the limit used below, and that limit is one byte over the cap. An
  // inflater that stopped at the cap would return output that seems to fit.
  const std::string data = deflated_zeros(cap + 2);
  const std::string text = "<< /Filter /FlateDecode /Length " + std::to_string(data.size()) +
                           " >>\nstream\n" + data + "\nendstream";
  auto read = read_stream(text, ReaderContext::detached(false));
  ASSERT_TRUE(read);
  // The stream is built again over the same bytes and dictionary because the decode limit is given
  // at creation.
  auto over = Stream::create(read->raw_view(), read->dict(), cap + 1).decoded();
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            (DecodeFailure{DecodeFailure::Kind::SizeLimitExceeded, cap + 2, cap + 1}));
}

// Filters and their parameters are two parallel lists: each filter kept has one parameter
// dictionary at the same position, empty where none applies.
TEST(Stream, FilterLists) {
  const ReaderContext ctx = ReaderContext::detached(false);
  struct Row {
    const char* name;
    std::string dict;
    std::vector<Filter> filters;
    std::vector<size_t> param_keys;  // keys in each parameter dictionary
  };
  // An unknown filter is dropped together with its parameters, so pairing goes by the position in
  // the file: /ASCIIHexDecode is third there and gets the third entry, hence the counts 0 and 2.
  // When one of the two keys holds an array and the other a single value, the parameters are
  // ignored. A non-name ends the list, so /AHx after the 5 is not taken.
  const Row rows[] = {
      {"none", "<< /Length 0 >>", {}, {}},
      {"unknown single", "<< /Length 0 /Filter /NoSuch >>", {}, {}},
      {"array with unknown",
       "<< /Length 0 /Filter [/FlateDecode /NoSuchDecode /ASCIIHexDecode] "
       "/DecodeParms [null null << /A 1 /B 2 >>] >>",
       {Filter::FlateDecode, Filter::AsciiHexDecode},
       {0, 2}},
      {"short parms",
       "<< /Length 0 /Filter [/LZWDecode /RunLengthDecode] /DecodeParms [<< /K 1 >>] >>",
       {Filter::LzwDecode, Filter::RunLengthDecode},
       {1, 0}},
      {"array filter, dict parms",
       "<< /Length 0 /Filter [/FlateDecode] /DecodeParms << /P 1 >> >>",
       {Filter::FlateDecode},
       {0}},
      {"name filter, array parms",
       "<< /Length 0 /Filter /FlateDecode /DecodeParms [<< /P 1 >>] >>",
       {Filter::FlateDecode},
       {0}},
      {"walk stops at non-name",
       "<< /Length 0 /Filter [/FlateDecode 5 /AHx] >>",
       {Filter::FlateDecode},
       {0}},
  };
  for (const auto& row : rows) {
    auto s = read_stream(row.dict + "\nstream\n\nendstream", ctx);
    ASSERT_TRUE(s) << row.name;
    EXPECT_EQ(s->filters(), row.filters) << row.name;
    // The sizes must agree before the loop below indexes both lists.
    ASSERT_EQ(s->decode_params().size(), row.param_keys.size()) << row.name;
    for (size_t i = 0; i < row.param_keys.size(); ++i)
      EXPECT_EQ(s->decode_params()[i].len(), row.param_keys[i]) << row.name << " " << i;
  }
  // The inline-image form with abbreviations.
  Reader r(as_bytes("/F /AHx /DP << /Predictor 1 >> ID"));
  // The entries of an inline image stand without "<<" and ">>", and the keyword ID ends them.
  auto d = Dict::read_inner(r, ReaderContext::detached(true), "", "ID");
  ASSERT_TRUE(d);
  Stream inl = Stream::create({}, *d, Stream::kNoLimit);
  // Here /F is the short form of /Filter, whereas in an ordinary stream dictionary it names an
  // external file.
  EXPECT_EQ(inl.filters(), (std::vector<Filter>{Filter::AsciiHexDecode}));
  EXPECT_EQ(inl.decode_params()[0].get<int32_t>("Predictor"), 1);
}

TEST(ObjectStreamCache, SegmentsAndDecodeOnce) {
  struct Row {
    size_t index;
    uint32_t segment;
  };
  // The rows fit a segment number of floor(log2(index + 1)), so segments double in size: index 2
  // gives log2(3), rounded down to 1, and index 7 gives log2(8) = 3.
  for (auto row : {Row{0, 0}, Row{1, 1}, Row{2, 1}, Row{3, 2}, Row{7, 3}})
    EXPECT_EQ(segment_of(row.index)->segment, row.segment) << row.index;
  // Adding 1 to the largest index wraps to 0, which has no logarithm, so it belongs to no segment.
  EXPECT_FALSE(segment_of(~size_t{0}));

  auto pdf = fixture::open(fixture::simple(
      "{{obj 7 0}} << /Length 5 >>\nstream\nhello\nendstream\nendobj\n"
      "{{obj 8 0}} << /Length 1 /Filter /ASCIIHexDecode >>\nstream\nx\nendstream\nendobj\n"));
  ASSERT_TRUE(pdf);
  const Data& data = *pdf->xref().data();
  ReaderContext ctx = ReaderContext::create(pdf->xref(), false);
  std::optional<Bytes> a, b;
  // Each thread writes its own result, so the cache is the only thing they contend for. The
  // results are read after both joins.
  std::thread t1([&] { a = data.get_with({7, 0}, ctx); });
  std::thread t2([&] { b = data.get_with({7, 0}, ctx); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(as_text(*a), "hello");
  // Equal addresses show that both threads were given the same buffer, not two equal copies.
  EXPECT_EQ(a->data(), b->data());
  EXPECT_EQ(decode_counter::of(data), 1u);
  // A failed decode is kept as absence and not retried.
  EXPECT_FALSE(data.get_with({8, 0}, ctx));
  EXPECT_FALSE(data.get_with({8, 0}, ctx));
  // The counter covers the whole cache: one decode for object 7 and one for object 8, whose "x" is
  // no hex digit. A retry would have made it 3.
  EXPECT_EQ(decode_counter::of(data), 2u);
  // Number 9 was not asked for before, so no earlier result can answer, and a detached context has
  // no xref to find the stream through.
  EXPECT_FALSE(data.get_with({9, 0}, ReaderContext::detached(false)));
}
