// Inserting a document with layers: its groups, and the default state of
// each, join the base's, whichever of the two hides by default.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc.hpp"
#include "pdf-manip/pages.hpp"

namespace pdf_manip::pages {
namespace {

using manip_test::load;
using tarnwick_mardo::Array;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;

// Catalog 1 (with `properties` as its /OCProperties unless empty), page-tree
// root 2, one page 3 that uses the groups 4 and 5, then `more`.
std::vector<std::string> layered(const std::string& properties,
                                 const std::vector<std::string>& more = {}) {
  std::vector<std::string> bodies = {
      "<</Type/Catalog/Pages 2 0 R" + (properties.empty() ? "" : "/OCProperties " + properties) +
          ">>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/Resources<</Properties<</a 4 0 R/b 5 0 R>>>>>>",
      "<</Type/OCG/Name(a)>>", "<</Type/OCG/Name(b)>>"};
  bodies.insert(bodies.end(), more.begin(), more.end());
  return bodies;
}

const Object* deref(const Document& doc, const Object* o) {
  if (o && o->reference()) {
    auto it = doc.objects.find(*o->reference());
    return it == doc.objects.end() ? nullptr : &it->second;
  }
  return o;
}

// An array as the object numbers it lists ("4 9 [5 10]"); "-" when absent.
std::string listing(const Document& doc, const Object* value) {
  const Object* o = deref(doc, value);
  if (!o || !o->array()) return "-";
  std::string out;
  for (const Object& item : *o->array()) {
    if (!out.empty()) out += ' ';
    if (item.reference()) {
      out += std::to_string(item.reference()->number);
    } else if (item.array()) {
      out += '[' + listing(doc, &item) + ']';
    } else {
      out += '?';
    }
  }
  return out;
}

TEST(MergeLayers, GroupsKeepTheirDefaultState) {
  // The inserted file's objects 1-5 become 6-10 (after `more`, 11 on): its
  // groups 4 and 5 are 9 and 10.
  const struct {
    const char* what;
    std::string base, other;
    // /OCGs, then /D's /BaseState, /ON, /OFF, /Order, /RBGroups, /Locked.
    std::vector<std::string> expected;
  } cases[] = {
      {"hidden by its base state, into a base without layers",
       "",
       "<</OCGs[4 0 R 5 0 R]/D<</BaseState/OFF/ON[4 0 R]/Order[4 0 R[5 0 R]]>>>>",
       {"9 10", "-", "9", "10", "9 [10]", "-", "-"}},
      {"every list joined",
       "<</OCGs[4 0 R 5 0 R]/D<</OFF[5 0 R]/Order[4 0 R 5 0 R]/RBGroups[[4 0 R 5 0 R]]"
       "/Locked[4 0 R]>>>>",
       "<</OCGs[4 0 R 5 0 R]/D<</ON[5 0 R]/OFF[4 0 R]/Order[5 0 R 4 0 R]/RBGroups[[4 0 R 5 0 R]]"
       "/Locked[5 0 R]>>>>",
       {"4 5 9 10", "-", "10", "5 9", "4 5 10 9", "[4 5] [9 10]", "4 10"}},
      {"shown into a base that hides by default",
       "<</OCGs[4 0 R 5 0 R]/D<</BaseState/OFF/ON[4 0 R]>>>>",
       "<</OCGs[4 0 R 5 0 R]/D<</OFF[5 0 R]>>>>",
       {"4 5 9 10", "OFF", "4 9", "10", "-", "-", "-"}},
      {"both hide by default",
       "<</OCGs[4 0 R 5 0 R]/D<</BaseState/OFF/ON[4 0 R]>>>>",
       "<</OCGs[4 0 R 5 0 R]/D<</BaseState/OFF/ON[5 0 R]>>>>",
       {"4 5 9 10", "OFF", "4 10", "-", "-", "-", "-"}},
      {"an inserted file without layers",
       "<</OCGs[4 0 R]/D<</OFF[4 0 R]>>>>",
       "",
       {"4", "-", "-", "4", "-", "-", "-"}},
  };
  for (const auto& c : cases) {
    auto base = load(layered(c.base));
    ASSERT_TRUE(insert_pages(base, load(layered(c.other)), 2)) << c.what;
    const Object* properties = deref(base, (*base.catalog())->find("OCProperties"));
    std::vector<std::string> got(7, "-");
    if (properties && properties->dict()) {
      got[0] = listing(base, properties->dict()->find("OCGs"));
      if (const Object* d = deref(base, properties->dict()->find("D")); d && d->dict()) {
        if (const Object* state = d->dict()->find("BaseState")) got[1] = state->name()->bytes;
        const char* keys[] = {"ON", "OFF", "Order", "RBGroups", "Locked"};
        for (int i = 0; i < 5; ++i) got[2 + i] = listing(base, d->dict()->find(keys[i]));
      }
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(MergeLayers, ListsHeldAsObjectsGrowInPlace) {
  // The base's properties, default configuration and lists are objects 6-9.
  auto base =
      load(layered("6 0 R", {"<</OCGs 7 0 R/D 8 0 R>>", "[4 0 R]", "<</OFF 9 0 R>>", "[4 0 R]"}));
  auto r = insert_pages(base, load(layered("<</OCGs[4 0 R]/D<</OFF[4 0 R]>>>>")), 2);
  ASSERT_TRUE(r) << error::to_string(r.error());
  // The inserted file's group 4 is now 13.
  EXPECT_EQ(listing(base, &base.objects.at({7, 0})), "4 13");
  EXPECT_EQ(listing(base, &base.objects.at({9, 0})), "4 13");
  EXPECT_EQ(*(*base.catalog())->find("OCProperties"), Object(tarnwick_mardo::ObjectId{6, 0}));
}

}  // namespace
}  // namespace pdf_manip::pages
