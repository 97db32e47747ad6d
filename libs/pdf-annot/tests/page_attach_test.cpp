// Appending a built annotation to a page's /Annots.
#include "pdf-annot/builder/page_attach.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "mardo/writer.hpp"
#include "pdf-manip/tests/doc.hpp"

using pdf_annot::builder::page_attach::add_annotation_to_page;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

namespace {

constexpr ObjectId kAnnot{9, 0};

// Three pages (objects 3, 4, 5) with the given /Annots entries ("" for none);
// object 6 is an array [7 0 R], object 7 a dictionary, object 8 a number.
Document three_pages(const std::string& a, const std::string& b = "", const std::string& c = "") {
  auto page = [](const std::string& annots) {
    return "<</Type/Page/Parent 2 0 R" + (annots.empty() ? "" : "/Annots " + annots) + ">>";
  };
  return manip_test::load({"<</Type/Catalog/Pages 2 0 R>>",
                           "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>", page(a), page(b),
                           page(c), "[7 0 R]", "<</Subtype/Text>>", "42"});
}

std::string text_of(const Document& doc, ObjectId id) {
  auto o = doc.get_object(id);
  return o ? tarnwick_mardo::writer::object_bytes(**o) : "<missing>";
}

}  // namespace

TEST(AddAnnotationToPage, AnnotsForms) {
  struct Row {
    const char* what;
    std::string annots;
    const char* page;    // page 1 afterwards
    const char* object;  // object 6 afterwards
  };
  const Row rows[] = {
      {"absent", "", "<</Type/Page/Parent 2 0 R/Annots[9 0 R]>>", "[7 0 R]"},
      {"direct array", "[7 0 R]", "<</Type/Page/Parent 2 0 R/Annots[7 0 R 9 0 R]>>", "[7 0 R]"},
      {"array object", "6 0 R", "<</Type/Page/Parent 2 0 R/Annots 6 0 R>>", "[7 0 R 9 0 R]"},
      {"reference to a number", "8 0 R", "<</Type/Page/Parent 2 0 R/Annots[9 0 R]>>", "[7 0 R]"},
      {"missing object", "77 0 R", "<</Type/Page/Parent 2 0 R/Annots[9 0 R]>>", "[7 0 R]"},
      {"other kind", "(x)", "<</Type/Page/Parent 2 0 R/Annots[9 0 R]>>", "[7 0 R]"},
  };
  for (const Row& r : rows) {
    Document doc = three_pages(r.annots);
    ASSERT_TRUE(add_annotation_to_page(doc, 1, kAnnot)) << r.what;
    EXPECT_EQ(text_of(doc, {3, 0}), r.page) << r.what;
    EXPECT_EQ(text_of(doc, {6, 0}), r.object) << r.what;
  }
}

// An /Annots array object that anything else names too is not changed: the
// annotation would show on another page, or join the form as a field.
TEST(AddAnnotationToPage, SharedArrayIsCopied) {
  struct Row {
    const char* what;
    std::string first;                // page 1's /Annots
    std::optional<Object> acro_form;  // the catalog's /AcroForm
  };
  tarnwick_mardo::Dictionary form;
  form.set("Fields", ObjectId{6, 0});
  const Row rows[] = {
      {"another page", "6 0 R", std::nullopt},
      {"the form's /Fields", "", Object(std::move(form))},
  };
  for (const Row& r : rows) {
    Document doc = three_pages(r.first, "", "6 0 R");
    if (r.acro_form) (*doc.get_dictionary_mut({1, 0}))->set("AcroForm", *r.acro_form);
    ASSERT_TRUE(add_annotation_to_page(doc, 3, kAnnot)) << r.what;
    EXPECT_EQ(text_of(doc, {5, 0}), "<</Type/Page/Parent 2 0 R/Annots[7 0 R 9 0 R]>>") << r.what;
    EXPECT_EQ(text_of(doc, {6, 0}), "[7 0 R]") << r.what;
  }
  // Named by its page alone, it takes the annotation in place.
  Document doc = three_pages("", "", "6 0 R");
  ASSERT_TRUE(add_annotation_to_page(doc, 3, kAnnot));
  EXPECT_EQ(text_of(doc, {6, 0}), "[7 0 R 9 0 R]");
}

// With an index kept across calls, each call answers as a fresh walk would:
// the sharing found is the one the calls before it left. Pages 1 to 3 name
// object 6 as the row says; the calls go to the pages in turn.
TEST(AddAnnotationToPage, IndexFollowsEarlierCalls) {
  struct Row {
    const char* what;
    const char* first;
    const char* second;
    const char* third;
    std::vector<std::uint64_t> calls;
    const char* object;  // object 6 afterwards
  };
  const Row rows[] = {
      {"two pages: the copy of the first leaves it to the second",
       "6 0 R",
       "6 0 R",
       "",
       {1, 2, 2},
       "[7 0 R 9 0 R 9 0 R]"},
      {"three pages: the second still shares it",
       "6 0 R",
       "6 0 R",
       "6 0 R",
       {1, 2, 3},
       "[7 0 R 9 0 R]"},
      {"one page: in place each time", "", "6 0 R", "", {2, 2}, "[7 0 R 9 0 R 9 0 R]"},
  };
  for (const Row& r : rows) {
    Document fresh = three_pages(r.first, r.second, r.third);
    Document doc = fresh;
    pdf_manip::names::Index index(doc);
    for (const std::uint64_t page : r.calls) {
      ASSERT_TRUE(add_annotation_to_page(doc, page, kAnnot, &index)) << r.what;
      ASSERT_TRUE(add_annotation_to_page(fresh, page, kAnnot)) << r.what;
    }
    EXPECT_EQ(text_of(doc, {6, 0}), r.object) << r.what;
    for (const std::uint32_t n : {3u, 4u, 5u, 6u})
      EXPECT_EQ(text_of(doc, {n, 0}), text_of(fresh, {n, 0})) << r.what << ", object " << n;
  }
}

TEST(AddAnnotationToPage, PageOutOfRange) {
  Document doc = three_pages("");
  for (auto [page, text] : {std::pair<std::uint64_t, const char*>{0, "PageOutOfRange(0, 3)"},
                            {4, "PageOutOfRange(4, 3)"},
                            {(1ull << 32) + 1, "PageOutOfRange(4294967297, 3)"}}) {
    auto r = add_annotation_to_page(doc, page, kAnnot);
    ASSERT_FALSE(r);
    EXPECT_EQ(to_string(r.error()), text);
  }
  EXPECT_EQ(text_of(doc, {3, 0}), "<</Type/Page/Parent 2 0 R>>");
}
