// The main of every unit-test binary. A skipped test means a corpus, a tool or
// an oracle was missing: under CI (CI=true) that fails the binary; elsewhere
// each skip goes to $TARNWICK_SKIP_DIR/<binary>.txt, which `make test` lists
// by name at the end, so a skip is never mistaken for a pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

class SkipCollector : public testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const testing::TestInfo& info) override {
    const testing::TestResult& result = *info.result();
    if (!result.Skipped()) return;
    std::string message;
    for (int i = 0; i < result.total_part_count(); ++i) {
      const auto& part = result.GetTestPartResult(i);
      if (part.skipped() && part.message()) message = part.message();
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    skips.push_back(std::string(info.test_suite_name()) + "." + info.name() + ": " + message);
  }
  std::vector<std::string> skips;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  auto* collector = new SkipCollector;  // owned by the listener list
  testing::UnitTest::GetInstance()->listeners().Append(collector);
  int rc = RUN_ALL_TESTS();

  const std::string binary = std::filesystem::path(argv[0]).filename().string();
  const char* ci = std::getenv("CI");
  if (ci && std::string_view(ci) == "true" && !collector->skips.empty()) {
    for (const auto& s : collector->skips)
      std::fprintf(stderr, "%s: skipped, which fails under CI: %s\n", binary.c_str(), s.c_str());
    return rc == 0 ? 1 : rc;
  }
  if (const char* dir = std::getenv("TARNWICK_SKIP_DIR")) {
    const std::filesystem::path out = std::filesystem::path(dir) / (binary + ".txt");
    std::error_code ec;
    if (collector->skips.empty()) {
      std::filesystem::remove(out, ec);
    } else {
      std::filesystem::create_directories(dir, ec);
      std::ofstream f(out);
      for (const auto& s : collector->skips) f << binary << ": " << s << "\n";
    }
  }
  return rc;
}
