// Golden device-call logs of the operator loop and the page runner.
#include <gtest/gtest.h>

#include "interpret_fixture.hpp"

namespace pdf_interpret::testing {
namespace {

// Feeds short content streams to run_page and compares the returned log of device calls with
// stored text. Each row carries its own page spec, built by content, and check runs the rows in
// order. The whole string is compared, so call order, number format and the final newline all
// count.
struct Golden {
  const char* name;
  PageSpec spec;
  const char* expected;
};

void check(const std::vector<Golden>& rows) {
  for (const auto& row : rows) {
    // EXPECT_EQ does not end the test, so one run reports every row that differs; the streamed
    // name tells which.
    EXPECT_EQ(run_page(row.spec), row.expected) << "row: " << row.name;
  }
}

// Sets only the content stream and the log switch; the other PageSpec fields keep their defaults,
// and the expected logs depend on these.
PageSpec content(std::string c, bool mask_and_blend = false) {
  PageSpec s;
  s.content = std::move(c);
  // When false, the log leaves out soft mask and blend mode calls. The first row passes true and
  // so also expects set_soft_mask and set_blend_mode before its rectangle and a second
  // set_soft_mask after it.
  s.log_mask_and_blend = mask_and_blend;
  return s;
}

// Several rows sit just either side of a tolerance. A filled sliver 0.002 high turns into a stroke
// of width 0.001, while one 0.004 high stays a rectangle fill. A clip 199.997 wide counts as
// covering the clip box and is skipped, but one 199.99 wide is pushed.
TEST(InterpretGolden, PathPainting) {
  // Drawn paths are logged in user space beside their matrix, whereas clip paths are logged
  // already mapped: under 2 0 0 2 5 5 cm, the clip 0 0 10 10 re comes out as 5 5 to 25 25.
  // Rectangles are logged by two corners, so 10 20 30 40 re gives 10 20 40 60. The cap and join
  // numbers are the device's own: 1 J is logged as cap=2 and 2 J as cap=1.
  check({
      {"re f is a rectangle fill", content("10 20 30 40 re f", true),
       "set_soft_mask none\nset_blend_mode 0\n"
       "draw_rect 10 20 40 60 [1 0 0 1 0 0] gray(0)@1 fill nonzero\n"
       "set_soft_mask none\n"},
      {"m l l l h f* is a rectangle too", content("0 0 m 10 0 l 10 10 l 0 10 l h f*"),
       "draw_rect 0 0 10 10 [1 0 0 1 0 0] gray(0)@1 fill evenodd\n"},
      {"re S strokes a rectangle", content("2 w 0 0 10 10 re S"),
       "draw_rect 0 0 10 10 [1 0 0 1 0 0] gray(0)@1 stroke w=2 ml=10 cap=0 join=1 dash=[] "
       "phase=0\n"},
      {"an open U stroke is a path", content("0 10 m 0 0 l 10 0 l 10 10 l 0 10 l S"),
       "draw_path M 0 10 L 0 0 L 10 0 L 10 10 L 0 10 [1 0 0 1 0 0] gray(0)@1 stroke w=1 ml=10 "
       "cap=0 join=1 dash=[] phase=0\n"},
      {"a bow-tie fill is a path", content("0 0 m 10 10 l 10 0 l 0 10 l h f"),
       "draw_path M 0 0 L 10 10 L 10 0 L 0 10 Z [1 0 0 1 0 0] gray(0)@1 fill nonzero\n"},
      {"hairline: a sliver 0.002 high", content("0 0 m 100 0 l 100 0.002 l h f"),
       "draw_path M 0 0 L 100 0.002 [1 0 0 1 0 0] gray(0)@1 stroke w=0.001 ml=10 cap=0 join=0 "
       "dash=[] phase=0\n"},
      {"hairline: f on an empty path", content("f"),
       "draw_path M 0 0 L 0 0 [1 0 0 1 0 0] gray(0)@1 stroke w=0.001 ml=10 cap=0 join=0 dash=[] "
       "phase=0\n"},
      {"0.004 high is above the tolerance", content("0 0 100 0.004 re f"),
       "draw_rect 0 0 100 0.004 [1 0 0 1 0 0] gray(0)@1 fill nonzero\n"},
      {"the l nudge", content("0 0 m 0 0 l S"),
       "draw_path M 0 0 L 0.0001 0 [1 0 0 1 0 0] gray(0)@1 stroke w=1 ml=10 cap=0 join=1 dash=[] "
       "phase=0\n"},
      {"l without a current point", content("10 10 l S 0 0 1 1 re f 5 5 l S"),
       "draw_path  [1 0 0 1 0 0] gray(0)@1 stroke w=1 ml=10 cap=0 join=1 dash=[] phase=0\n"
       "draw_rect 0 0 1 1 [1 0 0 1 0 0] gray(0)@1 fill nonzero\n"
       "draw_path  [1 0 0 1 0 0] gray(0)@1 stroke w=1 ml=10 cap=0 join=1 dash=[] phase=0\n"},
      {"v takes the re origin", content("10 20 30 40 re n 10 20 m 1 2 3 4 v S"),
       "draw_path M 10 20 C 10 20 1 2 3 4 [1 0 0 1 0 0] gray(0)@1 stroke w=1 ml=10 cap=0 join=1 "
       "dash=[] phase=0\n"},
      {"dash 0 becomes 0.01; reading stops at a non-number",
       content("[0 3] 1 d 0 0 m 5 0 l S [2 /x 4] 0 d 0 0 m 5 0 l S"),
       "draw_path M 0 0 L 5 0 [1 0 0 1 0 0] gray(0)@1 stroke w=1 ml=10 cap=0 join=1 dash=[0.01 "
       "3] phase=1\n"
       "draw_path M 0 0 L 5 0 [1 0 0 1 0 0] gray(0)@1 stroke w=1 ml=10 cap=0 join=1 dash=[2] "
       "phase=0\n"},
      {"caps and joins", content("1 J 2 j 0 0 m 5 0 l S 2 J 7 j 0 0 m 5 0 l S"),
       "draw_path M 0 0 L 5 0 [1 0 0 1 0 0] gray(0)@1 stroke w=1 ml=10 cap=2 join=0 dash=[] "
       "phase=0\n"
       "draw_path M 0 0 L 5 0 [1 0 0 1 0 0] gray(0)@1 stroke w=1 ml=10 cap=1 join=1 dash=[] "
       "phase=0\n"},
      {"pending clip applied after the paint",
       content("1 0 0 rg 10 10 50 50 re W f 0 g 0 0 m 100 100 l S"),
       "draw_rect 10 10 60 60 [1 0 0 1 0 0] rgb(1 0 0)@1 fill nonzero\n"
       "push_clip_path nonzero M 10 10 L 60 10 L 60 60 L 10 60 Z\n"
       "draw_path M 0 0 L 100 100 [1 0 0 1 0 0] gray(0)@1 stroke w=1 ml=10 cap=0 join=1 dash=[] "
       "phase=0\n"
       "pop_clip_path\n"},
      {"a clip covering the clip box is skipped",
       content("q 0 0 200 200 re W n Q q 0 0 199.997 200 re W n Q q 0 0 199.99 200 re W n Q"),
       "push_clip_path nonzero M 0 0 L 199.99 0 L 199.99 200 L 0 200 Z\npop_clip_path\n"},
      {"W n with an empty path clips nothing", content("W n 0 0 5 5 re f"),
       "draw_rect 0 0 5 5 [1 0 0 1 0 0] gray(0)@1 fill nonzero\n"},
      {"cm transforms paths and clips", content("2 0 0 2 5 5 cm 0 0 10 10 re W* n 0 0 m 1 1 l S"),
       "push_clip_path evenodd M 5 5 L 25 5 L 25 25 L 5 25 Z\n"
       "draw_path M 0 0 L 1 1 [2 0 0 2 5 5] gray(0)@1 stroke w=1 ml=10 cap=0 join=1 dash=[] "
       "phase=0\n"
       "pop_clip_path\n"},
      {"colours: CMYK and an unknown CS", content("0.1 0.2 0.3 0.4 k /Nope CS 0 0 5 5 re B"),
       "draw_rect 0 0 5 5 [1 0 0 1 0 0] cmyk(0.1 0.2 0.3 0.4)@1 fill nonzero\n"
       "draw_rect 0 0 5 5 [1 0 0 1 0 0] gray(0)@1 stroke w=1 ml=10 cap=0 join=1 dash=[] phase=0\n"},
      {"Pattern space without scn paints nothing visible", content("/Pattern cs 0 0 5 5 re f"),
       "draw_rect 0 0 5 5 [1 0 0 1 0 0] gray(0)@0 fill nonzero\n"},
  });
}

}  // namespace
}  // namespace pdf_interpret::testing
