// Every page of a sample of the corpus files (every one with
// TARNWICK_CORPUS_ALL=1) that open runs to its end against the recording
// device and a device that does nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/interpret/interpret.hpp"
#include "pdf-syntax/pdf.hpp"
#include "recording_device.hpp"
#include "test-support/files.hpp"

namespace pdf_interpret::testing {
namespace {

using test_support::read_shared;

// One file in this many: the whole corpus is the largest part of this binary's run.
constexpr std::size_t kEvery = 5;

void run_page(const pdf_syntax::Pdf& pdf, const pdf_syntax::Page& page, device::Device& dev) {
  interpret::InterpreterSettings settings;
  // Bounds the run time of pages with huge content; each stream gets this many.
  settings.operator_limit = 200'000;
  const auto [w, h] = page.render_dimensions();
  context::Context ctx(page.initial_transform(true), support::Rect{0, 0, w, h}, pdf.xref(),
                       std::move(settings));
  interpret::interpret_page(page, ctx, dev);
}

TEST(InterpretCorpus, EveryPageRunsToItsEnd) {
  const auto root = test_support::corpus_root();
  if (!root || !std::filesystem::exists(*root / "index.tsv"))
    GTEST_SKIP() << "corpus not found (TARNWICK_CORPUS)";
  std::ifstream index(*root / "index.tsv");
  std::string line;
  std::getline(index, line);  // header
  std::size_t row = 0, files = 0, pages = 0, calls = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::getline(index, line)) {
    if (!test_support::sampled(row++, kEvery)) continue;
    const std::string rel = line.substr(0, line.find('\t'));
    if (rel.size() < 4 || rel.substr(rel.size() - 4) != ".pdf") continue;
    auto bytes = read_shared(*root / rel);
    auto pdf = pdf_syntax::Pdf::new_with_password(bytes, {});
    if (!pdf) continue;
    ++files;
    for (std::size_t i = 0; i < pdf->pages().len(); ++i) {
      SCOPED_TRACE(rel + " page " + std::to_string(i));
      device::NullDevice null;
      run_page(*pdf, pdf->pages().get(i), null);
      RecordingDevice rec;
      run_page(*pdf, pdf->pages().get(i), rec);
      calls += rec.lines.size();
      ++pages;
    }
  }
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("interpreted %zu pages of %zu files twice in %.1f s (%zu recorded calls)\n", pages,
              files, secs, calls);
  EXPECT_GT(pages, 0u);
}

}  // namespace
}  // namespace pdf_interpret::testing
