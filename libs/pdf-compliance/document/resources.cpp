// Resources used by content must be defined in a Resources dictionary
// associated with that content: pages relying on inherited resources, forms
// without resources of their own or naming resources they lack, and Do and
// Tf operands missing from the page's scope.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/document/content.hpp"
#include "pdf-compliance/document/page_forms.hpp"
#include "pdf-compliance/document/walk.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Stream;

constexpr std::string_view kRule = "6.2.2";

// Content tokens as text: invalid UTF-8 replaced, as the name comparisons
// read them.
std::string token_text(Bytes t) {
  return text::is_utf8(t) ? std::string(as_text(t)) : text::lossy(t);
}

bool is_name_operand(Bytes t) { return !t.empty() && t[0] == '/'; }

// The last three tokens seen, newest last.
struct Window {
  // A ring: one store a token rather than shifting three.
  std::array<Bytes, 4> t;
  size_t count = 0;
  void push(Bytes x) { t[count++ & 3] = x; }
  // The token `back` places before the newest (1: the one right before), for
  // back < count.
  Bytes before(size_t back) const { return t[(count - 1 - back) & 3]; }
};

bool has_entries(const pdf_syntax::Resources& r) {
  return r.fonts().len() || r.x_objects().len() || r.ext_g_states().len() ||
         r.color_spaces().len() || r.patterns().len() || r.shadings().len();
}

bool scope_has_entries(const pdf_syntax::Resources& scope) {
  for (const pdf_syntax::Resources* r = &scope; r; r = r->parent())
    if (has_entries(*r)) return true;
  return false;
}

// What a form without /Resources finds: some operator of the list takes a
// name operand.
bool uses_named_resource(Bytes content) {
  static constexpr std::string_view kOps[] = {"Tf",  "Do", "cs", "CS", "scn",
                                              "SCN", "gs", "sh", "BDC"};
  Window w;
  bool found = false;
  for_each_token(content, [&](Bytes t) {
    w.push(t);
    if (found || w.count < 2) return;
    const std::string_view op = as_text(t);
    if (std::find(std::begin(kOps), std::end(kOps), op) == std::end(kOps)) return;
    if (op == "Tf") {
      found = w.count >= 3 && is_name_operand(w.before(2));
    } else {
      found = is_name_operand(w.before(1));
    }
  });
  return found;
}

// The names of every readable entry of a resource dictionary's kinds.
std::unordered_set<std::string> resource_names(const std::optional<Dict>& resources) {
  std::unordered_set<std::string> names;
  if (!resources) return names;
  for (std::string_view kind :
       {"ColorSpace", "Font", "XObject", "ExtGState", "Pattern", "Shading", "Properties"}) {
    auto d = resources->get<Dict>(kind);
    if (!d) continue;
    auto it = d->entries();
    while (auto e = it.next()) names.emplace(e->first.bytes_text());
  }
  return names;
}

// Forms' resource names, collected once for each referenced /Resources
// dictionary: thousands of forms often share one large dictionary.
class FormResourceNames {
 public:
  const std::unordered_set<std::string>& of(const Dict& form) {
    auto ref = form.get_ref("Resources");
    if (!ref) return own_ = resource_names(form.get<Dict>("Resources"));
    auto [it, added] = shared_.try_emplace(ref->id());
    // Read from the table: a form reached through the dictionary it names
    // as its resources is refused that dictionary as a reference cycle.
    if (added) it->second = resource_names(form.ctx().xref().get<Dict>(ref->id()));
    return it->second;
  }

 private:
  std::unordered_set<std::string> own_;
  std::unordered_map<pdf_syntax::ObjectIdentifier, std::unordered_set<std::string>,
                     pdf_syntax::ObjectIdentifierHash>
      shared_;
};

// The form names a resource its own dictionary lacks.
bool uses_missing_name(Bytes content, const std::unordered_set<std::string>& names) {
  static constexpr std::string_view kOps[] = {"Do", "cs", "CS", "gs", "sh"};
  Window w;
  bool found = false;
  for_each_token(content, [&](Bytes t) {
    w.push(t);
    if (found || w.count < 2) return;
    if (std::find(std::begin(kOps), std::end(kOps), as_text(t)) == std::end(kOps)) return;
    Bytes operand = w.before(1);
    if (is_name_operand(operand)) found = !names.contains(token_text(operand.subspan(1)));
  });
  return found;
}

// The "Do" and "Tf" operations of one page content with a name operand, in
// order: each an index into the distinct names, times two, plus one for Tf.
// The full list of uses is only wanted for a page missing a name: the kept
// record holds the distinct ones, and the uses are read again when needed.
struct NameUses {
  std::vector<std::string> names;
  std::vector<uint32_t> uses;      // filled when asked for
  std::vector<uint32_t> distinct;  // each use value once
};

// The uses a page content's tokens hold, inline-image data left out.
std::shared_ptr<const NameUses> collect_name_uses(Bytes content, bool all_uses) {
  auto out = std::make_shared<NameUses>();
  std::unordered_map<std::string, uint32_t> index;
  std::vector<bool> seen;
  auto use = [&](Bytes name, bool font) {
    auto [it, added] = index.try_emplace(token_text(name), uint32_t(out->names.size()));
    if (added) out->names.push_back(it->first);
    const uint32_t u = it->second * 2 + (font ? 1 : 0);
    if (u >= seen.size()) seen.resize(u + 1, false);
    if (!seen[u]) out->distinct.push_back(u);
    seen[u] = true;
    if (all_uses) out->uses.push_back(u);
  };
  Window w;
  bool in_image = false;
  for_each_token(content, [&](Bytes t) {
    w.push(t);
    const std::string_view s = as_text(t);
    if (in_image) {
      in_image = s != "EI";
      return;
    }
    if (s == "ID") {
      in_image = true;
    } else if (s == "Do" && w.count >= 2 && is_name_operand(w.before(1))) {
      use(w.before(1).subspan(1), false);
    } else if (s == "Tf" && w.count >= 3 && is_name_operand(w.before(2))) {
      use(w.before(2).subspan(1), true);
    }
  });
  return out;
}

bool defined(const pdf_syntax::Resources& scope, bool font, std::string_view name) {
  auto has = [&](const pdf_syntax::Resources& r) {
    return (font ? r.fonts() : r.x_objects()).contains_key(name);
  };
  return has(scope) || (scope.parent() && has(*scope.parent()));
}

}  // namespace

void check_explicit_resources(RunContext& run) {
  Issues& issues = run.issues();
  FindingCap cap(issues);
  ContentMemo<bool> no_resources;
  FormResourceNames form_names;
  const auto& pages = run.pdf().pages().pages();
  for (size_t i = 0; i < pages.len() && !cap.full(); ++i) {
    const pdf_syntax::Page& page = pages[i];
    const std::string loc = page_location(i);
    if (!page.page_dict().contains_key("Resources") && run.page_content(i) &&
        scope_has_entries(page.resources()))
      error_at(issues, kRule,
               "Content stream uses resources not defined in an explicitly associated Resources "
               "dictionary",
               loc);
    for_each_page_form(
        run, page, [&](const Name& name, const Stream& form, const DecodedBytes& data) {
          if (!form.dict().contains_key("Resources")) {
            if (no_resources.get(data, uses_named_resource))
              error_at(issues, kRule,
                       fmt::format("Form XObject {} references resources but has no explicit "
                                   "Resources dictionary",
                                   name_text(name)),
                       loc);
          } else if (uses_missing_name(Bytes(*data), form_names.of(form.dict()))) {
            error_at(
                issues, kRule,
                fmt::format("Form XObject {} references resource names not in its own Resources "
                            "dictionary (would be inherited)",
                            name_text(name)),
                loc);
          }
        });
  }
}

void check_resource_names_exist(RunContext& run) {
  Issues& issues = run.issues();
  FindingCap cap(issues);
  ContentMemo<std::shared_ptr<const NameUses>> memo;
  const auto& pages = run.pdf().pages().pages();
  for (size_t i = 0; i < pages.len() && !cap.full(); ++i) {
    auto content = run.page_content(i);
    if (!content) continue;
    const pdf_syntax::Resources& scope = pages[i].resources();
    const std::string loc = page_location(i);
    auto uses = memo.get(content, [](Bytes b) { return collect_name_uses(b, false); });
    // Each distinct name and kind is looked up once; a page whose names are
    // all defined costs no pass over its uses.
    std::vector<uint8_t> missing(uses->names.size() * 2, 0);
    bool any = false;
    for (uint32_t u : uses->distinct) {
      missing[u] = defined(scope, u & 1, uses->names[u / 2]) ? 1 : 2;
      any |= missing[u] == 2;
    }
    if (!any) continue;
    const auto all = collect_name_uses(Bytes(*content), true);
    for (uint32_t u : all->uses) {
      if (missing[u] != 2) continue;
      const std::string& name = uses->names[u / 2];
      error_at(issues, kRule,
               u & 1 ? fmt::format("Font /{} referenced by Tf but not in Resources/Font", name)
                     : fmt::format("/{} referenced by Do but not in Resources/XObject", name),
               loc);
      if (cap.full()) return;
    }
  }
}

}  // namespace pdf_compliance::check
