// The document's kept images: exact requests, least-recently-used eviction
// under a byte budget, entries too large to keep, and what a render's miss
// lets go of from earlier renders.
#include "pdf-render/document_images.hpp"

#include <gtest/gtest.h>

namespace pdf_render {
namespace {

ImageRequest request(std::uint64_t stream) {
  return ImageRequest{pdf_interpret::cache::Key{stream, 0}, {10, 10}, {10, 0, 0, 10}, 0, 0};
}

// An entry told apart by its scale.
std::shared_ptr<const PaintedImage> value(int v) {
  PaintedImage p;
  p.scale_x = float(v);
  return std::make_shared<const PaintedImage>(p);
}

int read(DocumentImages& images, const ImageRequest& r) {
  auto v = images.find(r);
  return v ? int(v->scale_x) : -1;
}

// Each field of the request tells entries apart; nothing near matches.
TEST(DocumentImages, HitsOnlyTheSameRequest) {
  DocumentImages images(std::size_t{1} << 20);
  const ImageRequest base = request(1);
  images.insert(base, value(1), 100);
  EXPECT_EQ(read(images, base), 1);
  ImageRequest other[5] = {base, base, base, base, base};
  other[0].stream.hi = 1;
  other[1].hint.second = 11;
  other[2].linear[3] = -10;
  other[3].paint = 0xFF0000;
  other[4].flags = 1;
  for (const ImageRequest& r : other) EXPECT_EQ(read(images, r), -1);
  // Replacing keeps one entry and its new size.
  images.insert(base, value(2), 200);
  EXPECT_EQ(read(images, base), 2);
  EXPECT_EQ(images.len(), 1u);
  EXPECT_EQ(images.bytes(), 200 + DocumentImages::kEntryOverhead);
}

TEST(DocumentImages, LeastRecentlyUsedGoFirstWithinTheBudget) {
  const std::size_t entry = 1000, each = entry + DocumentImages::kEntryOverhead;
  DocumentImages images(3 * each);
  for (int i = 1; i <= 3; ++i) images.insert(request(i), value(i), entry);
  EXPECT_EQ(images.bytes(), 3 * each);
  EXPECT_EQ(read(images, request(1)), 1);  // 1 is now the most recent
  images.insert(request(4), value(4), entry);
  EXPECT_EQ(read(images, request(2)), -1);
  for (int i : {1, 3, 4}) EXPECT_EQ(read(images, request(i)), i);
  // One entry of two units' size pushes out the two least recent.
  images.insert(request(5), value(5), 2 * entry);
  EXPECT_EQ(read(images, request(1)), -1);
  EXPECT_EQ(read(images, request(3)), -1);
  EXPECT_EQ(read(images, request(4)), 4);
  EXPECT_EQ(read(images, request(5)), 5);
  EXPECT_LE(images.bytes(), 3 * each);
  // Larger than the whole budget: not kept, and nothing else is lost for it.
  images.insert(request(6), value(6), 3 * each);
  EXPECT_EQ(read(images, request(6)), -1);
  EXPECT_EQ(images.len(), 2u);
  // A null value drops the entry.
  images.insert(request(4), nullptr, 0);
  EXPECT_EQ(read(images, request(4)), -1);
  EXPECT_EQ(images.bytes(), 2 * entry + DocumentImages::kEntryOverhead);
}

// A miss lets go of the least recent images only earlier renders used, down
// to a quarter of the budget; what the current render used stays, and hits
// or turnless lookups release nothing.
TEST(DocumentImages, MissReleasesWhatOnlyEarlierRendersUsed) {
  const std::size_t unit = 1000, each = unit + DocumentImages::kEntryOverhead;
  DocumentImages images(16 * each);  // earlier renders may keep 4 units
  auto find = [&](std::uint64_t r, std::uint64_t turn) {
    auto v = images.find(request(r), turn);
    return v ? int(v->scale_x) : -1;
  };
  const std::uint64_t first = images.begin_render();
  images.insert(request(1), value(1), 3 * unit, first);
  images.insert(request(2), value(2), unit, first);  // a logo every page shows
  images.insert(request(3), value(3), 3 * unit, first);
  EXPECT_EQ(find(9, 0), -1);  // no turn: nothing goes
  EXPECT_EQ(images.len(), 3u);

  const std::uint64_t second = images.begin_render();
  EXPECT_GT(second, first);
  EXPECT_EQ(find(2, second), 2);  // a hit releases nothing
  EXPECT_EQ(images.len(), 3u);
  EXPECT_EQ(find(4, second), -1);  // 1 and 3 hold 6 units: the least recent, 1, goes
  EXPECT_EQ(images.len(), 2u);
  images.insert(request(4), value(4), 3 * unit, second);
  EXPECT_EQ(find(5, second), -1);  // 3 alone is within the 4 units
  for (int i : {2, 3, 4}) EXPECT_EQ(find(i, 0), i);

  // The next render misses first: all three are earlier ones now (7 units),
  // least recent first, 2 then 3, go until 4 units or less are left.
  const std::uint64_t third = images.begin_render();
  EXPECT_EQ(find(6, third), -1);
  EXPECT_EQ(find(4, 0), 4);
  EXPECT_EQ(images.len(), 1u);
  EXPECT_EQ(images.bytes(), each + 2 * unit);
}

}  // namespace
}  // namespace pdf_render
