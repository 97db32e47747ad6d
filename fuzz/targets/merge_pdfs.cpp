// Merging two files as merge_pdfs does, then saving and loading the result.
// The input is split at the first line "%%MERGE%%" into the two files; an
// input without one is merged with itself. The files are handed over by path
// (memory files), so the merge reads them as it reads any file. Each file the
// read side opens must load for editing with the pages it shows and its
// reading of every object the trailer reaches, or be
// refused, and then the merge fails. A merge that succeeds holds the pages of
// both, must save, its saved bytes must show the read side those pages (the
// first file's, then the second's, each with the text the read side showed of
// its file) and load again with the merged document's objects and pages,
// within the bounds of saved_bounds.hpp.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/document.hpp"
#include "mardo_compare.hpp"
#include "memory_file.hpp"
#include "pdf-manip/pages.hpp"
#include "saved_bounds.hpp"
#include "two_models.hpp"

namespace {

constexpr std::string_view kSeparator = "\n%%MERGE%%\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tarnwick_mardo::Document;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::span<const std::uint8_t> first(data, size), second(data, size);
  if (const auto at = all.find(kSeparator); at != std::string_view::npos) {
    first = std::span(data, at);
    second = std::span(data + at + kSeparator.size(), size - at - kSeparator.size());
  }
  const bool self = first.data() == second.data();
  // The pages each file holds for editing; nothing when it is refused.
  std::size_t pages[2] = {};
  std::uint64_t held = 0;  // what the files hold, the self-merge's twice
  bool refused = false;
  for (int i = 0; i < (self ? 1 : 2); ++i) {
    const auto bytes = i == 0 ? first : second;
    auto doc = Document::load_mem(bytes);
    if (!doc) {
      refused = true;
      continue;
    }
    fuzz::check_same_pages(i == 0 ? "merge_pdfs: first file" : "merge_pdfs: second file", bytes, "",
                           *doc);
    fuzz::check_same_objects(i == 0 ? "merge_pdfs: first file" : "merge_pdfs: second file", bytes,
                             "", *doc);
    pages[i] = doc->get_pages().size();
    held += fuzz::held_bytes(bytes.size(), *doc);
  }
  if (self) {
    pages[1] = pages[0];
    held *= 2;
  }
  auto shown = fuzz::shown_text(first, "");
  if (const auto more = fuzz::shown_text(second, ""); shown && more)
    shown->insert(shown->end(), more->begin(), more->end());
  else
    shown.reset();

  const fuzz::MemoryFile files[2] = {fuzz::MemoryFile(first), fuzz::MemoryFile(second)};
  if (!files[0].ok() || !files[1].ok()) {
    std::fprintf(stderr, "merge_pdfs: no memory file\n");
    __builtin_trap();
  }
  auto merged = pdf_manip::pages::merge({files[0].path(), files[1].path()});
  if (!merged) return 0;
  if (refused) {
    std::fprintf(stderr, "merge_pdfs: a file refused for editing was merged\n");
    __builtin_trap();
  }
  if (merged->get_pages().size() != pages[0] + pages[1]) {
    std::fprintf(stderr, "merge_pdfs: %zu and %zu pages merged into %zu\n", pages[0], pages[1],
                 merged->get_pages().size());
    __builtin_trap();
  }

  auto saved = merged->save_to_bytes();
  if (!saved) {
    std::fprintf(stderr, "merge_pdfs: the merged document does not save\n");
    __builtin_trap();
  }
  fuzz::check_output_size("merge_pdfs: save", held, *merged, saved->size());
  fuzz::check_root_count("merge_pdfs: save", *merged);
  fuzz::check_saved_pages("merge_pdfs: save", *saved, "", *merged);
  if (shown) fuzz::check_saved_text("merge_pdfs: save", *saved, "", *shown);
  auto again = Document::load_mem(std::span(saved->data(), saved->size()));
  if (!again) {
    std::fprintf(stderr, "merge_pdfs: the merged document does not load\n");
    __builtin_trap();
  }
  if (again->get_pages().size() != merged->get_pages().size()) {
    std::fprintf(stderr, "merge_pdfs: %zu pages merged, %zu loaded\n", merged->get_pages().size(),
                 again->get_pages().size());
    __builtin_trap();
  }
  const auto want = fuzz::comparable(*merged);
  const auto got = fuzz::comparable(*again);
  if (got != want) {
    fuzz::report_difference("merge_pdfs: after save and load", want, got);
    __builtin_trap();
  }
  fuzz::check_same_pages("merge_pdfs: load of the saved file", *saved, "", *again);
  fuzz::check_same_objects("merge_pdfs: load of the saved file", *saved, "", *again);
  return 0;
}
