// The appearance streams of an annotation: every entry and state that is a
// stream, and nothing else.
#include "pdf-manip/appearance.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "doc.hpp"

namespace pdf_manip::appearance {
namespace {

using tarnwick_mardo::ObjectId;

TEST(Appearance, StreamsOfEveryEntryAndState) {
  // 3, 4 and 6 are streams; 5 a referenced dictionary of states; 7 no stream;
  // 9 does not exist.
  auto doc = manip_test::load({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>",
                               manip_test::stream("", "a"), manip_test::stream("", "b"),
                               "<</On 3 0 R/Off 6 0 R/Bad 7 0 R/Gone 9 0 R/Direct<<>>>>",
                               manip_test::stream("", "c"), "<<>>",
                               "<</AP<</N 5 0 R/R 4 0 R/D<</x 3 0 R/y 7 0 R>>/S 6 0 R>>>>"});
  const auto annot = doc.get_dictionary(ObjectId{8, 0});
  ASSERT_TRUE(annot);
  auto ids = stream_ids(doc, **annot);
  std::sort(ids.begin(), ids.end());
  // /N's On and Off, /R, /D's x (the same stream again); /S is no appearance.
  const std::vector<ObjectId> want = {{3, 0}, {3, 0}, {4, 0}, {6, 0}};
  EXPECT_EQ(ids, want);
  // An entry naming no stream or dictionary, and an annotation without /AP.
  auto bare = manip_test::load({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>",
                                "<</AP<</N 1 0 R/R 9 0 R/D 4>>>>"});
  EXPECT_TRUE(stream_ids(bare, **bare.get_dictionary(ObjectId{3, 0})).empty());
  EXPECT_TRUE(stream_ids(bare, **bare.get_dictionary(ObjectId{2, 0})).empty());
}

}  // namespace
}  // namespace pdf_manip::appearance
