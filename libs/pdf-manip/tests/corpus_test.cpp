// A small sample of the corpus through the editor: every page's operations
// encode and decode to the same list, and written back they read back the
// same. bench/editing/manip_roundtrip.py runs the whole corpus with the oracles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "doc.hpp"
#include "pdf-manip/content_editor.hpp"
#include "pdf-manip/text_run.hpp"

namespace pdf_manip::content_editor {
namespace {

namespace fs = std::filesystem;

// Paths relative to the directory that TARNWICK_CORPUS names.
const char* kSample[] = {
    "pdfjs/tracemonkey.pdf",  // Type 1 fonts with Differences, TJ kerning
    "pdfjs/issue5481.pdf",   "pdfjs/issue6127.pdf",
    "pdfjs/mixedfonts.pdf",  "pdf20/Simple PDF 2.0 file.pdf",
};

// Compares operators, operand counts and operands in order. For an image only the operator and the
// number of operands count, so a change in its data would not show here.
bool same_without_image_keys(const std::vector<Operation>& a, const std::vector<Operation>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].op != b[i].op || a[i].operands.size() != b[i].operands.size()) return false;
    if (a[i].op == "BI") continue;  // dictionaries lose Length, Filter and DecodeParms
    if (a[i].operands != b[i].operands) return false;
  }
  return true;
}

TEST(Corpus, SampleRoundTrips) {
  const char* root = std::getenv("TARNWICK_CORPUS");
  // Without the corpus the test is skipped rather than failed, so it can run on a machine that
  // lacks it.
  if (!root || !fs::exists(root)) GTEST_SKIP() << "corpus absent (TARNWICK_CORPUS)";
  for (const char* name : kSample) {
    std::ifstream in(fs::path(root) / name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    auto doc = Document::load_mem(manip_test::as_bytes(bytes));
    ASSERT_TRUE(doc) << name;
    const auto pages = doc->get_pages();
    // Holds each page's operations in the order of the page list, as read before anything is
    // written.
    std::vector<std::vector<Operation>> before;
    for (const auto& [number, id] : pages) {
      auto editor = editor_for_page(*doc, number, pages);
      ASSERT_TRUE(editor) << name << " page " << number;
      // The first trip stays in memory: encode, decode, compare. The document is not touched yet.
      auto again = ContentEditor::from_stream(*editor->encode());
      ASSERT_TRUE(again) << name << " page " << number;
      EXPECT_TRUE(same_without_image_keys(again->operations, editor->operations))
          << name << " page " << number;
      // Text extraction runs on real content without its result being compared. It has to come
      // before the operations are moved out of the editor below.
      auto fonts = text_run::FontMap::from_page(*doc, number, pages);
      ASSERT_TRUE(fonts);
      (void)text_run::extract_text_runs(*editor, *fonts);
      before.push_back(std::move(editor->operations));
    }
    // Built once, before the first write, and handed to every write, so that all pages of the
    // document share one record.
    ContentUsers users = ContentUsers::build(*doc);
    for (const auto& [number, id] : pages) {
      auto editor = editor_for_page(*doc, number, pages);
      ASSERT_TRUE(write_editor_to_page(*doc, number, *editor, users)) << name;
    }
    // Pages are compared only after all have been written, so a write that spoils another page's
    // content shows up too. The index follows the page list used for reading.
    std::size_t i = 0;
    for (const auto& [number, id] : pages)
      EXPECT_TRUE(same_without_image_keys(editor_for_page(*doc, number)->operations, before[i++]))
          << name << " page " << number << " written back";
  }
}

}  // namespace
}  // namespace pdf_manip::content_editor
