// System ICC profiles (Debian's icc-profiles-free, colord-data and the
// ghostscript profiles) convert like Pillow's ImageCms. Expected values come
// from tests/fixtures/color/icc_pillow.py; missing profiles are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/color/color_space.hpp"
#include "pdf_fixture.hpp"

namespace pdf_interpret::color {
namespace {

// Relative to the source root, so it opens as it stands only when the test runs from that
// directory; read_table prefixes TARNWICK_SOURCE when that variable is set.
const char* kTable = "libs/pdf-interpret/tests/fixtures/color/icc_pillow.tsv";

std::optional<std::string> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Splits "12,0,255" into {12, 0, 255}. An empty string gives an empty vector, while a part that is
// not a number makes std::stoi throw and so ends the test.
std::vector<int> ints(const std::string& s) {
  std::vector<int> out;
  std::stringstream ss(s);
  std::string part;
  while (std::getline(ss, part, ',')) out.push_back(std::stoi(part));
  return out;
}

// One tab-separated line of the table: profile path, mode, input bytes and expected RGB bytes.
// want stays unset when the last column reads "none".
struct Row {
  std::string profile, mode;
  std::vector<int> input;
  std::optional<std::vector<int>> want;
};

std::vector<Row> read_table() {
  std::vector<Row> rows;
  std::string path = kTable;
  if (const char* src = std::getenv("TARNWICK_SOURCE")) path = std::string(src) + "/" + kTable;
  std::ifstream f(path);
  std::string line;
  // A table that cannot be opened skips this loop and gives no rows, which the caller reports as a
  // failure rather than a skip.
  while (std::getline(f, line)) {
    std::stringstream ss(line);
    Row r;
    std::string input, want;
    std::getline(ss, r.profile, '\t');
    std::getline(ss, r.mode, '\t');
    std::getline(ss, input, '\t');
    std::getline(ss, want, '\t');
    r.input = ints(input);
    if (want != "none") r.want = ints(want);
    rows.push_back(std::move(r));
  }
  return rows;
}

TEST(SystemProfiles, ConvertLikePillow) {
  const auto rows = read_table();
  ASSERT_FALSE(rows.empty()) << "missing " << kTable;
  // Keyed by path, so each profile is parsed once however many rows use it. The optional is stored
  // as it is, so a failed parse is remembered too. The component count comes from the first row
  // seen for a path, and later rows are checked against it below.
  std::map<std::string, std::optional<ICCProfile>> profiles;
  int compared = 0, missing = 0, worst8 = 0, worstf = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.profile + " " + r.mode);
    if (!std::filesystem::exists(r.profile)) {
      ++missing;
      continue;
    }
    auto it = profiles.find(r.profile);
    if (it == profiles.end()) {
      const auto bytes = slurp(r.profile).value_or("");
      auto p = ICCProfile::from_bytes(
          {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
          static_cast<std::uint32_t>(r.input.size()));
      it = profiles.emplace(r.profile, std::move(p)).first;
    }
    const auto& p = it->second;
    if (!r.want) {
      // The oracle builds no transform (named-colour profiles); whatever we
      // build must still convert within bounds.
      if (p) {
        std::array<std::uint8_t, 3> out{};
        std::vector<std::uint8_t> in8(r.input.begin(), r.input.end());
        EXPECT_TRUE(p->convert_u8(in8, out));
      }
      continue;
    }
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->number_components(), r.input.size());
    std::vector<std::uint8_t> in8(r.input.begin(), r.input.end());
    std::array<std::uint8_t, 3> got8{}, gotf{};
    ASSERT_TRUE(p->convert_u8(in8, got8));
    // The float road takes real L*a*b* for Lab profiles, 0..1 otherwise.
    std::vector<float> inf;
    // The table holds bytes, so they are rescaled here. For a Lab profile the bytes 128, 128, 128
    // become L* 50.2, a* 0, b* 0; for others 128 becomes about 0.502.
    for (std::size_t i = 0; i < r.input.size(); ++i) {
      const float v = static_cast<float>(r.input[i]);
      if (p->is_lab())
        inf.push_back(i == 0 ? v * 100.0f / 255.0f : v - 128.0f);
      else
        inf.push_back(v / 255.0f);
    }
    ASSERT_TRUE(p->convert_f32(inf, gotf, false));
    // The float result may differ by one step more than the 8-bit one. The worst differences are
    // kept even when they pass, so the printed summary shows how much of the tolerance is used.
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(got8[c], (*r.want)[c], 1) << "8-bit, channel " << c;
      EXPECT_NEAR(gotf[c], (*r.want)[c], 2) << "float, channel " << c;
      worst8 = std::max(worst8, std::abs(got8[c] - (*r.want)[c]));
      worstf = std::max(worstf, std::abs(gotf[c] - (*r.want)[c]));
    }
    ++compared;
  }
  std::printf("compared %d colours; largest difference 8-bit %d, float %d\n", compared, worst8,
              worstf);
  // Having no profiles installed is a skip, not a failure. missing counts table rows, not distinct
  // profiles, and rows without an expected colour whose profile exists count in neither total.
  if (compared == 0) GTEST_SKIP() << "no system ICC profiles installed (" << missing << " missing)";
}

// A real profile cut after its tag table (no tag data) is unusable: the space
// takes its Alternate, then the device space of its N.
TEST(SystemProfiles, TruncatedProfileDegrades) {
  const char* path = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  auto bytes = slurp(path);
  if (!bytes) GTEST_SKIP() << path << " not installed";
  ASSERT_GT(bytes->size(), 132u);
  // The tag count is a big-endian 32-bit number right after the 128-byte ICC header. The casts to
  // uint8_t come before the shifts because a plain char may be signed, and a byte of 0x80 or more
  // would then set the upper bits.
  const auto tag_count = static_cast<std::uint32_t>(
      (std::uint8_t((*bytes)[128]) << 24) | (std::uint8_t((*bytes)[129]) << 16) |
      (std::uint8_t((*bytes)[130]) << 8) | std::uint8_t((*bytes)[131]));
  // Keeps header, count and the 12-byte tag entries: with 10 tags that is 132 + 120 = 252 bytes.
  // The entries then point past the end of the data.
  const std::string cut = bytes->substr(0, 132 + 12 * std::size_t{tag_count});
  ASSERT_FALSE(
      ICCProfile::from_bytes({reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size()}, 3));
  auto stream = [&](const std::string& extra) {
    return "<</N 3" + extra + "/Length " + std::to_string(cut.size()) + ">>\nstream\n" + cut +
           "\nendstream";
  };
  // Both streams say N 3, but the first has a one-component Alternate. Getting DeviceGray from it
  // shows that the Alternate is tried before N, and without having to agree with N.
  testing::Doc doc({{3, "[/ICCBased 4 0 R]"},
                    {4, stream("/Alternate/DeviceGray")},
                    {5, "[/ICCBased 6 0 R]"},
                    {6, stream("")}});
  auto alt = ColorSpace::create(doc.get(3), cache::Cache{}, {});
  ASSERT_TRUE(alt);
  EXPECT_EQ(alt->kind(), ColorSpaceKind::DeviceGray);
  auto by_n = ColorSpace::create(doc.get(5), cache::Cache{}, {});
  ASSERT_TRUE(by_n);
  EXPECT_EQ(by_n->kind(), ColorSpaceKind::DeviceRgb);
  // Whole, it is a three-component ICC space.
  testing::Doc whole({{3, "[/ICCBased 4 0 R]"},
                      {4, "<</N 3/Length " + std::to_string(bytes->size()) + ">>\nstream\n" +
                              *bytes + "\nendstream"}});
  auto icc = ColorSpace::create(whole.get(3), cache::Cache{}, {});
  ASSERT_TRUE(icc);
  EXPECT_EQ(icc->kind(), ColorSpaceKind::IccBased);
}

}  // namespace
}  // namespace pdf_interpret::color
