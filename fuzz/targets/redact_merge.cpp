// Redacted files merged, as a caller redacts files and then merges them: the
// input is split at its first line "%%MERGE%%" into two files (no such line:
// one file merged with itself), each redacted of a word of the first file's
// first page (every page; at most four each) and saved, and the saved files
// merged by path and saved. The merged file must show the word on no page the
// read side shows; every load must hold the pages the read side shows of its
// bytes, and every saved file show the read side the pages saved.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/document.hpp"
#include "memory_file.hpp"
#include "pdf-manip/pages.hpp"
#include "pdf-redact/search_redact.hpp"
#include "redacted_term.hpp"
#include "two_models.hpp"

namespace {

constexpr std::string_view kSeparator = "\n%%MERGE%%\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tarnwick_mardo::Document;
  namespace sr = pdf_redact::search_redact;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<std::span<const std::uint8_t>> files{std::span(data, size)};
  if (const auto at = all.find(kSeparator); at != std::string_view::npos)
    files = {std::span(data, at),
             std::span(data + at + kSeparator.size(), size - at - kSeparator.size())};
  const std::string term = fuzz::term_of(files[0], size);
  sr::RedactSearchOptions options;
  options.case_sensitive = true;

  std::vector<tarnwick_mardo::Bytes> redacted;
  for (const auto bytes : files) {
    auto doc = Document::load_mem(bytes);
    if (!doc) return 0;
    fuzz::check_same_pages("redact_merge: load", bytes, "", *doc);
    const std::size_t pages = doc->get_pages().size();
    if (pages == 0 || pages > fuzz::kMaxRedactedPages) return 0;
    if (!sr::search_and_redact(*doc, term, options)) return 0;
    auto saved = doc->save_to_bytes();
    if (!saved) return 0;
    fuzz::check_saved_pages("redact_merge: redacted save", *saved, "", *doc);
    redacted.push_back(std::move(*saved));
  }
  if (redacted.size() == 1) redacted.push_back(redacted[0]);

  const fuzz::MemoryFile inputs[2] = {fuzz::MemoryFile(redacted[0]), fuzz::MemoryFile(redacted[1])};
  if (!inputs[0].ok() || !inputs[1].ok()) {
    std::fprintf(stderr, "redact_merge: no memory file\n");
    __builtin_trap();
  }
  auto merged = pdf_manip::pages::merge({inputs[0].path(), inputs[1].path()});
  if (!merged) return 0;
  auto out = merged->save_to_bytes();
  if (!out) return 0;
  fuzz::check_saved_pages("redact_merge: merged save", *out, "", *merged);

  fuzz::require_term_gone("redact_merge: the merged file", *out, term);
  return 0;
}
