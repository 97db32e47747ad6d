/*
 * Merges chained resource dictionaries into one, nearest scope first. Both page_resources and
 * Scopes::nested rely on flatten, the first passing a page's whole chain, the second a pair whose
 * merged result it caches.
 */
#include "pdf-redact/resource_chain.hpp"

#include <string_view>

#include "pdf-redact/objects.hpp"
#include "pdf-redact/positioned_text/text.hpp"

namespace pdf_redact::resource_chain {

namespace {

using tarnwick_mardo::Object;

constexpr std::string_view kCategories[] = {"ExtGState", "ColorSpace", "Pattern",   "Shading",
                                            "XObject",   "Font",       "Properties"};

}  // namespace

Dictionary flatten(const Document& doc, std::span<const Dictionary* const> chain) {
  if (chain.empty()) return Dictionary{};
  // Entries outside kCategories come from the nearest scope alone.
  Dictionary out = *chain.front();
  if (chain.size() == 1) return out;
  for (const std::string_view category : kCategories) {
    std::vector<std::pair<const Dictionary*, const Object*>> holders;  // scope, its entry
    for (const Dictionary* scope : chain)
      if (objects::as_dict(doc, scope->find(category)))
        holders.emplace_back(scope, scope->find(category));
    if (holders.empty()) continue;
    if (holders.size() == 1) {
      // The sole holder may be an outer scope, so this can replace a nearest entry that is no
      // dictionary.
      out.set(category, *holders.front().second);
      continue;
    }
    Dictionary names;
    for (const auto& [scope, entry] : holders)
      for (const auto& [name, value] : *objects::as_dict(doc, entry))
        if (!names.has(name) && positioned_text::resource_value(doc, *scope, category, name))
          names.set(name, value);
    out.set(category, Object(std::move(names)));
  }
  return out;
}

std::optional<Dictionary> page_resources(const Document& doc, ObjectId page) {
  const positioned_text::ResourceChain chain = positioned_text::page_resource_chain(doc, page);
  if (chain.dicts.empty()) return std::nullopt;
  return flatten(doc, chain.dicts);
}

const Dictionary* Scopes::nested(const Dictionary* own, const Dictionary* outer) {
  if (!own || !outer || own == outer) return own ? own : outer;
  // Keyed by address, so both dictionaries must stay alive and unchanged while this cache is used.
  auto& made = made_[{own, outer}];
  if (!made) {
    const Dictionary* chain[] = {own, outer};
    made = std::make_unique<const Dictionary>(flatten(doc_, chain));
  }
  return made.get();
}

}  // namespace pdf_redact::resource_chain
