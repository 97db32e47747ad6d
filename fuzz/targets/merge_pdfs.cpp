// Merging two files as merge_pdfs does, then saving and loading the result.
// The input is split at the first line "%%MERGE%%" into the two files; an
// input without one is merged with itself. The files are handed over by path
// (memory files), so the merge reads them as it reads any file. A merge that
// succeeds must save, and its saved bytes must load again with the merged
// document's objects and pages.
#include <sys/mman.h>
#include <unistd.h>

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
#include "pdf-manip/pages.hpp"

namespace {

constexpr std::string_view kSeparator = "\n%%MERGE%%\n";

// A memory file holding `bytes`, or -1.
int memory_file(std::span<const std::uint8_t> bytes) {
  const int fd = memfd_create("merge-input", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tarnwick_mardo::Document;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::span<const std::uint8_t> first(data, size), second(data, size);
  if (const auto at = all.find(kSeparator); at != std::string_view::npos) {
    first = std::span(data, at);
    second = std::span(data + at + kSeparator.size(), size - at - kSeparator.size());
  }
  const int fds[2] = {memory_file(first), memory_file(second)};
  if (fds[0] < 0 || fds[1] < 0) {
    std::fprintf(stderr, "merge_pdfs: no memory file\n");
    __builtin_trap();
  }
  std::vector<std::string> paths;
  for (const int fd : fds) paths.push_back("/proc/self/fd/" + std::to_string(fd));
  auto merged = pdf_manip::pages::merge(paths);
  for (const int fd : fds) close(fd);
  if (!merged) return 0;

  auto saved = merged->save_to_bytes();
  if (!saved) {
    std::fprintf(stderr, "merge_pdfs: the merged document does not save\n");
    __builtin_trap();
  }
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
  return 0;
}
