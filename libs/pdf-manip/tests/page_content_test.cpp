#include <gtest/gtest.h>

#include "doc.hpp"
#include "mardo/writer.hpp"
#include "pdf-manip/content_editor.hpp"

namespace pdf_manip::content_editor {
namespace {

using manip_test::load;
using manip_test::stream;
using manip_test::text;
using tarnwick_mardo::Stream;

const std::string kCatalog = "<</Type/Catalog/Pages 2 0 R>>";

std::string page(std::string_view contents) {
  return "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]" + std::string(contents) + ">>";
}

const Stream& stream_at(const Document& doc, std::uint32_t n) {
  return *doc.objects.at(ObjectId{n, 0}).stream();
}

std::string contents_of(const Document& doc, std::uint32_t page_number) {
  const auto id = doc.get_pages().at(page_number);
  const Object* c = (*doc.get_dictionary(id))->find("Contents");
  return c ? tarnwick_mardo::writer::object_bytes(*c) : "absent";
}

std::string content_text(const Stream& s) {
  auto d = s.decompressed_content();
  return text(d ? *d : s.content);
}

TEST(PageContent, ThreeStreamsWrittenBack) {
  Document doc =
      load({kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 1>>", page("/Contents[4 0 R 5 0 R 6 0 R]"),
            stream("", "q"), stream("/Filter/ASCIIHexDecode", "312030203020312030203020636D>"),
            stream("", "Q")});
  ContentEditor e = *editor_for_page(doc, 1);
  ASSERT_EQ(e.operations.size(), 3u);
  EXPECT_EQ(e.operations[1].op, "cm");
  e.remove_range(1, 2);
  ASSERT_TRUE(write_editor_to_page(doc, 1, e));
  EXPECT_EQ(contents_of(doc, 1), "4 0 R");
  const Stream& first = stream_at(doc, 4);
  // A few bytes whose zlib form is longer are stored plain.
  EXPECT_EQ(text(first.content), "q\nQ");
  EXPECT_FALSE(first.dict.has("Filter"));
  EXPECT_EQ(*first.dict.find("Length"), Object(3));
  EXPECT_TRUE(doc.objects.contains(ObjectId{5, 0}));
  EXPECT_TRUE(doc.objects.contains(ObjectId{6, 0}));
  EXPECT_EQ(editor_for_page(doc, 1)->operations.size(), 2u);
}

TEST(PageContent, CompressedWhenShorter) {
  Document doc = load({kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 1>>", page("/Contents 4 0 R"),
                       stream("/Filter/AHx/DecodeParms<<>>", "71>")});
  std::string big;
  for (int i = 0; i < 200; ++i) big += "0 0 10 10 re f\n";
  ContentEditor e = *ContentEditor::from_stream(manip_test::as_bytes(big));
  ASSERT_TRUE(write_editor_to_page(doc, 1, e));
  const Stream& s = stream_at(doc, 4);
  EXPECT_EQ(*s.dict.find("Filter"), Object("FlateDecode"));
  EXPECT_FALSE(s.dict.has("DecodeParms"));
  EXPECT_EQ(*s.dict.find("Length"), Object(static_cast<std::int64_t>(s.content.size())));
  EXPECT_EQ(content_text(s), text(*e.encode()));
  EXPECT_EQ(contents_of(doc, 1), "4 0 R");
}

TEST(PageContent, PageWithoutContentsGetsANewStream) {
  Document doc = load({kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 1>>", page(""), "(spare)"});
  ASSERT_EQ(doc.max_id, 4u);
  ASSERT_TRUE(editor_for_page(doc, 1));
  EXPECT_TRUE(editor_for_page(doc, 1)->operations.empty());
  ASSERT_TRUE(
      write_editor_to_page(doc, 1, *ContentEditor::from_stream(manip_test::as_bytes("q Q"))));
  EXPECT_EQ(contents_of(doc, 1), "5 0 R");
  EXPECT_EQ(doc.max_id, 5u);
  EXPECT_EQ(text(stream_at(doc, 5).content), "q\nQ");
}

// Writes `content` as page n's, with the copies `users` knows of.
auto writer(Document& doc, ContentUsers& users) {
  return [&doc, &users](std::uint64_t n, std::string_view content) {
    return write_editor_to_page(doc, n, *ContentEditor::from_stream(manip_test::as_bytes(content)),
                                users);
  };
}

TEST(PageContent, SharedFirstStreamIsNotOverwritten) {
  // Pages 1 and 2 share stream 6; page 3 has its own.
  Document doc =
      load({kCatalog, "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>",
            page("/Contents[6 0 R 7 0 R]"), page("/Contents 6 0 R"), page("/Contents 8 0 R"),
            stream("", "0 g"), stream("", "1 g"), stream("", "0.5 g")});
  ContentUsers users = ContentUsers::build(doc);
  const auto write = writer(doc, users);
  ASSERT_TRUE(write(1, "1 0 0 rg"));
  EXPECT_EQ(contents_of(doc, 1), "9 0 R");
  EXPECT_EQ(text(stream_at(doc, 9).content), "1 0 0 rg");
  EXPECT_EQ(text(stream_at(doc, 6).content), "0 g");  // page 2 still shows its own content
  // Page 1 left stream 6, so page 2 now writes it in place.
  ASSERT_TRUE(write(2, "0 1 0 rg"));
  EXPECT_EQ(contents_of(doc, 2), "6 0 R");
  EXPECT_EQ(text(stream_at(doc, 6).content), "0 1 0 rg");
  ASSERT_TRUE(write(3, "0 0 1 rg"));
  EXPECT_EQ(text(stream_at(doc, 8).content), "0 0 1 rg");
  EXPECT_EQ(doc.max_id, 9u);
  // The overload that builds its own index sees the same sharing.
  Document again = load({kCatalog, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
                         page("/Contents 5 0 R"), page("/Contents[5 0 R]"), stream("", "0 g")});
  ASSERT_TRUE(
      write_editor_to_page(again, 2, *ContentEditor::from_stream(manip_test::as_bytes("Q"))));
  EXPECT_EQ(contents_of(again, 2), "6 0 R");
  EXPECT_EQ(text(stream_at(again, 5).content), "0 g");
}

TEST(PageContent, PagesRewritingASharedStreamAlikeShareOneCopy) {
  // Pages 1-4 list stream 7. Pages 1 and 2 write the same content, page 3
  // another; page 4, the last to list stream 7, writes in place.
  Document doc = load({kCatalog, "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R 6 0 R]/Count 4>>",
                       page("/Contents 7 0 R"), page("/Contents[7 0 R]"), page("/Contents 7 0 R"),
                       page("/Contents 7 0 R"), stream("", "0 g")});
  ContentUsers users = ContentUsers::build(doc);
  const auto write = writer(doc, users);
  ASSERT_TRUE(write(1, "1 g"));
  ASSERT_TRUE(write(2, "1 g"));
  ASSERT_TRUE(write(3, "0.5 g"));
  EXPECT_EQ(contents_of(doc, 1), "8 0 R");
  EXPECT_EQ(contents_of(doc, 2), "8 0 R");
  EXPECT_EQ(contents_of(doc, 3), "9 0 R");
  EXPECT_EQ(text(stream_at(doc, 7).content), "0 g");
  // The shared copy is a stream of two pages now: rewriting it for one
  // leaves the other's as it was.
  ASSERT_TRUE(write(2, "0 1 0 rg"));
  EXPECT_EQ(contents_of(doc, 2), "10 0 R");
  EXPECT_EQ(text(stream_at(doc, 8).content), "1 g");
  ASSERT_TRUE(write(4, "1 g"));
  EXPECT_EQ(contents_of(doc, 4), "7 0 R");
  EXPECT_EQ(text(stream_at(doc, 7).content), "1 g");
  EXPECT_EQ(doc.max_id, 10u);
}

TEST(PageContent, ACopyWrittenAgainForItsPageIsNotShared) {
  // Page 1's copy of stream 6 is rewritten in place once page 1 is its only
  // user; page 2 writing what the copy first held gets a copy of its own.
  Document doc =
      load({kCatalog, "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>", page("/Contents 6 0 R"),
            page("/Contents 6 0 R"), page("/Contents 6 0 R"), stream("", "0 g")});
  ContentUsers users = ContentUsers::build(doc);
  const auto write = writer(doc, users);
  ASSERT_TRUE(write(1, "1 g"));
  ASSERT_TRUE(write(1, "0.5 g"));
  EXPECT_EQ(contents_of(doc, 1), "7 0 R");
  ASSERT_TRUE(write(2, "1 g"));
  EXPECT_EQ(contents_of(doc, 2), "8 0 R");
  EXPECT_EQ(text(stream_at(doc, 7).content), "0.5 g");
  EXPECT_EQ(text(stream_at(doc, 8).content), "1 g");
  ASSERT_TRUE(write(3, "1 g"));  // the last user of stream 6 writes in place
  EXPECT_EQ(contents_of(doc, 3), "6 0 R");
}

TEST(PageContent, ReadingSkipsAndFallsBack) {
  // A stream that does not decode gives its raw bytes; a non-stream and a
  // missing object are skipped.
  Document doc = load({kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                       page("/Contents[4 0 R 5 0 R 99 0 R 6 0 R]"),
                       stream("/Filter/Bogus", "0 0 m"), "(not a stream)", stream("", "h")});
  ContentEditor e = *editor_for_page(doc, 1);
  std::string seen;
  for (const Operation& op : e.operations) seen += op.op + ",";
  EXPECT_EQ(seen, "m,h,");
}

TEST(PageContent, Failures) {
  Document doc = load({kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 1>>", page("/Contents 4 0 R"),
                       stream("", "q ) Q")});
  const std::string range = "page index 2 out of range (document has 1 pages)";
  EXPECT_EQ(error::to_string(editor_for_page(doc, 2).error()), range);
  EXPECT_EQ(error::to_string(write_editor_to_page(doc, 2, ContentEditor{}).error()), range);
  EXPECT_EQ(error::to_string(editor_for_page(doc, 0).error()),
            "page index 0 out of range (document has 1 pages)");
  EXPECT_EQ(error::to_string(editor_for_page(doc, 1ull << 40).error()),
            "page index 1099511627776 out of range (document has 1 pages)");
  const auto broken = editor_for_page(doc, 1);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, error::ManipErrorKind::Other);
  EXPECT_EQ(text(stream_at(doc, 4).content), "q ) Q");

  // A first content object that is not a stream: the content goes to a new
  // stream, so that the page shows what was written and not what it had.
  Document odd = load({kCatalog, "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                       page("/Contents[4 0 R 5 0 R]"), "(text)", stream("", "q")});
  ASSERT_TRUE(write_editor_to_page(odd, 1, ContentEditor{}));
  EXPECT_EQ(contents_of(odd, 1), "6 0 R");
  EXPECT_TRUE(editor_for_page(odd, 1)->operations.empty());
  EXPECT_EQ(odd.max_id, 6u);
}

}  // namespace
}  // namespace pdf_manip::content_editor
