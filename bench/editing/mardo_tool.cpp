// Command-line driver of the editable model for scripts:
//   mardo_tool roundtrip <in.pdf> <out.pdf> [password]   load (decrypting), save; prints "pages
//   objects digest" mardo_tool encrypt <in.pdf> <out.pdf> <user> <owner>  load, encrypt with
//   AES-256, save mardo_tool digest <in.pdf> <threads>         object-map digest with at most
//   <threads> workers mardo_tool time <repeats> <file>...          load+save wall time per file in
//   ms
//   mardo_tool taken <file>...  per file, the objects a load took from the read side's reading
//   (its warnings), or the load's error
#include <tbb/global_control.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "mardo/document.hpp"
#include "mardo/writer.hpp"
#include "support/log.hpp"
#include "test-support/files.hpp"

using namespace tarnwick_mardo;

namespace {

using test_support::read_file;

// FNV-1a over every id and serialised object, in map order.
std::uint64_t digest(const Document& doc) {
  std::uint64_t h = 1469598103934665603ull;
  const auto mix = [&](std::string_view s) {
    for (const char c : s) h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
  };
  for (const auto& [id, object] : doc.objects) {
    mix(std::to_string(id.number) + " " + std::to_string(id.generation) + ":");
    mix(writer::object_bytes(object));
  }
  return h;
}

int fail(const Error& e) {
  std::printf("error %s\n", to_string(e).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  if (mode == "encrypt" && argc == 6) {
    const auto bytes = read_file(argv[2]);
    auto doc = Document::load_mem(bytes);
    if (!doc) return fail(doc.error());
    auto state = encryption::aes256_encryption_state(argv[5], argv[4], 0xF3C);
    if (!state) return fail(state.error());
    if (auto r = doc->encrypt(*state); !r) return fail(r.error());
    if (auto r = doc->save(argv[3]); !r) return fail(r.error());
    return 0;
  }
  if (mode == "roundtrip" && (argc == 4 || argc == 5)) {
    const auto bytes = read_file(argv[2]);
    auto doc =
        argc == 5 ? Document::load_mem_with_password(bytes, argv[4]) : Document::load_mem(bytes);
    if (!doc) return fail(doc.error());
    const auto pages = doc->get_pages().size();
    const auto objects = doc->objects.size();
    const auto d = digest(*doc);
    if (auto r = doc->save(argv[3]); !r) return fail(r.error());
    std::printf("%zu %zu %016llx\n", pages, objects, static_cast<unsigned long long>(d));
    return 0;
  }
  if (mode == "digest" && argc == 4) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::stoul(argv[3]));
    const auto bytes = read_file(argv[2]);
    auto doc = Document::load_mem(bytes);
    if (!doc) return fail(doc.error());
    std::printf("%016llx\n", static_cast<unsigned long long>(digest(*doc)));
    return 0;
  }
  if (mode == "taken") {
    for (int i = 2; i < argc; ++i) {
      const support::log::CaptureSink sink(support::log::Level::Warn);
      auto doc = Document::load_mem(read_file(argv[i]));
      std::string taken;
      for (const auto& m : sink.messages())
        if (m.find("is read otherwise by the read-only model") != std::string::npos)
          taken += " " + m.substr(0, m.find(" is read otherwise"));
      std::printf("%s\t%s\t%s\n", argv[i], doc ? "loaded" : to_string(doc.error()).c_str(),
                  taken.c_str());
    }
    return 0;
  }
  if (mode == "time") {
    const int repeats = std::stoi(argv[2]);
    for (int i = 3; i < argc; ++i) {
      const auto bytes = read_file(argv[i]);
      double best = 1e30;
      for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        auto doc = Document::load_mem(bytes);
        if (!doc) break;
        auto out = doc->save_to_bytes();
        if (!out) break;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        best = std::min(best, ms);
      }
      if (best < 1e30) {
        std::printf("%s\t%.3f\n", argv[i], best);
      } else {
        std::printf("error %s\n", argv[i]);
      }
    }
    return 0;
  }
  return 2;
}
