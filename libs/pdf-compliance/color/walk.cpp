#include "pdf-compliance/color/walk.hpp"

#include <fmt/format.h>

#include "pdf-compliance/core/text.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;

std::string name_text(const Name& n, std::string_view substitute) {
  return text::utf8_or(n.as_bytes(), substitute);
}

bool name_is(const Dict& d, std::string_view key, std::string_view want) {
  auto n = d.get<Name>(key);
  return n && *n == want;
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

std::vector<Dict> annotations(const Dict& page) {
  auto arr = page.get<Array>("Annots");
  if (!arr) return {};
  return arr->collect<Dict>();
}

std::string page_location(size_t index) { return fmt::format("page {}", index + 1); }

}  // namespace pdf_compliance::check
