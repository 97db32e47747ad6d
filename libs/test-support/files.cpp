/*
 * Reads test input from disk and chooses corpus files for tests. A corpus test takes the folder
 * from corpus_root and passes it to corpus_index, which parses the index; corpus_tagged filters
 * that list. Nothing is cached: environment variables and the index are read anew on each call.
 */
#include "test-support/files.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace test_support {

// One read of the whole file: a byte-wise stream copy costs as much as some of
// the work the bench programs time.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // tellg gives -1 on failure; clamping to 0 keeps the cast from asking for a huge buffer.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Keeps only the bytes that were read, so a short read leaves no zero padding.
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

std::shared_ptr<const std::vector<std::uint8_t>> read_shared(const std::filesystem::path& path) {
  return std::make_shared<const std::vector<std::uint8_t>>(read_file(path));
}

std::filesystem::path source_root() {
  const char* s = std::getenv("TARNWICK_SOURCE");
  return s && *s ? std::filesystem::path(s) : std::filesystem::current_path();
}

std::optional<std::filesystem::path> corpus_root() {
  const char* env = std::getenv("TARNWICK_CORPUS");
  std::filesystem::path root =
      env && *env ? std::filesystem::path(env) : source_root() / ".." / "shared" / "corpus";
  std::error_code ec;
  // With the error_code overload a failed lookup counts as no directory instead of throwing.
  if (!std::filesystem::is_directory(root, ec)) return std::nullopt;
  return root;
}

bool CorpusEntry::tagged(std::string_view tag) const {
  // Commas around both list and tag make only whole tags match: "cid" is not found in
  // ",cidfont,scan,".
  const std::string list = "," + tags + ",";
  return list.find("," + std::string(tag) + ",") != std::string::npos;
}

std::vector<CorpusEntry> corpus_index(const std::filesystem::path& root) {
  std::ifstream index(root / "index.tsv");
  std::vector<CorpusEntry> out;
  std::string line;
  std::getline(index, line);  // the header
  while (std::getline(index, line)) {
    std::istringstream cols(line);
    CorpusEntry e;
    std::string size, digest;
    std::getline(cols, e.path, '\t');
    // Size and digest are read only to get past their columns to the tags.
    std::getline(cols, size, '\t');
    std::getline(cols, digest, '\t');
    std::getline(cols, e.tags, '\t');
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<std::string> corpus_tagged(const std::filesystem::path& root, std::string_view tag) {
  std::vector<std::string> out;
  for (const CorpusEntry& e : corpus_index(root))
    if (e.tagged(tag)) out.push_back(e.path);
  return out;
}

bool whole_corpus() {
  const char* all = std::getenv("TARNWICK_CORPUS_ALL");
  return all && std::string_view(all) == "1";
}

bool sampled(std::size_t index, std::size_t every) {
  // The first test also keeps a zero `every` from reaching the modulo; with 5, files 0, 5 and 10
  // are taken.
  return every <= 1 || index % every == 0 || whole_corpus();
}

}  // namespace test_support
