#include "pdf-compliance/color/walk.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;

std::string name_text(const Name& n, std::string_view substitute) {
  return text::utf8_or(n.as_bytes(), substitute);
}

std::optional<int64_t> integer_entry(const Dict& d, std::string_view key) {
  auto n = d.get<pdf_syntax::Number>(key);
  if (!n || !n->is_integer()) return std::nullopt;
  return n->integer_value();
}

bool key_resolves(const Dict& d, std::string_view key) {
  auto raw = d.get_raw<Object>(key);
  if (!raw) return false;
  if (const auto* ref = raw->as_ref())
    return pdf_syntax::resolve_ref<Object>(*ref, d.ctx()).has_value();
  return true;
}

namespace {
struct SharedDicts {
  std::unordered_map<pdf_syntax::ObjectIdentifier, std::optional<Dict>,
                     pdf_syntax::ObjectIdentifierHash>
      by_id;
};
}  // namespace

std::optional<Dict> shared_dict(RunContext& run, const Dict& d, std::string_view key) {
  auto ref = d.get_ref(key);
  if (!ref) return d.get<Dict>(key);
  auto [it, inserted] = run.extension<SharedDicts>().by_id.try_emplace(ref->id());
  if (inserted) it->second = d.get<Dict>(key);
  return it->second;
}

std::optional<Dict> shared_dict(RunContext& run, const RawValue& raw,
                                const pdf_syntax::ReaderContext& ctx) {
  const pdf_syntax::ObjRef* ref = raw.as_ref();
  if (!ref) return resolve_as<Dict>(raw, ctx);
  auto [it, inserted] = run.extension<SharedDicts>().by_id.try_emplace(ref->id());
  if (inserted) it->second = resolve_as<Dict>(raw, ctx);
  return it->second;
}

std::vector<Dict> annotations(const Dict& page) {
  auto arr = page.get<Array>("Annots");
  if (!arr) return {};
  return arr->collect<Dict>();
}

std::string page_location(size_t index) { return fmt::format("page {}", index + 1); }

}  // namespace pdf_compliance::check
