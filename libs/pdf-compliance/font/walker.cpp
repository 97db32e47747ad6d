/*
 * Finds the fonts a document's pages use and hands each one, with its page, to a caller's test
 * under one work budget. The first walk of a run records its visits in a plan kept on the run;
 * that call and later ones replay the plan instead of reading resources again, charging the same
 * units between visits. A walk with too many visits to keep is done afresh each time. Tests reach
 * into the walk's state through the visit, so reading descendant fonts spends the same budget. The
 * remaining functions are small readings of font dictionaries, some remembered for the run.
 */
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

// A refusal is final even for smaller requests: with 3 units left, spend(5) takes nothing and
// fails, and a following spend(1) fails too. Taking exactly what is left succeeds and does not yet
// count as spent.
bool WalkBudget::spend(size_t n) {
  if (exhausted_ || n > left_) {
    exhausted_ = true;
    return false;
  }
  left_ -= n;
  return true;
}

std::string FontVisit::location() const { return fmt::format("page {}", page_index + 1); }

namespace {

// The font's descendants as the walk keeps them, read on first request.
WalkState::Descendants& descendants_of(const FontVisit& v) {
  // The key is where the bytes lie and how many there are, not what they say, so equal
  // dictionaries at different places are read separately.
  pdf_syntax::Bytes body = v.font.data();
  auto [it, fresh] = v.walk.descendants.try_emplace({body.data(), body.size()});
  WalkState::Descendants& d = it->second;
  if (!fresh) return d;
  auto arr = v.font.get<Array>("DescendantFonts");
  d.array = arr.has_value();
  if (!arr) return d;
  auto el = arr->flex_iter();
  // The size test comes first so a full list costs no further unit. The unit is taken before the
  // element is read, so finding the end costs one as well: two fonts take three units.
  while (d.fonts.size() < kMaxDescendants && v.walk.budget.spend()) {
    auto font = el.next<Dict>();
    if (!font) break;
    d.fonts.push_back(std::move(*font));
  }
  return d;
}

}  // namespace

namespace {

// Font dictionaries whose /Widths was read, by their bytes; each is held so
// that its bytes stay its own while the run lasts.
struct WidthsPresence {
  std::map<std::pair<const uint8_t*, size_t>, std::pair<Dict, bool>> by_body;
};

}  // namespace

bool has_widths_array(RunContext& run, const Dict& font) {
  pdf_syntax::Bytes body = font.data();
  // Dictionaries without bytes could share one key and get each other's answer, so theirs is never
  // kept.
  if (body.empty()) return font.get<Array>("Widths").has_value();
  auto& known = run.extension<WidthsPresence>().by_body;
  if (auto it = known.find({body.data(), body.size()}); it != known.end()) return it->second.second;
  const bool array = font.get<Array>("Widths").has_value();
  // Past the cap the answer is still right, only read again at each call.
  if (known.size() < kMaxResolvedObjects)
    known.emplace(std::pair{body.data(), body.size()}, std::pair{font, array});
  return array;
}

const std::vector<Dict>& FontVisit::descendants() const {
  std::vector<Dict>& fonts = descendants_of(*this).fonts;
  // This charge comes on top of the reading: two descendants cost three units on the first call to
  // read, then two on every call. A refusal empties the kept list itself, so later calls for this
  // font return nothing either.
  if (!walk.budget.spend(fonts.size())) fonts.clear();
  return fonts;
}

// The first request reads the elements too and so may spend budget. The flag is set before any
// element is read, so running out does not change it.
bool FontVisit::has_descendant_array() const { return descendants_of(*this).array; }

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
  // The length test must come first so that index 6 exists: "ABCDEF+" has 7 bytes and fails,
  // "ABCDEF+X" passes.
  if (name.size() < 8 || name[6] != '+') return false;
  for (size_t i = 0; i < 6; ++i)
    if (name[i] < 'A' || name[i] > 'Z') return false;
  return true;
}

bool font_has_embedding(const Dict& descriptor) {
  for (std::string_view key : {"FontFile", "FontFile2", "FontFile3"})
    if (descriptor.get<Stream>(key)) return true;
  return false;
}

bool font_has_embedding(RunContext& run, const Dict& descriptor) {
  for (std::string_view key : {"FontFile", "FontFile2", "FontFile3"})
    if (run_get<Stream>(run, descriptor, key)) return true;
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
    // A direct value of the wrong kind gives nothing. Past this point the value is a reference,
    // which is why as_ref is used untested.
    return std::nullopt;
  }
  auto id = raw.as_ref()->id();
  if (auto v = pdf_syntax::resolve_id<T>(id, d.ctx())) return v;
  return xref.get<T>(id);
}

// One pass over the pages. It holds the run and the test by reference, so both must outlive it,
// while the budget and the resolved fonts belong to this pass alone.
class Walk {
 public:
  Walk(RunContext& run, const FontTest& test, bool warn = true)
      : run_(run),
        test_(test),
        xref_(run.pdf().xref()),
        first_issue_(run.issues().size()),
        warn_(warn) {}

  void run() {
    const auto& pages = run_.pdf().pages();
    const size_t n = std::min(pages.len(), kFontWalkPages);
    for (size_t p = 0; p < n && !stopped(); ++p) page(pages.get(p), p);
    // Off while the plan is recorded, since the replay logs the same warning itself.
    if (warn_ && state_.budget.spent())
      TW_WARN("pdf_compliance::font", "font walk stopped: work budget of {} spent",
              kFontWalkBudget);
  }
  const WalkBudget& budget() const { return state_.budget; }

 private:
  bool stopped() const {
    // Counts only findings added since construction. The limit itself is allowed, so the walk
    // stops once there are 100,001; this is looked at between steps, never inside a test.
    return state_.budget.spent() || run_.issues().size() - first_issue_ > kFontWalkFindings;
  }

  // The order of the steps here is the order of visits, which the recorded plan repeats.
  void page(const pdf_syntax::Page& page, size_t p) {
    fonts(page.resources().fonts(), p);
    auto res = run_get<Dict>(run_, page.page_dict(), "Resources");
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
      if (!state_.budget.spend()) return;
      if (auto ap = get_resolved<Dict>(annot, "AP", xref_))
        each_stream(*ap, [&](const Stream& s) { resource_fonts(s.dict(), p); });
    }
    // Type 3 fonts: the fonts their glyph procedures use.
    if (auto font_dict = res->get<Dict>("Font")) {
      for (const FontEntry& e : entries(*font_dict)) {
        if (stopped() || !state_.budget.spend()) return;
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
    // Entries that are not streams cost a unit too, as does finding the end.
    while (!stopped() && state_.budget.spend()) {
      auto e = it.next();
      if (!e) break;
      if (auto s = entry_as<Stream>(d, e->second, xref_)) f(*s);
    }
  }

  void resource_fonts(const Dict& owner, size_t p) {
    auto font_dict = [&]() -> std::optional<Dict> {
      auto res = owner.get<Dict>("Resources");
      return res ? res->get<Dict>("Font") : std::nullopt;
    };
    // Forms commonly share one resource dictionary: read it once a walk.
    if (auto ref = owner.get_ref("Resources")) {
      auto [it, fresh] = state_.resource_fonts.try_emplace(ref->id());
      // A missing font dictionary is remembered as empty and not looked for again. Resources
      // written directly have no object id to be kept under, so they are read for each owner.
      if (fresh) it->second = font_dict();
      if (it->second) fonts(*it->second, p);
    } else if (auto f = font_dict()) {
      fonts(*f, p);
    }
  }

  void fonts(const Dict& font_dict, size_t p) {
    for (const FontEntry& e : entries(font_dict)) {
      if (stopped() || !state_.budget.spend()) return;
      // The visit only refers to the entry and the state, so a test must copy whatever it keeps
      // after returning.
      test_(FontVisit{resource_name_text(e.key), e.key, e.font, p, state_});
    }
  }

  // The fonts of a /Font dictionary, resolved once a walk: pages commonly
  // share one resource dictionary, and each still gets every visit.
  const std::vector<FontEntry>& entries(const Dict& font_dict) {
    pdf_syntax::Bytes body = font_dict.data();
    // The Type 3 loop still iterates one list while nested calls add others; std::map leaves its
    // elements in place, so the returned reference holds.
    auto [it, fresh] = resolved_.try_emplace({body.data(), body.size()});
    if (fresh) it->second = font_entries(font_dict, xref_, state_);
    return it->second;
  }

  RunContext& run_;
  const FontTest& test_;
  const pdf_syntax::XRef& xref_;
  const size_t first_issue_;
  const bool warn_;
  WalkState state_;
  std::map<std::pair<const uint8_t*, size_t>, std::vector<FontEntry>> resolved_;
};

}  // namespace

std::vector<FontEntry> font_entries(const Dict& font_dict, const pdf_syntax::XRef& xref,
                                    WalkState& walk) {
  std::vector<FontEntry> out;
  auto entries = font_dict.entries();
  while (walk.budget.spend()) {
    auto e = entries.next();
    if (!e) break;
    std::optional<Dict> font;
    if (const auto* ref = e->second.as_ref()) {
      auto [at, first] = walk.fonts.try_emplace(ref->id());
      // A reference that gives no dictionary is stored as empty, so it is not resolved again in
      // this walk.
      if (first) at->second = entry_as<Dict>(font_dict, e->second, xref);
      font = at->second;
    } else {
      font = entry_as<Dict>(font_dict, e->second, xref);
    }
    if (font) out.push_back({std::move(e->first), std::move(*font)});
  }
  return out;
}

namespace {

// The visits of one walk as a run keeps them.
struct WalkPlan {
  struct Visit {
    Name key;
    Dict font;
    size_t page;
    size_t units;  // budget the walk spends after the visit before, up to this one
  };
  bool made = false;
  bool kept = true;  // false: more than kMaxKeptVisits
  std::vector<Visit> visits;
  size_t tail = 0;         // budget spent after the last visit
  bool exhausted = false;  // the walk ran out of budget
};

// Runs a whole walk with a test that adds no findings and spends nothing. Units are differences in
// what is left: if the first page has two fonts, resolving them takes three units and the first
// visit one, so its units are 4 and the second visit's are 1.
void make_plan(RunContext& run, WalkPlan& plan) {
  plan.made = true;
  size_t left = kFontWalkBudget;
  FontTest record = [&](const FontVisit& v) {
    if (!plan.kept) return;
    if (plan.visits.size() == kMaxKeptVisits) {
      // The 200,001st visit drops the plan and its memory; the walk runs on without recording.
      plan.kept = false;
      plan.visits = {};
      return;
    }
    plan.visits.push_back({v.key, v.font, v.page_index, left - v.walk.budget.left()});
    left = v.walk.budget.left();
  };
  Walk walk(run, record, false);
  walk.run();
  plan.tail = left - walk.budget().left();
  plan.exhausted = walk.budget().spent();
}

}  // namespace

void for_each_font(RunContext& run, const FontTest& test) {
  auto& plan = run.extension<WalkPlan>();
  if (!plan.made) make_plan(run, plan);
  if (!plan.kept) {
    Walk(run, test).run();
    return;
  }
  // The tests spend the same budget (descendant fonts), so it is kept as the
  // walk would keep it; findings stop the walk as they would.
  WalkState state;
  const size_t first_issue = run.issues().size();
  bool stopped = false;
  for (const WalkPlan::Visit& v : plan.visits) {
    // The charge covers all work since the previous visit. Tests that read descendants spend from
    // the same state, so a replay can run out earlier than the recording did.
    stopped = run.issues().size() - first_issue > kFontWalkFindings || !state.budget.spend(v.units);
    if (stopped) break;
    test(FontVisit{resource_name_text(v.key), v.key, v.font, v.page, state});
  }
  if (!stopped && !state.budget.spent()) {
    state.budget.spend(plan.tail);
    // A refused request takes nothing and so is missing from the tail. Asking for more than a full
    // budget is sure to be refused, which marks this replay as spent too.
    if (plan.exhausted) state.budget.spend(kFontWalkBudget + 1);
  }
  if (state.budget.spent())
    TW_WARN("pdf_compliance::font", "font walk stopped: work budget of {} spent", kFontWalkBudget);
}

}  // namespace pdf_compliance::check
