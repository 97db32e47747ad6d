// Merging documents: numbering of the copies, the page tree after insertion,
// inherited page attributes, dangling references, failures, and dropping the
// encryption marker.
#include "pdf-manip/pages.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "doc.hpp"
#include "mardo/encryption/state.hpp"
#include "pdf-manip/encrypt.hpp"
#include "support/log.hpp"

namespace pdf_manip::pages {
namespace {

namespace fs = std::filesystem;
using manip_test::load;
using manip_test::load_as_stored;
using manip_test::pdf_file;
using tarnwick_mardo::Array;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Object;

// Catalog 1, page-tree root 2, then `count` pages (3, 4, ...) each with /N
// set to `tag` and its position, then `extra` bodies.
std::vector<std::string> pages_doc(int count, const std::string& tag,
                                   const std::vector<std::string>& extra = {},
                                   const std::string& root_extra = "") {
  std::string kids;
  for (int i = 0; i < count; ++i) kids += std::to_string(3 + i) + " 0 R ";
  std::vector<std::string> bodies = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(count) + root_extra + ">>"};
  for (int i = 0; i < count; ++i)
    bodies.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/N(" + tag +
                     std::to_string(i + 1) + ")>>");
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return bodies;
}

// The /N of each page, in page order.
std::vector<std::string> page_tags(const tarnwick_mardo::Document& doc) {
  std::vector<std::string> out;
  for (const auto& [n, id] : doc.get_pages()) {
    auto d = doc.get_dictionary(id);
    const Object* tag = d ? (*d)->find("N") : nullptr;
    out.push_back(tag && tag->str() ? tag->str()->bytes : "?");
  }
  return out;
}

// A tagged document: its page (3) and form XObject (9) name parent-tree
// entries by /StructParents, its annotations (4, and one written in the
// page's /Annots) by /StructParent.
std::vector<std::string> tagged_doc(const std::string& tag) {
  return {"<</Type/Catalog/Pages 2 0 R/StructTreeRoot 5 0 R/MarkInfo<</Marked true>>>>",
          "<</Type/Pages/Kids[3 0 R]/Count 1>>",
          "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/StructParents 0/N(" + tag +
              ")/Annots[4 0 R<</Type/Annot/Subtype/Square/Rect[0 0 5 5]/StructParent 2>>]"
              "/Resources<</XObject<</X 9 0 R>>>>/Contents 8 0 R>>",
          "<</Type/Annot/Subtype/Link/Rect[0 0 9 9]/StructParent 1/P 3 0 R>>",
          "<</Type/StructTreeRoot/K 6 0 R/ParentTree 7 0 R/ParentTreeNextKey 4>>",
          "<</Type/StructElem/S/P/P 5 0 R/Pg 3 0 R/Alt(" + tag + ")/K[0<</Type/OBJR/Obj 4 0 R>>]>>",
          "<</Nums[0[6 0 R]1 6 0 R 2 6 0 R 3[6 0 R]]>>",
          manip_test::stream("", "/P<</MCID 0>>BDC /X Do EMC"),
          manip_test::stream("/Type/XObject/Subtype/Form/BBox[0 0 1 1]/StructParents 3", "")};
}

class TempFiles {
 public:
  TempFiles() {
    dir_ = fs::temp_directory_path() /
           ("tarnwick-pages-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dir_);
  }
  ~TempFiles() { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
};

const Dictionary& dict_of(const tarnwick_mardo::Document& doc, ObjectId id) {
  return *doc.get_dictionary(id).value();
}

TEST(Merge, OneFileIsThatDocument) {
  TempFiles tmp;
  const std::string text = pdf_file(pages_doc(2, "a"));
  auto merged = merge({tmp.write("a.pdf", text)});
  ASSERT_TRUE(merged);
  auto direct = load(pages_doc(2, "a"));
  EXPECT_EQ(merged->objects, direct.objects);
  EXPECT_EQ(merged->trailer, direct.trailer);
}

TEST(Merge, TwoAndThreePages) {
  TempFiles tmp;
  auto merged = merge({tmp.write("a.pdf", pdf_file(pages_doc(2, "a"))),
                       tmp.write("b.pdf", pdf_file(pages_doc(3, "b", {"(extra)"})))});
  ASSERT_TRUE(merged) << error::to_string(merged.error().error);
  // The base holds objects 1 to 4; the six objects of b follow as 5 to 10 in
  // the order of their numbers, so b's pages 3, 4, 5 became 7, 8, 9.
  EXPECT_EQ(merged->max_id, 10u);
  EXPECT_EQ(page_tags(*merged), (std::vector<std::string>{"a1", "a2", "b1", "b2", "b3"}));
  const Dictionary& root = dict_of(*merged, {2, 0});
  EXPECT_EQ(*root.find("Kids"), Object(Array{ObjectId{3, 0}, ObjectId{4, 0}, ObjectId{7, 0},
                                             ObjectId{8, 0}, ObjectId{9, 0}}));
  EXPECT_EQ(*root.find("Count"), Object(5));
  for (std::uint32_t p : {7u, 8u, 9u})
    EXPECT_EQ(*dict_of(*merged, {p, 0}).find("Parent"), Object(ObjectId{2, 0}));
  // What only b's catalog reached (the catalog itself, its page-tree root, an
  // object nothing refers to) is dropped; the base's own objects all stay.
  for (std::uint32_t gone : {5u, 6u, 10u}) EXPECT_FALSE(merged->objects.contains({gone, 0}));
  for (std::uint32_t kept : {1u, 2u, 3u, 4u, 7u, 8u, 9u})
    EXPECT_TRUE(merged->objects.contains({kept, 0}));
}

TEST(InsertPages, FileStructureIsNotCopied) {
  // A cross-reference stream of the inserted file is not copied: the next
  // object takes its number, and a reference to it becomes null.
  auto base = load(pages_doc(1, "a"));
  auto other = load({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                     "<</Type/Page/Parent 2 0 R/N(b1)/X 5 0 R>>",
                     manip_test::stream("/Type/XRef/W[1 1 1]/Size 1", "abc"), "[(after) 4 0 R]"});
  // A structure stream an object of the file names is one of its objects,
  // as the reader reads it: it is copied, and saved.
  ASSERT_TRUE(other.named_structure.contains({4, 0}));
  {
    auto with = base;
    auto from = other;
    ASSERT_TRUE(insert_pages(with, from, 2));
    EXPECT_EQ(*dict_of(with, {6, 0}).find("X"), Object(ObjectId{8, 0}));
    EXPECT_EQ(with.objects.at({8, 0}), Object(Array{Object::string("after"), ObjectId{7, 0}}));
    EXPECT_TRUE(with.objects.at({7, 0}).stream());
    EXPECT_TRUE(with.named_structure.contains({7, 0}));
    const auto saved = with.save_to_bytes();
    ASSERT_TRUE(saved);
    EXPECT_NE(std::string(saved->begin(), saved->end()).find("/Type/XRef/W"), std::string::npos);
  }
  // One nothing names (a document built in memory) is not.
  other.named_structure.clear();
  ASSERT_TRUE(insert_pages(base, other, 2));
  EXPECT_EQ(base.max_id, 7u);
  EXPECT_EQ(*dict_of(base, {6, 0}).find("X"), Object(ObjectId{7, 0}));
  EXPECT_EQ(base.objects.at({7, 0}), Object(Array{Object::string("after"), Object()}));
  EXPECT_EQ(page_tags(base), (std::vector<std::string>{"a1", "b1"}));
}

TEST(Merge, ThreeFilesInOrder) {
  TempFiles tmp;
  auto merged = merge({tmp.write("a.pdf", pdf_file(pages_doc(1, "a"))),
                       tmp.write("b.pdf", pdf_file(pages_doc(2, "b"))),
                       tmp.write("c.pdf", pdf_file(pages_doc(1, "c")))});
  ASSERT_TRUE(merged);
  EXPECT_EQ(page_tags(*merged), (std::vector<std::string>{"a1", "b1", "b2", "c1"}));
  // a: 1-3; b's four objects: 4-7; c's three: 8-10 (its page is 10).
  EXPECT_EQ(merged->max_id, 10u);
  EXPECT_EQ(*dict_of(*merged, {10, 0}).find("N"), Object::string("c1"));
  EXPECT_EQ(*dict_of(*merged, {2, 0}).find("Count"), Object(4));
}

// A merge keeps what it knows of its base from one input to the next; the
// result must be the one of inserting each input in turn, each insertion
// asking the whole document afresh. Rows of inputs whose arrays are shared,
// or become shared or owned as the inputs join.
TEST(Merge, SameAsInsertingOneAtATime) {
  // A page whose /Annots is the form's /Fields (6), the calculation order an
  // array object (7) as well, the /DR a dictionary object (8).
  const std::vector<std::string> form = {
      "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields 6 0 R/CO 7 0 R/DR 8 0 R>>>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Annots 6 0 R>>",
      "<</Type/Annot/Subtype/Widget/FT/Tx/T(f)/P 3 0 R/Rect[0 0 9 9]/DA(/F1 9 Tf)>>",
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
      "[4 0 R]",
      "[4 0 R]",
      "<</Font<</F1 5 0 R>>>>"};
  // The root's /Kids an array object (4) that the catalog names too.
  const std::vector<std::string> shared_kids = {
      "<</Type/Catalog/Pages 2 0 R/Also 4 0 R>>", "<</Type/Pages/Kids 4 0 R/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]>>", "[3 0 R]"};
  // The root's /Kids an array object named by the root alone.
  const std::vector<std::string> own_kids = {
      "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids 4 0 R/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]>>", "[3 0 R]"};
  // The root's /Kids the same array object (4) as the form's /Fields: once
  // the root has taken a copy, the form names it alone.
  const std::vector<std::string> kids_are_fields = {
      "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields 4 0 R>>>>",
      "<</Type/Pages/Kids 4 0 R/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/T(page)>>", "[3 0 R]"};
  // Layers: the groups and the order array objects.
  const std::vector<std::string> layers = {
      "<</Type/Catalog/Pages 2 0 R/OCProperties<</OCGs 5 0 R/D<</Order 6 0 R>>>>>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]>>",
      "<</Type/OCG/Name(L)>>",
      "[4 0 R]",
      "[4 0 R]"};
  const auto plain = pages_doc(1, "p");
  const auto tagged = tagged_doc("t");
  struct Row {
    const char* what;
    std::vector<std::vector<std::string>> inputs;
  };
  const Row rows[] = {
      {"forms sharing /Fields with a page", {form, form, plain, form}},
      {"a plain base, then forms", {plain, form, form}},
      {"root kids named elsewhere", {shared_kids, plain, form, plain}},
      {"root kids named by the root alone", {own_kids, form, own_kids, plain}},
      {"layers", {layers, form, layers, layers}},
      {"root kids that are the form's fields", {kids_are_fields, form, form}},
      {"tagged inputs", {tagged, tagged, plain, tagged}},
  };
  for (const Row& r : rows) {
    TempFiles tmp;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < r.inputs.size(); ++i)
      paths.push_back(tmp.write(std::to_string(i) + ".pdf", pdf_file(r.inputs[i])));
    support::log::CaptureSink log(support::log::Level::Debug);
    MergeStats stats;
    auto merged = merge(paths, &stats);
    ASSERT_TRUE(merged) << r.what << ": " << error::to_string(merged.error().error);
    // The counts kept held to the end: the merge was not done again the way
    // `expected` is built below, which would make the comparison hollow.
    EXPECT_EQ(stats.fallbacks, 0u) << r.what;
    EXPECT_FALSE(log.contains("merging again")) << r.what;
    EXPECT_EQ(stats.kept_pages, merged->get_pages().size()) << r.what;
    auto expected = load(r.inputs[0]);
    encrypt::remove_encryption(expected);
    for (std::size_t i = 1; i < r.inputs.size(); ++i) {
      const auto count = static_cast<std::uint32_t>(expected.get_pages().size());
      ASSERT_TRUE(insert_pages(expected, load(r.inputs[i]), count + 1)) << r.what;
    }
    EXPECT_EQ(merged->objects, expected.objects) << r.what;
    EXPECT_EQ(merged->trailer, expected.trailer) << r.what;
    EXPECT_EQ(merged->max_id, expected.max_id) << r.what;
    EXPECT_EQ(stats.kept_pages, expected.get_pages().size()) << r.what;
  }
}

// Seven inputs of 50,000 pages (the most the read side shows), each one page
// listed again and again: the merged root lists more kids than a page walk
// takes (300,000 past the objects), so the walk gives fewer pages than the
// merge counted. The end check fails and the merge is done again, counted
// and logged.
TEST(Merge, FallbackCountedAndLogged) {
  std::string kids;
  for (int i = 0; i < 50000; ++i) kids += "3 0 R ";
  const std::vector<std::string> repeated = {"<</Type/Catalog/Pages 2 0 R>>",
                                             "<</Type/Pages/Kids[" + kids + "]/Count 50000>>",
                                             "<</Type/Page/Parent 2 0 R/MediaBox[0 0 9 9]>>"};
  TempFiles tmp;
  const std::string path = tmp.write("r.pdf", pdf_file(repeated));
  support::log::CaptureSink log(support::log::Level::Debug);
  MergeStats stats;
  auto merged = merge(std::vector<std::string>(7, path), &stats);
  ASSERT_TRUE(merged) << error::to_string(merged.error().error);
  EXPECT_EQ(stats.kept_pages, 350000u);
  EXPECT_EQ(stats.fallbacks, 1u);
  EXPECT_TRUE(log.contains(support::log::Level::Debug, "merging again"));
}

// A later input's pages, form XObjects and annotations keep no key into a
// parent tree: the merged file's tree is the first input's, and those keys
// would name its elements. The first input's keep theirs.
TEST(Merge, LaterInputsLoseTheirKeysIntoTheStructureTree) {
  TempFiles tmp;
  auto merged = merge({tmp.write("a.pdf", pdf_file(tagged_doc("a"))),
                       tmp.write("b.pdf", pdf_file(tagged_doc("b")))});
  ASSERT_TRUE(merged) << error::to_string(merged.error().error);
  ASSERT_EQ(page_tags(*merged), (std::vector<std::string>{"a", "b"}));
  const auto keys = [&](ObjectId page) {
    std::vector<std::string> out;
    const auto take = [&](const Dictionary& d, const char* key) {
      if (const Object* v = d.find(key); v && v->integer())
        out.push_back(std::string(key) + " " + std::to_string(*v->integer()));
    };
    const Dictionary& p = dict_of(*merged, page);
    take(p, "StructParents");
    for (const Object& a : *p.find("Annots")->array()) {
      const Object* annot = a.reference() ? &merged->objects.at(*a.reference()) : &a;
      take(*annot->dict(), "StructParent");
    }
    const Object* x = p.find("Resources")->dict()->find("XObject")->dict()->find("X");
    take(merged->objects.at(*x->reference()).stream()->dict, "StructParents");
    return out;
  };
  const auto pages = merged->get_pages();
  EXPECT_EQ(keys(pages.at(1)), (std::vector<std::string>{"StructParents 0", "StructParent 1",
                                                         "StructParent 2", "StructParents 3"}));
  EXPECT_EQ(keys(pages.at(2)), std::vector<std::string>{});
  // The later input's tree went with its catalog.
  std::size_t elements = 0;
  for (const auto& [id, object] : merged->objects)
    if (const Dictionary* d = object.dict(); d && d->has_type("StructElem")) ++elements;
  EXPECT_EQ(elements, 1u);
}

TEST(Merge, FailuresNameTheirInput) {
  TempFiles tmp;
  const std::string a = tmp.write("a.pdf", pdf_file(pages_doc(1, "a")));
  const std::string garbage = tmp.write("x.pdf", "not a pdf at all");
  const std::string no_tree = tmp.write("t.pdf", pdf_file({"<</Type/Catalog/Pages<</Kids[]>>>>"}));
  // Page 3 under the root, page 261 under a chain of 257 nodes (4 to 260).
  std::vector<std::string> chain = pages_doc(1, "d");
  chain[1] = "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>";
  for (int n = 4; n <= 260; ++n)
    chain.push_back("<</Type/Pages/Kids[" + std::to_string(n + 1) + " 0 R]/Count 1>>");
  chain.push_back("<</Type/Page/MediaBox[0 0 100 100]/N(deep)>>");
  const std::string deep = tmp.write("d.pdf", pdf_file(chain));
  const struct {
    std::vector<std::string> paths;
    std::size_t input;
    bool file_system;
    std::string text;  // its start
  } cases[] = {
      {{}, 0, false, "empty page range"},
      {{a, tmp.path("nope.pdf")},
       1,
       true,
       "PDF error: IO error: No such file or directory (os error 2)"},
      {{a, a, tmp.path("")}, 2, true, "PDF error: IO error: Is a directory (os error 21)"},
      {{garbage, a}, 0, false, "PDF error: "},
      {{a, garbage}, 1, false, "PDF error: "},
      // The base has no page tree to take the second file's pages.
      {{no_tree, a}, 0, false, "PDF error: page tree cannot be read"},
      // Pages below the depth the walk goes would be left out or miscounted.
      {{deep, a}, 0, false, "page tree deeper than its pages are walked"},
      {{a, deep}, 1, false, "page tree deeper than its pages are walked"},
  };
  for (const auto& c : cases) {
    auto merged = merge(c.paths);
    ASSERT_FALSE(merged) << c.text;
    EXPECT_EQ(merged.error().input, c.input) << c.text;
    EXPECT_EQ(merged.error().file_system, c.file_system) << c.text;
    EXPECT_TRUE(error::to_string(merged.error().error).starts_with(c.text))
        << error::to_string(merged.error().error);
  }

  // A base whose /Pages is no reference: the copies stay, nothing is attached.
  auto base = load_as_stored({"<</Type/Catalog/Pages<</Kids[]>>>>"});
  auto other = load(pages_doc(1, "b"));
  auto r = insert_pages(base, other, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(error::to_string(r.error()), "cannot find Pages in catalog");
  EXPECT_EQ(base.max_id, 4u);
}

TEST(Merge, EncryptedInputs) {
  TempFiles tmp;
  auto encrypted = [&](const std::string& name, const std::string& user) {
    auto doc = load(pages_doc(1, "e"));
    auto state = tarnwick_mardo::encryption::aes256_encryption_state("owner", user, 0xF3C);
    EXPECT_TRUE(state);
    doc.trailer.set("ID",
                    Array{Object::string("0123456789abcdef"), Object::string("0123456789abcdef")});
    EXPECT_TRUE(doc.encrypt(*state));
    auto bytes = doc.save_to_bytes();
    return tmp.write(name, std::string(bytes->begin(), bytes->end()));
  };
  const std::string plain = tmp.write("a.pdf", pdf_file(pages_doc(1, "a")));
  auto refused = merge({plain, encrypted("user.pdf", "secret")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(error::to_string(refused.error().error),
            "PDF error: invalid password for encrypted PDF");

  auto merged = merge({encrypted("owner-only.pdf", ""), plain});
  ASSERT_TRUE(merged) << error::to_string(merged.error().error);
  EXPECT_FALSE(merged->trailer.has("Encrypt"));
  EXPECT_EQ(page_tags(*merged), (std::vector<std::string>{"e1", "a1"}));
}

TEST(InsertPages, PositionsAndIndirectKids) {
  // The root's /Kids is an array object of its own (3); pages are 4 and 5.
  auto base =
      load({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids 3 0 R/Count 2>>", "[4 0 R 5 0 R]",
            "<</Type/Page/Parent 2 0 R/N(a1)>>", "<</Type/Page/Parent 2 0 R/N(a2)>>"});
  auto other = load(pages_doc(2, "b"));
  const auto before = base.objects;
  for (std::uint32_t bad : {0u, 4u}) {
    auto r = insert_pages(base, other, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(error::to_string(r.error()),
              "page index " + std::to_string(bad) + " out of range (document has 2 pages)");
    EXPECT_EQ(base.objects, before);
    EXPECT_EQ(base.max_id, 5u);
  }
  ASSERT_TRUE(insert_pages(base, other, 2));
  EXPECT_EQ(page_tags(base), (std::vector<std::string>{"a1", "b1", "b2", "a2"}));
  EXPECT_EQ(base.objects.at({3, 0}),
            Object(Array{ObjectId{4, 0}, ObjectId{8, 0}, ObjectId{9, 0}, ObjectId{5, 0}}));
  EXPECT_EQ(*dict_of(base, {2, 0}).find("Count"), Object(4));
  ASSERT_TRUE(insert_pages(base, other, 1));
  EXPECT_EQ(page_tags(base).front(), "b1");
}

// Pages go before the base's page at the position, or after its last page,
// whatever the root's kids are: pages, nested nodes or nodes without pages.
TEST(InsertPages, TreesOfEveryShape) {
  struct Row {
    const char* name;
    std::vector<std::string> nodes;  // objects 2 (the root) on; pages a1, a2 are 8 and 9
    std::uint32_t position;
    std::vector<std::string> tags;
  };
  const std::string empty = "<</Type/Pages/Kids[]/Count 0>>";
  const std::vector<std::string> after = {"a1", "a2", "b1", "b2"};
  const std::vector<std::string> between = {"a1", "b1", "b2", "a2"};
  const Row rows[] = {
      {"page, empty node, page",
       {"<</Type/Pages/Kids[8 0 R 3 0 R 9 0 R]/Count 2>>", empty},
       3,
       after},
      {"page, empty node, page",
       {"<</Type/Pages/Kids[8 0 R 3 0 R 9 0 R]/Count 2>>", empty},
       2,
       between},
      {"node of both pages, empty node",
       {"<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>", "<</Type/Pages/Kids[8 0 R 9 0 R]/Count 2>>",
        empty},
       3,
       after},
      {"node of both pages, empty node",
       {"<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>", "<</Type/Pages/Kids[8 0 R 9 0 R]/Count 2>>",
        empty},
       2,
       between},
      {"node, empty node, nested node",
       {"<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 2>>", "<</Type/Pages/Kids[8 0 R]/Count 1>>",
        empty, "<</Type/Pages/Kids[6 0 R]/Count 1>>", "<</Type/Pages/Kids[9 0 R]/Count 1>>"},
       3,
       after},
      {"node, empty node, nested node",
       {"<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 2>>", "<</Type/Pages/Kids[8 0 R]/Count 1>>",
        empty, "<</Type/Pages/Kids[6 0 R]/Count 1>>", "<</Type/Pages/Kids[9 0 R]/Count 1>>"},
       2,
       between},
  };
  for (const Row& row : rows) {
    std::vector<std::string> bodies = {"<</Type/Catalog/Pages 2 0 R>>"};
    bodies.insert(bodies.end(), row.nodes.begin(), row.nodes.end());
    bodies.resize(7, "null");
    bodies.push_back("<</Type/Page/Parent 2 0 R/N(a1)>>");
    bodies.push_back("<</Type/Page/Parent 2 0 R/N(a2)>>");
    auto base = load(bodies);
    ASSERT_TRUE(insert_pages(base, load(pages_doc(2, "b")), row.position)) << row.name;
    EXPECT_EQ(page_tags(base), row.tags) << row.name << " at " << row.position;
    EXPECT_EQ(*dict_of(base, {2, 0}).find("Count"), Object(4)) << row.name;
    // Each page's /Parent is the node that lists it.
    tarnwick_mardo::PageTreeIter it(base);
    while (auto page = it.next()) {
      if (page->number <= 9) continue;
      EXPECT_EQ(*dict_of(base, *page).find("Parent"), Object(it.ancestors().back())) << row.name;
    }
  }
}

// A base whose tree lists none of its pages (a root that is no dictionary,
// /Kids that are no array) takes the inserted pages under a root that can
// hold them, rather than losing them; saved, the file gives them back.
TEST(InsertPages, IntoALostTree) {
  struct Row {
    const char* name;
    const char* root;  // object 2, which the catalog names as its tree
  };
  for (const Row row :
       {Row{"root no dictionary", "(lost)"}, Row{"no kids", "<</Type/Pages/Count 0>>"},
        Row{"kids no array", "<</Type/Pages/Kids 1 0 R/Count 0>>"}}) {
    auto base = load_as_stored({"<</Type/Catalog/Pages 2 0 R>>", row.root});
    ASSERT_EQ(base.get_pages().size(), 0u) << row.name;
    ASSERT_TRUE(insert_pages(base, load(pages_doc(2, "b")), 1)) << row.name;
    EXPECT_EQ(page_tags(base), (std::vector<std::string>{"b1", "b2"})) << row.name;
    auto saved = base.save_to_bytes();
    ASSERT_TRUE(saved) << row.name;
    auto back = tarnwick_mardo::Document::load_mem(std::span(saved->data(), saved->size()));
    ASSERT_TRUE(back) << row.name;
    EXPECT_EQ(page_tags(*back), (std::vector<std::string>{"b1", "b2"})) << row.name;
  }
}

TEST(InsertPages, PagesKeepWhatTheyInherited) {
  // The base's root lends a box, a rotation and resources of its own.
  auto base = load(pages_doc(
      1, "a", {}, "/MediaBox[0 0 10 10]/CropBox[1 1 9 9]/Rotate 180/Resources<</Font<<>>>>"));
  // Pages take what the nodes the walk passes lend them, whatever their
  // /Parent names, as readers show them: page 4 inherits through two nodes
  // though its /Parent names the root; page 5 has everything of its own;
  // page 6 names no parent and takes the root's, but no CropBox.
  auto other = load({"<</Type/Catalog/Pages 2 0 R>>",
                     "<</Type/Pages/Kids[3 0 R 6 0 R]/Count 3/Rotate 90/Resources 7 0 R"
                     "/MediaBox[0 0 300 400]>>",
                     "<</Type/Pages/Parent 2 0 R/Kids[4 0 R 5 0 R]/Count 2/CropBox[5 5 50 50]>>",
                     "<</Type/Page/Parent 2 0 R/N(inherits)>>",
                     "<</Type/Page/Parent 3 0 R/N(own)/MediaBox[0 0 1 1]/CropBox[0 0 1 1]"
                     "/Rotate 270/Resources<<>>>>",
                     "<</Type/Page/N(bare)>>", "<</XObject<<>>>>"});
  ASSERT_TRUE(insert_pages(base, other, 2));
  // other's objects 1-7 became 4-10.
  const Object tall(Array{Object(0), Object(0), Object(300), Object(400)});
  const Dictionary& inherits = dict_of(base, {7, 0});
  EXPECT_EQ(*inherits.find("Rotate"), Object(90));
  EXPECT_EQ(*inherits.find("Resources"), Object(ObjectId{10, 0}));
  EXPECT_EQ(*inherits.find("MediaBox"), tall);
  EXPECT_EQ(*inherits.find("CropBox"), Object(Array{Object(5), Object(5), Object(50), Object(50)}));
  const Dictionary& own = dict_of(base, {8, 0});
  EXPECT_EQ(*own.find("Rotate"), Object(270));
  EXPECT_EQ(*own.find("Resources"), Object(Dictionary{}));
  // Where nothing lent a value that the base's root would, the reader's
  // default: the crop box is the media box.
  const Dictionary& bare = dict_of(base, {9, 0});
  EXPECT_EQ(*bare.find("Rotate"), Object(90));
  EXPECT_EQ(*bare.find("Resources"), Object(ObjectId{10, 0}));
  EXPECT_EQ(*bare.find("MediaBox"), tall);
  EXPECT_EQ(*bare.find("CropBox"), tall);
  for (std::uint32_t p : {7u, 8u, 9u})
    EXPECT_EQ(*dict_of(base, {p, 0}).find("Parent"), Object(ObjectId{2, 0}));

  // Where the base's root lends nothing, a page without a value gets none.
  auto plain = load(pages_doc(1, "a"));
  ASSERT_TRUE(insert_pages(plain, other, 2));
  EXPECT_EQ(*dict_of(plain, {9, 0}).find("Rotate"), Object(90));
  EXPECT_FALSE(dict_of(plain, {9, 0}).has("CropBox"));
}

TEST(RemapReferences, MappedAndDangling) {
  const IdMap ids = {{ObjectId{1, 0}, ObjectId{11, 0}}, {ObjectId{2, 0}, ObjectId{12, 0}}};
  Dictionary inner;
  inner.set("A", ObjectId{2, 0});
  inner.set("Gone", ObjectId{9, 0});
  inner.set("N", Object(3));
  Object o(Array{ObjectId{1, 0}, Object(inner), ObjectId{1, 1}});
  remap_references(o, ids);
  Dictionary want;
  want.set("A", ObjectId{12, 0});
  want.set("Gone", Object());
  want.set("N", Object(3));
  EXPECT_EQ(o, Object(Array{ObjectId{11, 0}, Object(want), Object()}));

  tarnwick_mardo::Stream s;
  s.dict.set("Length", ObjectId{1, 0});
  Object so(s);
  remap_references(so, ids);
  EXPECT_EQ(*so.stream()->dict.find("Length"), Object(ObjectId{11, 0}));
}

TEST(RemoveEncryption, DropsOnlyTheMarker) {
  auto doc = load(pages_doc(1, "a"));
  doc.trailer.set("Encrypt", ObjectId{9, 0});
  doc.trailer.set("ID", Array{Object::string("x"), Object::string("x")});
  const std::size_t entries = doc.trailer.size();
  encrypt::remove_encryption(doc);
  EXPECT_FALSE(doc.trailer.has("Encrypt"));
  EXPECT_TRUE(doc.trailer.has("ID"));
  EXPECT_TRUE(doc.trailer.has("Root"));
  EXPECT_EQ(doc.trailer.size(), entries - 1);
}

}  // namespace
}  // namespace pdf_manip::pages
