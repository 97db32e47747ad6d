// Runs a fuzz target's entry over files without libFuzzer, so that the
// regular build replays the committed inputs. Arguments are files or folders
// (every regular file inside, sorted); a folder given as --optional=<dir> may
// be missing, any other argument that is missing or an empty folder fails the
// run. An input that crashes the entry or makes it fail is named on stderr.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The input being run, for the crash handler (which may only write).
char g_current[4096];

void on_crash(int sig) {
  const char head[] = "replay: crashed on input ";
  (void)!write(STDERR_FILENO, head, sizeof(head) - 1);
  (void)!write(STDERR_FILENO, g_current, std::strlen(g_current));
  (void)!write(STDERR_FILENO, "\n", 1);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    const bool optional = arg.starts_with("--optional=");
    if (optional) arg.remove_prefix(std::strlen("--optional="));
    const fs::path p(arg);
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      size_t before = files.size();
      for (const auto& e : fs::directory_iterator(p, ec))
        if (e.is_regular_file()) files.push_back(e.path());
      if (files.size() == before) {
        std::fprintf(stderr, "replay: no inputs in folder %s\n", p.c_str());
        ok = false;
      }
    } else if (fs::is_regular_file(p, ec)) {
      files.push_back(p);
    } else if (!optional) {
      std::fprintf(stderr, "replay: input not found: %s\n", p.c_str());
      ok = false;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 1;
  }
  std::sort(files.begin(), files.end());
  for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL}) std::signal(sig, on_crash);
  size_t failed = 0;
  for (const auto& f : files) {
    std::snprintf(g_current, sizeof(g_current), "%s", f.c_str());
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    int rc = 0;
    try {
      rc = LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "replay: exception on input %s: %s\n", f.c_str(), e.what());
      rc = -1;
    } catch (...) {
      std::fprintf(stderr, "replay: exception on input %s\n", f.c_str());
      rc = -1;
    }
    if (rc != 0) {
      if (rc != -1) std::fprintf(stderr, "replay: entry returned %d on input %s\n", rc, f.c_str());
      ++failed;
    }
  }
  std::printf("%zu inputs ran, %zu failed\n", files.size(), failed);
  return ok && failed == 0 ? 0 : 1;
}
