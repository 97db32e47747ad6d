#include "mardo/document.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace tarnwick_mardo {
namespace {

Dictionary typed(std::string_view type) {
  Dictionary d;
  d.set("Type", type);
  return d;
}

Dictionary node(std::string_view type, std::vector<std::uint32_t> kids) {
  Dictionary d = typed(type);
  Array a;
  for (auto k : kids) a.emplace_back(ObjectId{k, 0});
  d.set("Kids", std::move(a));
  return d;
}

// Catalog 1, root Pages 2 with the given kids; put() adds the rest.
Document tree(std::vector<std::uint32_t> root_kids) {
  Document doc;
  Dictionary cat = typed("Catalog");
  cat.set("Pages", ObjectId{2, 0});
  doc.objects[{1, 0}] = Object(std::move(cat));
  doc.objects[{2, 0}] = Object(node("Pages", std::move(root_kids)));
  doc.trailer.set("Root", ObjectId{1, 0});
  doc.max_id = 2;
  return doc;
}

void put(Document& doc, std::uint32_t n, Object o) {
  doc.objects.insert_or_assign(ObjectId{n, 0}, std::move(o));
  doc.max_id = std::max(doc.max_id, n);
}

std::vector<std::uint32_t> page_numbers(const Document& doc) {
  std::vector<std::uint32_t> out;
  for (const auto& [n, id] : doc.get_pages()) out.push_back(id.number);
  return out;
}

TEST(Document, NewAndAdd) {
  Document doc;
  EXPECT_EQ(doc.version, "1.4");
  EXPECT_EQ(doc.binary_mark, (Bytes{0xBB, 0xAD, 0xC0, 0xDE}));
  EXPECT_TRUE(doc.trailer.empty());
  EXPECT_EQ(doc.reference_table.kind, XrefKind::Stream);
  EXPECT_EQ(doc.add_object(Object(1)), (ObjectId{1, 0}));
  EXPECT_EQ(doc.add_object(Object(2)), (ObjectId{2, 0}));
  EXPECT_EQ(doc.max_id, 2u);
}

TEST(Document, LookupsFollowReferences) {
  Document doc;
  doc.objects[{1, 0}] = Object(ObjectId{2, 0});
  doc.objects[{2, 0}] = Object(7);
  doc.objects[{3, 0}] = Object(ObjectId{4, 0});
  doc.objects[{4, 0}] = Object(ObjectId{3, 0});
  doc.objects[{5, 0}] = Object(Stream::make({}, {}));
  EXPECT_EQ(**doc.get_object({1, 0}), Object(7));
  EXPECT_EQ(doc.get_object({9, 0}).error(), Error::with_id(ErrorKind::ObjectNotFound, {9, 0}));
  EXPECT_EQ(doc.get_object({3, 0}).error(), Error::simple(ErrorKind::ReferenceLimit));
  EXPECT_EQ(doc.get_dictionary({5, 0}).error(), Error::object_type("Dictionary", "Stream"));
  auto [id, found] = *doc.dereference(Object(ObjectId{1, 0}));
  EXPECT_EQ(*id, (ObjectId{2, 0}));
  EXPECT_EQ(*found, Object(7));

  // 128 lookups resolve; one more reference in the chain fails.
  Document chain;
  for (std::uint32_t n = 1; n <= 127; ++n) chain.objects[{n, 0}] = Object(ObjectId{n + 1, 0});
  chain.objects[{128, 0}] = Object(1);
  EXPECT_TRUE(chain.get_object({1, 0}));
  chain.objects[{128, 0}] = Object(ObjectId{129, 0});
  chain.objects[{129, 0}] = Object(1);
  EXPECT_EQ(chain.get_object({1, 0}).error().kind, ErrorKind::ReferenceLimit);
}

TEST(Document, Catalog) {
  Document doc;
  EXPECT_EQ(doc.catalog().error(), Error::dict_key("Root"));
  doc.trailer.set("Root", Dictionary{});
  EXPECT_EQ(doc.catalog().error(), Error::object_type("Reference", "Dictionary"));
}

TEST(Document, PageTree) {
  // Root kids: Pages 3 (P4, P5), P6; a direct dictionary, an untyped leaf, an
  // empty Pages node, an untyped node (P10), the catalog and an integer.
  Document doc = tree({3, 6, 7, 8, 9, 1, 11});
  put(doc, 3, Object(node("Pages", {4, 5})));
  put(doc, 4, Object(typed("Page")));
  put(doc, 5, Object(typed("Page")));
  put(doc, 6, Object(typed("Page")));
  put(doc, 7, Object(Dictionary{}));
  put(doc, 8, Object(typed("Pages")));
  Dictionary untyped_node;
  untyped_node.set("Kids", Array{Object(ObjectId{10, 0})});
  put(doc, 9, Object(std::move(untyped_node)));
  put(doc, 10, Object(typed("Page")));
  put(doc, 11, Object(7));
  std::get<Dictionary>(doc.objects[{2, 0}].v).find("Kids")->array()->emplace_back(typed("Page"));
  EXPECT_EQ(page_numbers(doc), (std::vector<std::uint32_t>{4, 5, 6, 7, 10}));
  EXPECT_EQ(doc.get_pages().begin()->first, 1u);
  EXPECT_EQ(doc.page_tree_root(), (ObjectId{2, 0}));

  // A kid back up the tree is passed over, the kids after it are walked.
  Document loop = tree({4, 2, 3});
  put(loop, 3, Object(node("Pages", {5, 2, 4})));
  put(loop, 4, Object(typed("Page")));
  put(loop, 5, Object(typed("Page")));
  EXPECT_EQ(page_numbers(loop), (std::vector<std::uint32_t>{4, 5, 4}));
  // Direct Pages dictionary, or none: no pages and no tree.
  Document direct = tree({});
  direct.objects[{1, 0}].dict()->set("Pages", node("Pages", {}));
  EXPECT_TRUE(direct.get_pages().empty());
  EXPECT_FALSE(direct.page_tree_root());
  // Nodes are entered 256 deep, as the read-only model walks them.
  Document d = tree({3});
  for (std::uint32_t n = 3; n < 3 + 400; ++n) put(d, n, Object(node("Pages", {n + 1, 1000})));
  put(d, 1000, Object(typed("Page")));
  EXPECT_EQ(page_numbers(d).size(), 256u);
  EXPECT_TRUE(d.page_tree_cut_short());
  EXPECT_FALSE(doc.page_tree_cut_short());
}

TEST(Document, PageContents) {
  Document doc = tree({3});
  put(doc, 3, Object(typed("Page")));
  put(doc, 4, Object(Stream::make({}, mardo_test::to_bytes("q"))));
  put(doc, 5, Object(Stream::make({}, mardo_test::to_bytes("Q"))));
  put(doc, 6,
      Object(Array{Object(ObjectId{4, 0}), Object(7), Object(ObjectId{5, 0}),
                   Object(ObjectId{99, 0})}));
  Dictionary* page = *doc.get_dictionary_mut({3, 0});
  page->set("Contents", ObjectId{6, 0});
  EXPECT_EQ(doc.get_page_contents({3, 0}), (std::vector<ObjectId>{{4, 0}, {5, 0}, {99, 0}}));
  // Streams are joined with a line feed so that tokens of two streams never merge.
  EXPECT_EQ(mardo_test::to_string(doc.get_page_content({3, 0})), "q\nQ");
  page->set("Contents", ObjectId{99, 0});
  EXPECT_EQ(doc.get_page_contents({3, 0}), (std::vector<ObjectId>{{99, 0}}));
  EXPECT_TRUE(doc.get_page_content({3, 0}).empty());
  // An undecodable stream contributes its stored bytes.
  Dictionary bad;
  bad.set("Filter", "Crypt");
  doc.objects[{4, 0}] = Object(Stream::make(bad, mardo_test::to_bytes("raw")));
  page->set("Contents", ObjectId{4, 0});
  EXPECT_EQ(mardo_test::to_string(doc.get_page_content({3, 0})), "raw");
}

TEST(Document, PageContentIds) {
  struct Row {
    std::string contents;
    std::vector<std::uint32_t> ids;
  };
  const std::vector<Row> rows = {
      {"/Contents[4 0 R 5 0 R]", {4, 5}},
      {"/Contents 6 0 R", {4, 5}},  // a reference to an array of references
      {"/Contents[4 0 R (x) 5 0 R]", {4, 5}},
      {"/Contents 99 0 R", {99}},  // unresolvable: still its id
      {"/Contents 4 0 R", {4}},
      {"/Contents 7 0 R", {7}},  // a reference to something that is not an array
      {"/Contents 3", {}},
      {"", {}},
      // Nested arrays, each array object entered once: 9 holds itself.
      {"/Contents[[6 0 R] 9 0 R]", {4, 5, 5}},
      // A reference to a reference gives the stream's own id, so that a page
      // naming it either way is seen to share it.
      {"/Contents[8 0 R]", {5}},
  };
  for (const Row& r : rows) {
    auto doc = mardo_test::load(test_support::classic_file({
        {1, "<</Type/Catalog/Pages 2 0 R>>"},
        {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
        {3, "<</Type/Page/Parent 2 0 R" + r.contents + ">>"},
        {4, test_support::stream("", "q")},
        {5, test_support::stream("", "Q")},
        {6, "[4 0 R 5 0 R]"},
        {7, "42"},
        {8, "5 0 R"},
        {9, "[9 0 R 5 0 R]"},
    }));
    ASSERT_TRUE(doc) << r.contents;
    // The read side reads object 8 as the number 5, and so does the load;
    // held as a reference it is one to another reference.
    doc->objects.insert_or_assign(ObjectId{8, 0}, Object(ObjectId{5, 0}));
    std::vector<std::uint32_t> got;
    for (const ObjectId id : doc->get_page_contents({3, 0})) got.push_back(id.number);
    EXPECT_EQ(got, r.ids) << r.contents;
  }
}

}  // namespace
}  // namespace tarnwick_mardo
