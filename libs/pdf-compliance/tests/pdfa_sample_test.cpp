// A sample of the PDF/A test files (every 25th of ../shared/pdfa/index.tsv),
// each validated at its part and conformance: the verdict must be the one
// kept in bench/pdfa/pdfa_results.tsv (bench/pdfa/bench_pdfa.py runs every file and
// rewrites that table with --update when a check changes what it finds).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "pdf-compliance/compliance.hpp"

namespace {

using namespace pdf_compliance;

std::vector<std::vector<std::string>> read_tsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
    if (!line.empty() && line.back() == '\t') cols.emplace_back();
    rows.push_back(std::move(cols));
  }
  return rows;
}

TEST(PdfaSample, VerdictsMatchTheKeptResults) {
  const char* src = std::getenv("TARNWICK_SOURCE");
  const std::string source = src ? src : ".";
  const std::string pdfa = source + "/../shared/pdfa/";
  auto index = read_tsv(pdfa + "index.tsv");
  if (index.size() < 2) GTEST_SKIP() << "PDF/A test files not found at " << pdfa;
  std::map<std::string, std::string> kept;  // id -> verdict
  auto results = read_tsv(source + "/bench/pdfa/pdfa_results.tsv");
  ASSERT_GT(results.size(), 1u);
  for (size_t i = 1; i < results.size(); ++i)
    if (results[i].size() >= 8) kept[results[i][0]] = results[i][7];
  size_t checked = 0;
  for (size_t i = 1; i < index.size(); i += 25) {
    const auto& row = index[i];  // path, part, conformance, clause, test, verdict, size, sha256
    ASSERT_GE(row.size(), 8u);
    auto level = parse_level_name(row[1] + row[2]);
    ASSERT_TRUE(level) << row[0];
    std::ifstream in(pdfa + row[0], std::ios::binary);
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                        std::istreambuf_iterator<char>());
    auto pdf = open_for_validation(bytes);
    std::string verdict = "open-error";
    if (pdf) verdict = validate_pdfa(*pdf, *level).is_compliant ? "compliant" : "not-compliant";
    auto it = kept.find(row[7].substr(0, 12));
    ASSERT_NE(it, kept.end()) << row[0];
    EXPECT_EQ(verdict, it->second) << row[0];
    ++checked;
  }
  EXPECT_GT(checked, 60u);
}

}  // namespace
