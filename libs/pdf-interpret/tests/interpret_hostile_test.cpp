// Hostile content finishes in bounded time and memory.
#include <gtest/gtest.h>

#include "interpret_fixture.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/xref/xref.hpp"
#include "support/log.hpp"

namespace pdf_interpret::testing {
namespace {

// Counts calls and remembers the size of the last path.
struct CountingDevice : device::NullDevice {
  std::size_t paths = 0, rects = 0, clips = 0, pops = 0, last_path_size = 0;
  void draw_path(const support::BezPath& p, const support::Affine&, const types::Paint&,
                 const device::DrawMode&) override {
    ++paths;
    last_path_size = p.size();
  }
  void draw_rect(const support::Rect&, const support::Affine&, const types::Paint&,
                 const device::DrawMode&) override {
    ++rects;
  }
  void push_clip_path(const device::ClipPath&) override { ++clips; }
  void pop_clip_path() override { ++pops; }
};

struct Content {
  std::vector<std::uint8_t> bytes;
  explicit Content(const std::string& content) : bytes(content.begin(), content.end()) {}
  CountingDevice go() {
    context::Context ctx(support::Affine{}, {0, 0, 100, 100}, pdf_syntax::XRef::dummy(), {});
    CountingDevice dev;
    pdf_syntax::TypedIter ops(pdf_syntax::Bytes(bytes.data(), bytes.size()));
    interpret::interpret(ops, pdf_syntax::Resources(), ctx, dev);
    EXPECT_EQ(ctx.state_depth(), 1u);
    return dev;
  }
};

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(InterpretHostile, MillionNestedSaves) {
  support::log::CaptureSink logs(support::log::Level::Warn);
  // Clips at every level below the bound; q and Q stay matched past it.
  const std::string c = repeat("q 0 0 50 50 re W n ", 1'000'000) + "0 0 1 1 re f " +
                        repeat("Q ", 1'000'000) + "0 0 2 2 re f";
  auto dev = Content(c).go();
  EXPECT_EQ(dev.rects, 2u);
  EXPECT_EQ(dev.clips, 1u);  // later identical clips cover the narrowed box
  EXPECT_EQ(dev.pops, 1u);
  EXPECT_TRUE(logs.contains("graphics state nesting deeper than 4096"));
}

TEST(InterpretHostile, MillionSegmentPaths) {
  auto dev = Content("0 0 m " + repeat("1 1 l 2 0 l h ", 500'000) + "S 0 0 m " +
                     repeat("1 1 2 2 3 0 c ", 1'000'000) + "W n")
                 .go();
  EXPECT_EQ(dev.paths, 1u);
  EXPECT_EQ(dev.last_path_size, 1'500'001u);
  EXPECT_EQ(dev.clips, 1u);
}

TEST(InterpretHostile, HugeDashArrays) {
  support::log::CaptureSink logs(support::log::Level::Warn);
  auto dev =
      Content("[" + repeat("1 ", 1'000'000) + "] 0 d " + repeat("q 0 0 m 1 1 l S Q ", 10'000)).go();
  EXPECT_EQ(dev.paths, 10'000u);
  EXPECT_TRUE(logs.contains("dash array longer than 1024 entries"));
}

TEST(InterpretHostile, DeepAndFanningFormRecursion) {
  support::log::CaptureSink logs(support::log::Level::Warn);
  PageSpec s;
  s.log_mask_and_blend = false;
  s.content = "/Self Do /F100 Do /G0 Do";
  std::string xobjects = "<</XObject<</F100 100 0 R/G0 200 0 R/Self 300 0 R>>>>";
  s.resources = xobjects;
  // A chain of 100 distinct forms, each drawing the next.
  for (int i = 100; i < 200; ++i) {
    s.objects[i] = stream_body(
        "/Subtype/Form/BBox[0 0 1 1]/Resources<</XObject<</N " + std::to_string(i + 1) + " 0 R>>>>",
        "/N Do");
  }
  s.objects[200] = stream_body("/Subtype/Form/BBox[0 0 1 1]", "");
  // 40 levels, each drawing the next four times: 4^40 runs without a budget.
  for (int i = 200; i < 240; ++i) {
    s.objects[i] = stream_body(
        "/Subtype/Form/BBox[0 0 1 1]/Resources<</XObject<</N " + std::to_string(i + 1) + " 0 R>>>>",
        "/N Do /N Do /N Do /N Do");
  }
  s.objects[240] = stream_body("/Subtype/Form/BBox[0 0 1 1]", "0 0 1 1 re f");
  // Self-reference: the object layer's reference guard or the nesting bound
  // stops it, whichever comes first.
  s.objects[300] = stream_body("/Subtype/Form/BBox[0 0 1 1]/Resources<</XObject<</Me 300 0 R>>>>",
                               "/Me Do /Me Do");
  const std::string log = run_page(s);
  EXPECT_NE(log, "<no page>");
  EXPECT_TRUE(logs.contains("nested content deeper than 32 levels left out"));
  EXPECT_TRUE(logs.contains("nested content runs; further ones left out"));
}

}  // namespace
}  // namespace pdf_interpret::testing
