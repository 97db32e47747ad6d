// The index of names must answer as the walk over the whole document does,
// also after edits that went through it.
#include "pdf-manip/names.hpp"

#include <gtest/gtest.h>

#include "doc.hpp"
#include "pdf-manip/prune.hpp"

namespace pdf_manip::names {
namespace {

using tarnwick_mardo::Array;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

// For every number up to 12 (some naming no object), and for a holder that is
// one of the values naming it, the index's answer is the walk's.
void expect_agrees(const Document& doc, const Index& index, const char* when) {
  for (std::uint32_t n = 1; n <= 12; ++n) {
    const ObjectId id{n, 0};
    EXPECT_EQ(index.named_elsewhere(id, nullptr), prune::named_elsewhere(doc, id, nullptr))
        << when << ", object " << n;
    for (const auto& [holder_id, object] : doc.objects) {
      const Dictionary* d = object.dict();
      if (!d) continue;
      for (const auto& [key, value] : *d) {
        if (!value.reference() || *value.reference() != id) continue;
        EXPECT_EQ(index.named_elsewhere(id, &value), prune::named_elsewhere(doc, id, &value))
            << when << ", object " << n << " held by " << holder_id.number << " /" << key;
      }
    }
  }
  EXPECT_TRUE(index.fits(doc)) << when;
}

TEST(NamesIndex, AgreesWithTheWalkThroughEdits) {
  Document doc = manip_test::load({
      "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields 6 0 R>>>>",
      "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>",
      "<</Type/Page/Parent 2 0 R/Annots 6 0 R>>",
      "<</Type/Page/Parent 2 0 R/Annots 6 0 R/Nested[[<</Deep 8 0 R>>]]>>",
      "<</Type/Page/Parent 2 0 R/Contents 9 0 R>>",
      "[7 0 R 7 0 R]",
      "<</Subtype/Text/Self 7 0 R>>",
      "42",
      manip_test::stream("/Resources<</X 8 0 R>>", "q Q"),
  });
  doc.trailer.set("Info", Object(ObjectId{8, 0}));
  Index index(doc);
  EXPECT_EQ(index.pages(), doc.get_pages());
  expect_agrees(doc, index, "as loaded");

  // Page 1 takes a copy of the shared array: one holder fewer, the
  // elements named twice more.
  (*doc.get_dictionary_mut({3, 0}))->set("Annots", Array{Object(ObjectId{7, 0})});
  index.refresh(doc, {3, 0});
  expect_agrees(doc, index, "after the copy");

  // New objects that name each other and old ones, counted together.
  const ObjectId leaf = doc.add_object(Object(Array{Object(ObjectId{6, 0})}));
  Dictionary made;
  made.set("Leaf", leaf);
  made.set("Page", ObjectId{5, 0});
  const ObjectId top = doc.add_object(Object(std::move(made)));
  index.note_new(doc, top);
  expect_agrees(doc, index, "after new objects");

  // An array object gains an element in place.
  (*doc.get_object_mut({6, 0}))->array()->push_back(Object(ObjectId{9, 0}));
  index.refresh(doc, {6, 0});
  expect_agrees(doc, index, "after an element added in place");

  // The trailer and a removed object.
  doc.trailer.remove("Info");
  index.refresh_trailer(doc);
  doc.objects.erase(ObjectId{9, 0});
  index.refresh(doc, {9, 0});
  expect_agrees(doc, index, "after the trailer changed and an object went");
  EXPECT_TRUE(index.same_counts(Index(doc)));

  // Removed behind the index's back: it no longer fits.
  doc.objects.erase(ObjectId{8, 0});
  EXPECT_FALSE(index.fits(doc));
}

}  // namespace
}  // namespace pdf_manip::names
