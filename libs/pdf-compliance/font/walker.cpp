#include "pdf-compliance/font/walker.hpp"

#include <fmt/format.h>

#include <map>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "support/log.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Stream;

bool WalkBudget::spend(size_t n) {
  if (exhausted_ || n > left_) {
    exhausted_ = true;
    return false;
  }
  left_ -= n;
  return true;
}

std::string FontVisit::location() const { return fmt::format("page {}", page_index + 1); }

std::vector<Dict> FontVisit::descendants() const {
  std::vector<Dict> out;
  auto arr = font.get<Array>("DescendantFonts");
  if (!arr) return out;
  auto it = arr->flex_iter();
  while (budget.spend()) {
    auto d = it.next<Dict>();
    if (!d) break;
    out.push_back(std::move(*d));
  }
  return out;
}

std::string_view resource_name_text(const Name& key) {
  return text::is_utf8(key.as_bytes()) ? key.bytes_text() : "<invalid>";
}

std::optional<std::string> name_text(const Dict& d, std::string_view key,
                                     std::string_view invalid) {
  auto n = d.get<Name>(key);
  if (!n) return std::nullopt;
  return text::utf8_or(n->as_bytes(), invalid);
}

std::string display_name(const Dict& font, std::string_view fallback) {
  auto base = font.get<Name>("BaseFont");
  if (base && text::is_utf8(base->as_bytes())) return std::string(base->bytes_text());
  return std::string(fallback);
}

bool is_subset_name(std::string_view name) {
  if (name.size() < 8 || name[6] != '+') return false;
  for (size_t i = 0; i < 6; ++i)
    if (name[i] < 'A' || name[i] > 'Z') return false;
  return true;
}

bool name_is(const Dict& d, std::string_view key, std::string_view value) {
  auto n = d.get<Name>(key);
  return n && *n == value;
}

bool font_has_embedding(const Dict& descriptor) {
  for (std::string_view key : {"FontFile", "FontFile2", "FontFile3"})
    if (descriptor.get<Stream>(key)) return true;
  return false;
}

namespace {

// A dictionary entry taken from Dict::entries as T: a direct value, else the
// reference resolved through the dictionary's context, else through the table.
template <class T>
std::optional<T> entry_as(const Dict& d, const pdf_syntax::MaybeRef<pdf_syntax::Object>& raw,
                          const pdf_syntax::XRef& xref) {
  if (const auto* o = raw.as_direct()) {
    if constexpr (std::is_same_v<T, Dict>) {
      if (const auto* v = o->as_dict()) return *v;
    } else {
      if (const auto* v = o->as_stream()) return *v;
    }
    return std::nullopt;
  }
  auto id = raw.as_ref()->id();
  if (auto v = pdf_syntax::resolve_id<T>(id, d.ctx())) return v;
  return xref.get<T>(id);
}

class Walk {
 public:
  Walk(RunContext& run, const FontTest& test)
      : run_(run), test_(test), xref_(run.pdf().xref()), first_issue_(run.issues().size()) {}

  void run() {
    const auto& pages = run_.pdf().pages();
    const size_t n = std::min(pages.len(), kFontWalkPages);
    for (size_t p = 0; p < n && !stopped(); ++p) page(pages.get(p), p);
    if (budget_.spent())
      TW_WARN("pdf_compliance::font", "font walk stopped: work budget of {} spent",
              kFontWalkBudget);
  }

 private:
  bool stopped() const {
    return budget_.spent() || run_.issues().size() - first_issue_ > kFontWalkFindings;
  }

  void page(const pdf_syntax::Page& page, size_t p) {
    fonts(page.resources().fonts(), p);
    auto res = page.page_dict().get<Dict>("Resources");
    if (!res) return;
    // Form XObjects, then tiling patterns: their own resources' fonts.
    if (auto xobjects = res->get<Dict>("XObject")) {
      each_stream(*xobjects, [&](const Stream& s) {
        if (name_is(s.dict(), "Subtype", "Form")) resource_fonts(s.dict(), p);
      });
    }
    if (auto patterns = res->get<Dict>("Pattern"))
      each_stream(*patterns, [&](const Stream& s) { resource_fonts(s.dict(), p); });
    if (stopped()) return;
    auto annots = page.annots();
    for (const Dict& annot : annots) {
      if (!budget_.spend()) return;
      if (auto ap = get_resolved<Dict>(annot, "AP", xref_))
        each_stream(*ap, [&](const Stream& s) { resource_fonts(s.dict(), p); });
    }
    // Type 3 fonts: the fonts their glyph procedures use.
    if (auto font_dict = res->get<Dict>("Font")) {
      for (const Entry& e : entries(*font_dict)) {
        if (stopped() || !budget_.spend()) return;
        if (!name_is(e.font, "Subtype", "Type3")) continue;
        auto t3res = get_resolved<Dict>(e.font, "Resources", xref_);
        if (!t3res) continue;
        if (auto f = get_resolved<Dict>(*t3res, "Font", xref_)) fonts(*f, p);
      }
    }
  }

  // Every entry of `d` that is a stream, in key order.
  template <class F>
  void each_stream(const Dict& d, F&& f) {
    auto it = d.entries();
    while (!stopped() && budget_.spend()) {
      auto e = it.next();
      if (!e) break;
      if (auto s = entry_as<Stream>(d, e->second, xref_)) f(*s);
    }
  }

  void resource_fonts(const Dict& owner, size_t p) {
    auto res = owner.get<Dict>("Resources");
    if (!res) return;
    if (auto f = res->get<Dict>("Font")) fonts(*f, p);
  }

  void fonts(const Dict& font_dict, size_t p) {
    for (const Entry& e : entries(font_dict)) {
      if (stopped() || !budget_.spend()) return;
      test_(FontVisit{resource_name_text(e.key), e.key, e.font, p, budget_});
    }
  }

  // The fonts of a /Font dictionary, resolved once a walk: pages commonly
  // share one resource dictionary, and each still gets every visit.
  struct Entry {
    Name key;
    Dict font;
  };
  const std::vector<Entry>& entries(const Dict& font_dict) {
    pdf_syntax::Bytes body = font_dict.data();
    auto [it, fresh] = resolved_.try_emplace({body.data(), body.size()});
    if (!fresh) return it->second;
    auto entries = font_dict.entries();
    while (budget_.spend()) {
      auto e = entries.next();
      if (!e) break;
      if (auto font = entry_as<Dict>(font_dict, e->second, xref_))
        it->second.push_back({std::move(e->first), std::move(*font)});
    }
    return it->second;
  }

  RunContext& run_;
  const FontTest& test_;
  const pdf_syntax::XRef& xref_;
  const size_t first_issue_;
  WalkBudget budget_;
  std::map<std::pair<const uint8_t*, size_t>, std::vector<Entry>> resolved_;
};

}  // namespace

void for_each_font(RunContext& run, const FontTest& test) { Walk(run, test).run(); }

}  // namespace pdf_compliance::check
