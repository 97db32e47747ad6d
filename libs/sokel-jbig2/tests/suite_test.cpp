/*
 * Decodes JBIG2 streams from the shared codecs directory and compares the packed pixels with a
 * reference page, taken either from a BMP beside the streams or from running jbig2dec on the same
 * file. Both references arrive as rows with 1 for black and cleared padding, the form pack() gives
 * our own image, so plain byte equality decides. Tests are skipped when their streams or the
 * external tools they call are absent. The suite and T.88 tests also check how many files they
 * compared, so that a directory with too few streams cannot pass.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "test_util.hpp"

namespace {

// Files the oracle decodes wrongly, each with the reason; every one of them is built to
// reproduce bitmap.bmp, and that page is what they must give.
struct OracleWrong {
  // Bare file name without a directory, matched whole against the name in the suite directory.
  const char* file;
  const char* reason;
};
constexpr OracleWrong kOracleWrong[] = {
    {"bitmap-refine.jbig2", "no intermediate generic regions: blank page"},
    {"bitmap-refine-customat.jbig2", "no intermediate generic regions: blank page"},
    {"bitmap-refine-customat-tpgron.jbig2", "no intermediate generic regions: blank page"},
    {"bitmap-refine-lossless.jbig2", "no intermediate generic regions: blank page"},
    {"bitmap-refine-refine.jbig2", "no intermediate generic regions: blank page"},
    {"bitmap-refine-template1.jbig2", "no intermediate generic regions: blank page"},
    {"bitmap-refine-template1-tpgron.jbig2", "no intermediate generic regions: blank page"},
    {"bitmap-refine-tpgron.jbig2", "no intermediate generic regions: blank page"},
    {"bitmap-composite-and-xnor-refine.jbig2", "no intermediate generic regions"},
    {"bitmap-composite-or-xor-replace-refine.jbig2", "no intermediate generic regions"},
    {"bitmap-trailing-7fff-stripped-harder-refine.jbig2", "no intermediate generic regions"},
    {"bitmap-refine-page-subrect.jbig2",
     "refines the page at the region's origin instead of under the region: shifted area"},
    {"bitmap-halftone-refine.jbig2", "cannot use an intermediate halftone region as reference"},
    {"bitmap-halftone-composite.jbig2",
     "several halftone regions combined onto one page come out different (2305 bytes)"},
    {"bitmap-symbol-context-reuse.jbig2", "retained bitmap coding contexts not implemented"},
    {"bitmap-symbol-context-reuse-refagg.jbig2", "retained bitmap coding contexts not implemented"},
    {"bitmap-symbol-context-reuse-huffman-refagg.jbig2",
     "retained bitmap coding contexts not implemented"},
    {"bitmap-symbol-manyrefs.jbig2",
     "symbols of five referred dictionaries: the text region comes out wrong (1704 bytes)"},
    {"bitmap-symbol-symhuffrefineone.jbig2",
     "Huffman refinement of one symbol differs (448 bytes)"},
    {"bitmap-symbol-symhuffrefineseveral.jbig2", "refuses the symbol ID Huffman table"},
    {"bitmap-symbol-symhuffrefine-textrefine.jbig2", "refuses Huffman refinement"},
    {"bitmap-symbol-symhuffrefine-textrefine-export.jbig2", "refuses Huffman refinement"},
    {"bitmap-symbol-texthuffrefine.jbig2", "unpopulated Huffman table entry"},
    {"bitmap-symbol-texthuffrefineB15.jbig2", "unpopulated Huffman table entry"},
    {"bitmap-symbol-texthuffrefinecustom.jbig2", "custom refinement tables: 1704 bytes differ"},
    {"bitmap-symbol-texthuffrefinecustomdims.jbig2", "refuses custom refinement tables"},
    {"bitmap-symbol-texthuffrefinecustompos.jbig2", "refuses custom refinement tables"},
    {"bitmap-symbol-texthuffrefinecustompos-global.jbig2", "refuses custom refinement tables"},
    {"bitmap-symbol-texthuffrefinecustomposdims.jbig2",
     "custom refinement tables: 1704 bytes differ"},
    {"bitmap-symbol-texthuffrefinecustomsize.jbig2", "refuses custom refinement tables"},
};

// Gives the BMP name, relative to the suite directory, that replaces the oracle for a listed file,
// or null when the oracle is to be asked.
const char* expected_page_instead(const std::string& name) {
  for (const OracleWrong& w : kOracleWrong)
    if (name == w.file) return "bitmap.bmp";
  return nullptr;
}

// Every suite file decodes as the oracle does, or as its expected page where the oracle is
// wrong.
TEST(Jbig2Suite, EveryFileMatchesOracleOrExpectedPage) {
  const std::string dir = jbig2_test::codecs_dir() + "/jbig2-suite";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no codec streams at " << dir;
  // This has to come before the loop: an empty oracle result is read there as a refusal of the
  // file, which a missing program must not be mistaken for.
  if (std::system("command -v jbig2dec >/dev/null 2>&1") != 0) GTEST_SKIP() << "no jbig2dec";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".jbig2") files.push_back(e.path().string());
  // Directory iteration has no specified order; sorting makes failures come in the same order on
  // every run.
  std::sort(files.begin(), files.end());
  int compared = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const auto ours = jbig2_test::decode_file(jbig2_test::read_file(path));
    const std::string name = std::filesystem::path(path).filename().string();
    const char* page = expected_page_instead(name);
    // For a listed file the oracle is not run at all, so its wrong output or refusal has no
    // influence.
    const auto expected = page ? jbig2_test::read_bmp(dir + "/" + page) : jbig2_test::oracle(path);
    // With no reference page the file counts as invalid, and our decoder has to report an error
    // too. Such files are not added to the count.
    if (!expected) {
      EXPECT_FALSE(ours.has_value()) << "the oracle refuses this file";
      continue;
    }
    // A fatal assertion, because the lines below dereference the result; the first file that fails
    // to decode ends the test, while pixel differences let it go on.
    ASSERT_TRUE(ours.has_value()) << tarnwick_jbig2::to_string(ours.error().kind) << "/"
                                  << int(ours.error().detail);
    EXPECT_EQ(ours->width, expected->width);
    EXPECT_EQ(ours->height, expected->height);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole pages of bytes.
    EXPECT_TRUE(jbig2_test::pack(*ours) == expected->rows) << "pixels differ: " << path;
    ++compared;
  }
  std::printf("compared %d suite files with the oracle\n", compared);
  // A lower bound, so suite files can be added without touching it.
  EXPECT_GE(compared, 100);
}

// The T.88 test streams give their expected pages. 042_13 and 042_14 (which the oracle
// refuses) code single refinements as one-instance aggregates, and 042_14 carries the
// refinement statistics of its Huffman-coded refinements from one instance to the next.
TEST(Jbig2Suite, T88StreamsGiveTheirPages) {
  const std::string dir = jbig2_test::codecs_dir() + "/jbig2";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no codec streams at " << dir;
  const auto page042 = jbig2_test::read_bmp(dir + "/042.bmp");
  const auto amb = jbig2_test::read_bmp(dir + "/amb.bmp");
  // Both pages are dereferenced in the loop, so neither may be missing.
  ASSERT_TRUE(page042 && amb);
  int compared = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    // The directory also holds the BMP pages and the halftone archive, which are passed over.
    if (e.path().extension() != ".jb2") continue;
    SCOPED_TRACE(e.path().string());
    const auto ours = jbig2_test::decode_file(jbig2_test::read_file(e.path().string()));
    const std::string name = e.path().filename().string();
    ASSERT_TRUE(ours.has_value()) << tarnwick_jbig2::to_string(ours.error().kind) << "/"
                                  << int(ours.error().detail);
    // Two pages serve all streams: names starting with 042 give the first, any other .jb2 file the
    // second.
    const auto& want = name.starts_with("042") ? *page042 : *amb;
    // Height needs no check of its own: at equal width, a different number of rows makes the
    // packed vectors differ in length.
    EXPECT_EQ(ours->width, want.width);
    EXPECT_TRUE(jbig2_test::pack(*ours) == want.rows) << "pixels differ";
    ++compared;
  }
  // An exact count, so adding or removing a .jb2 file in this directory means changing this
  // number.
  EXPECT_EQ(compared, 27);
}

// A sample of the halftone streams (pattern dictionaries, gray-scale images with skip masks,
// stripes, 45-degree grids) against the oracle.
TEST(Jbig2Suite, HalftoneStreamsMatchOracle) {
  const std::string zip = jbig2_test::codecs_dir() + "/jbig2/t89-halftone.zip";
  if (!std::filesystem::exists(zip)) GTEST_SKIP() << "no codec streams at " << zip;
  if (std::system("command -v jbig2dec >/dev/null 2>&1 && command -v unzip >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no jbig2dec or unzip";
  // The process ID keeps test processes running at the same time out of each other's extracted
  // files.
  const std::string dir =
      std::filesystem::temp_directory_path().string() + "/tw_t89_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  for (const char* name :
       {"200-2-0.jb2", "200-6-45.jb2", "200-10-45-stripe.jb2", "200-lossless.jb2"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    // Extracts just the one stream; -o overwrites an existing file without asking, so the test
    // cannot stop at a prompt.
    ASSERT_EQ(std::system(("unzip -o -q '" + zip + "' " + name + " -d '" + dir + "'").c_str()), 0);
    const auto ours = jbig2_test::decode_file(jbig2_test::read_file(path));
    ASSERT_TRUE(ours.has_value());
    const auto expected = jbig2_test::oracle(path);
    // Unlike in the suite test, a refusal by the oracle is a failure here, as these streams are
    // all expected to decode.
    ASSERT_TRUE(expected.has_value());
    EXPECT_TRUE(jbig2_test::pack(*ours) == expected->rows);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
