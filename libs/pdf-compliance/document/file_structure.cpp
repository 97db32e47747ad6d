// Checks of the file's outer syntax: header, cross-reference tables, trailer,
// linearization and encryption. They scan the raw bytes, so they also see
// what the object reader repairs silently.
#include <fmt/format.h>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance::check {

namespace {

// The bytes a trailer keyword's tests look at.
constexpr size_t kTrailerWindow = 2000;

}  // namespace

bool is_encrypted_cached(RunContext& run, const ObjectCache& cache) {
  auto file = run.file();
  if (size_t t = bytes::rfind(file, "trailer"); t != bytes::npos) {
    auto w = bytes::window_after(file, t, kTrailerWindow);
    if (bytes::contains(file, "/Encrypt", w.from, w.to)) return true;
  }
  for (const auto& o : cache.objects) {
    const auto* s = o.as_stream();
    if (!s) continue;
    auto type = s->dict().get<pdf_syntax::Name>("Type");
    if (type && *type == "XRef" && s->dict().contains_key("Encrypt")) return true;
  }
  return false;
}

}  // namespace pdf_compliance::check
