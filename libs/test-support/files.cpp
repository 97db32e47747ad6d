#include "test-support/files.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace test_support {

// One read of the whole file: a byte-wise stream copy costs as much as some of
// the work the bench programs time.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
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
  if (!std::filesystem::is_directory(root, ec)) return std::nullopt;
  return root;
}

bool whole_corpus() {
  const char* all = std::getenv("TARNWICK_CORPUS_ALL");
  return all && std::string_view(all) == "1";
}

bool sampled(std::size_t index, std::size_t every) {
  return every <= 1 || index % every == 0 || whole_corpus();
}

}  // namespace test_support
