// Pruning: what the trailer cannot reach goes, whatever the shape of the graph.
#include "pdf-manip/prune.hpp"

#include <gtest/gtest.h>

#include "doc.hpp"

namespace pdf_manip::prune {
namespace {

using tarnwick_mardo::Array;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

std::vector<std::uint32_t> numbers(const Document& doc) {
  std::vector<std::uint32_t> out;
  for (const auto& [id, o] : doc.objects) out.push_back(id.number);
  return out;
}

TEST(Prune, KeepsWhatTheTrailerReaches) {
  Document doc = manip_test::load({
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/Contents[4 0 R]/Thumb 5 0 R>>",
      manip_test::stream("/Resources<</X 6 0 R>>", "q Q"),
      manip_test::stream("", "thumb"),
      "[7 0 R]",
      "<</Back 6 0 R>>",       // 7: reached only through 6
      "<</Title(old info)>>",  // 8: unlinked information dictionary
      "<</Me 9 0 R>>",         // 9: a cycle nothing else reaches
      "<</Next 9 0 R>>",
  });
  doc.trailer.set("Info", Object(ObjectId{8, 0}));
  EXPECT_EQ(prune_unreachable(doc), 2u);
  EXPECT_EQ(numbers(doc), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  doc.trailer.remove("Info");
  (*doc.get_dictionary_mut(ObjectId{3, 0}))->remove("Thumb");
  EXPECT_EQ(prune_unreachable(doc), 2u);
  EXPECT_EQ(numbers(doc), (std::vector<std::uint32_t>{1, 2, 3, 4, 6, 7}));
  EXPECT_EQ(prune_unreachable(doc), 0u);
  // A catalog that leads to no page tree: its pages are not unused.
  (*doc.get_dictionary_mut(ObjectId{1, 0}))->set("Pages", Object());
  EXPECT_EQ(prune_unreachable(doc), 0u);
  EXPECT_EQ(prune_unreachable(doc, {ObjectId{2, 0}, ObjectId{3, 0}}), 0u);
  EXPECT_EQ(doc.objects.size(), 6u);
}

TEST(Prune, LongChainsAndDeepNestingDoNotRecurse) {
  Document doc;
  constexpr std::uint32_t kChain = 200'000;
  for (std::uint32_t n = 1; n <= kChain; ++n) {
    Dictionary d;
    if (n < kChain) d.set("Next", Object(ObjectId{n + 1, 0}));
    if (n == 1) d.set("Pages", Object(ObjectId{kChain + 1, 0}));
    doc.objects[ObjectId{n, 0}] = Object(std::move(d));
  }
  Object nested = Object(ObjectId{kChain + 1, 0});
  for (int i = 0; i < 200'000; ++i) {
    Array a;
    a.push_back(std::move(nested));
    nested = Object(std::move(a));
  }
  Dictionary tree;
  tree.set("Kids", Object(Array{}));
  doc.objects[ObjectId{kChain + 1, 0}] = Object(std::move(tree));
  doc.objects[ObjectId{kChain + 2, 0}] = Object(Dictionary{});  // unreachable
  doc.trailer.set("Root", Object(ObjectId{1, 0}));
  doc.trailer.set("Deep", std::move(nested));
  EXPECT_EQ(prune_unreachable(doc), 1u);
  EXPECT_EQ(doc.objects.size(), kChain + 1);
  // Leave the deep value to a destructor that is not under test here.
  Object* deep = doc.trailer.find("Deep");
  while (deep->array() && !deep->array()->empty()) {
    Object inner = std::move(deep->array()->front());
    *deep = std::move(inner);
  }
}

}  // namespace
}  // namespace pdf_manip::prune
