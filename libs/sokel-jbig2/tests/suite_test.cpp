#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "test_util.hpp"

namespace {

using tarnwick_jbig2::DecodeError;

// Files the oracle decodes wrongly, with the page they must give:
// - refinements of intermediate regions: the oracle does not implement intermediate
//   generic regions and returns a blank page;
// - refine-page-subrect: the oracle takes the reference at the page origin instead of under
//   the region, so the refined area comes out shifted.
// Each of these files is built to reproduce bitmap.bmp.
const char* expected_page_instead(const std::string& name) {
  static const char* const kFiles[] = {
      "bitmap-composite-and-xnor-refine.jbig2",
      "bitmap-composite-or-xor-replace-refine.jbig2",
      "bitmap-refine-customat-tpgron.jbig2",
      "bitmap-refine-customat.jbig2",
      "bitmap-refine-lossless.jbig2",
      "bitmap-refine-page-subrect.jbig2",
      "bitmap-refine-refine.jbig2",
      "bitmap-refine-template1-tpgron.jbig2",
      "bitmap-refine-template1.jbig2",
      "bitmap-refine-tpgron.jbig2",
      "bitmap-refine.jbig2",
      "bitmap-trailing-7fff-stripped-harder-refine.jbig2",
  };
  for (const char* f : kFiles)
    if (name == f) return "bitmap.bmp";
  return nullptr;
}

// Every suite file made only of generic and refinement regions decodes as the oracle does,
// or as its expected page where the oracle is wrong; files with symbol, text or halftone
// segments are left out (reported as unsupported).
TEST(Jbig2Suite, GenericAndRefinementFilesMatchOracle) {
  const std::string dir = jbig2_test::codecs_dir() + "/jbig2-suite";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no codec streams at " << dir;
  if (std::system("command -v jbig2dec >/dev/null 2>&1") != 0) GTEST_SKIP() << "no jbig2dec";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".jbig2") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  int compared = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const auto ours = jbig2_test::decode_file(jbig2_test::read_file(path));
    if (!ours && ours.error() == DecodeError::unsupported()) continue;
    const std::string name = std::filesystem::path(path).filename().string();
    const char* page = expected_page_instead(name);
    const auto expected = page ? jbig2_test::read_bmp(dir + "/" + page) : jbig2_test::oracle(path);
    if (!expected) {
      EXPECT_FALSE(ours.has_value()) << "the oracle refuses this file";
      continue;
    }
    ASSERT_TRUE(ours.has_value()) << tarnwick_jbig2::to_string(ours.error().kind) << "/"
                                  << int(ours.error().detail);
    EXPECT_EQ(ours->width, expected->width);
    EXPECT_EQ(ours->height, expected->height);
    EXPECT_TRUE(jbig2_test::pack(*ours) == expected->rows) << "pixels differ: " << path;
    ++compared;
  }
  std::printf("compared %d suite files with the oracle\n", compared);
  EXPECT_GE(compared, 30);
}

}  // namespace
