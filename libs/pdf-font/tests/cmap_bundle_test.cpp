// The embedded bundle against the text CMaps it was built from: every predefined
// name loads, and every code of its codespace maps the same way both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf-font/cmap/bcmap/embedded.hpp"
#include "pdf-font/cmap/cmap.hpp"
#include "pdf-font/cmap/name.hpp"
#include "pdf-font/cmap/parse.hpp"

namespace fs = std::filesystem;
using namespace pdf_font::cmap;

namespace {

const fs::path kTextDir = "/usr/share/poppler/cMap";

std::optional<std::vector<std::uint8_t>> read_text_cmap(std::string_view name) {
  // The directory itself is tried first, then its immediate subdirectories in whatever order the
  // iterator gives them. The first regular file with the name is used, and deeper levels are not
  // searched.
  std::vector<fs::path> candidates{kTextDir / name};
  for (const auto& sub : fs::directory_iterator(kTextDir))
    if (sub.is_directory()) candidates.push_back(sub.path() / name);
  for (const auto& p : candidates) {
    if (!fs::is_regular_file(p)) continue;
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  return std::nullopt;
}

// Base CMaps come from the text files too, so the two sides share nothing.
const CMapResolver kTextResolver = [](const CMapName& name) -> std::optional<CMapBytes> {
  auto bytes = read_text_cmap(name.text());
  if (!bytes) return std::nullopt;
  // The buffer is local, so it is moved into the result and does not end with this call.
  return CMapBytes(std::move(*bytes));
};

// Every code of a codespace range: each byte varies within its own bounds.
template <class F>
void for_each_code(const CodespaceRange& r, F&& f) {
  // Counts like an odometer with the last byte fastest, and does not run through the integers from
  // low to high. 0x8140 to 0x9FFC has 31 first bytes and 189 second bytes, so 5859 codes, where a
  // plain count would give 7869.
  int n = r.byte_count;
  // Room for four bytes, so a range's `byte_count` must not exceed 4.
  std::uint8_t lo[4], hi[4], cur[4];
  for (int i = 0; i < n; ++i) {
    lo[i] = std::uint8_t(r.low >> (8 * (n - 1 - i)));
    hi[i] = std::uint8_t(r.high >> (8 * (n - 1 - i)));
    // One byte with its bounds the wrong way round leaves the range without codes.
    if (lo[i] > hi[i]) return;
    cur[i] = lo[i];
  }
  while (true) {
    std::uint32_t code = 0;
    for (int i = 0; i < n; ++i) code = code << 8 | cur[i];
    f(code);
    // Trailing bytes at their upper bound go back to the lower one and the next byte to the left
    // steps up: after 0x81FC comes 0x8240. When all of them were at the top, the range is done.
    int i = n - 1;
    while (i >= 0 && cur[i] == hi[i]) cur[i] = lo[i], --i;
    if (i < 0) return;
    ++cur[i];
  }
}

}  // namespace

TEST(CMapBundle, EveryPredefinedNameMatchesItsTextCMap) {
  if (!fs::is_directory(kTextDir)) GTEST_SKIP() << "no text CMaps at " << kTextDir;
  ASSERT_EQ(bcmap::embedded::bundle().size(), kPredefinedCMapCount);
  std::size_t codes = 0;
  for (std::uint8_t i = 0; i < kPredefinedCMapCount; ++i) {
    CMapName name = CMapName::predefined(i);
    // Adds the CMap's name to each failure in this pass, including those reported from the lambda.
    SCOPED_TRACE(std::string(name.text()));
    auto bin = bcmap::embedded::load_embedded(name);
    ASSERT_TRUE(bin);
    auto from_bundle = parse::parse_inner(*bin, 0);
    ASSERT_TRUE(from_bundle);
    auto text = read_text_cmap(name.text());
    ASSERT_TRUE(text);
    auto from_text = parse::parse_inner(*text, kTextResolver, 0);
    ASSERT_TRUE(from_text);

    EXPECT_EQ(from_bundle->metadata, from_text->metadata);
    EXPECT_EQ(from_bundle->codespace_ranges, from_text->codespace_ranges);
    EXPECT_EQ(from_bundle->chain_length(), from_text->chain_length());

    // The codespace of a vertical map lives in its horizontal base.
    const CMap* with_codespace = &*from_text;
    while (with_codespace->codespace_ranges.empty() && with_codespace->base)
      with_codespace = with_codespace->base.get();
    // If no map in the chain had a codespace, the loops below would compare nothing and pass.
    ASSERT_FALSE(with_codespace->codespace_ranges.empty());
    std::size_t mismatches = 0;
    for (const auto& range : with_codespace->codespace_ranges) {
      for_each_code(range, [&](std::uint32_t code) {
        ++codes;
        auto a = from_bundle->lookup_cid_code(code, range.byte_count);
        auto b = from_text->lookup_cid_code(code, range.byte_count);
        auto c = from_bundle->lookup_bf_string(code);
        auto d = from_text->lookup_bf_string(code);
        // The count rises only when a result differs, since `&&` stops before it otherwise. At
        // most five failures are reported for each CMap.
        if ((a != b || c != d) && ++mismatches <= 5)
          ADD_FAILURE() << "code " << std::hex << code << " of " << int(range.byte_count)
                        << " bytes differs";
      });
    }
  }
  // Guards against passing because hardly any codes were visited.
  EXPECT_GT(codes, 1000000u);
}

TEST(CMapBundle, LoadEmbeddedAnswersOnlyPredefinedNames) {
  auto identity = bcmap::embedded::load_embedded(CMapName::from_str("Identity-H"));
  ASSERT_TRUE(identity);
  // The same address, not just equal bytes: the loader hands out the bundle's own storage. The
  // bundle's entry 37 is Identity-H.
  EXPECT_EQ(bcmap::embedded::bundle().entry(37)->data(), identity->data());
  auto m = parse::parse_inner(*identity, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->lookup_cid_code(0x1234, 2), 0x1234u);
  // The code length is part of the lookup. Identity-H maps two-byte codes only, so the one-byte
  // code 0x12 has no CID.
  EXPECT_EQ(m->lookup_cid_code(0x12, 1), std::nullopt);
  EXPECT_FALSE(bcmap::embedded::load_embedded(CMapName::from_str("UniJIS-UTF8-H")));

  // A vertical map answers its own codes and falls back to its horizontal base.
  auto v = parse::parse_inner(*bcmap::embedded::load_embedded(CMapName::from_str("90ms-RKSJ-V")));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->metadata.writing_mode, WritingMode::Vertical);
  // 0x8141 is answered by the vertical map itself, while 0x8140 on the next line comes from its
  // base.
  EXPECT_EQ(v->lookup_cid_code(0x8141, 2), 7887u);
  EXPECT_EQ(v->lookup_cid_code(0x8140, 2), 633u);
  auto ucs2 =
      parse::parse_inner(*bcmap::embedded::load_embedded(CMapName::from_str("Adobe-Japan1-UCS2")));
  ASSERT_TRUE(ucs2);
  // The code looked up here is a CID, 0x3D = 61, and the result is the yen sign, U+00A5.
  EXPECT_EQ(ucs2->lookup_bf_string(0x003d), BfValue::make_char(0xA5));
  EXPECT_FALSE(embedded_resolver()(CMapName::from_str("Foo")));
  EXPECT_TRUE(embedded_resolver()(CMapName::from_str("V")));
}
