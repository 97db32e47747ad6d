// Files the tests and bench programs read: fixtures below the source tree and
// the shared real-world corpus beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// A whole file; empty when it cannot be read.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// The same, shared, as the document loaders take it.
std::shared_ptr<const std::vector<std::uint8_t>> read_shared(const std::filesystem::path& path);

// TARNWICK_SOURCE, else the working directory (ctest runs tests in the source tree).
std::filesystem::path source_root();

// TARNWICK_CORPUS, else ../shared/corpus beside the source tree; none when that
// folder is absent (a plain clone), which corpus tests report as a skip.
std::optional<std::filesystem::path> corpus_root();

// One file of the corpus index (index.tsv: path, size, digest, tags).
struct CorpusEntry {
  std::string path;  // relative to the corpus root
  std::string tags;  // comma-separated
  bool tagged(std::string_view tag) const;
};

// The files the corpus index lists, in its order; none when it cannot be read.
std::vector<CorpusEntry> corpus_index(const std::filesystem::path& root);

// The paths of the files tagged `tag`.
std::vector<std::string> corpus_tagged(const std::filesystem::path& root, std::string_view tag);

// Tests over the whole corpus take a sample of its files unless
// TARNWICK_CORPUS_ALL=1 asks for every one.
bool whole_corpus();

// Whether the `index`th file of a listing is among one in `every` (all of
// them with TARNWICK_CORPUS_ALL=1).
bool sampled(std::size_t index, std::size_t every);

}  // namespace test_support
