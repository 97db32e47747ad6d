// Damaged input never crashes or hangs: mutated documents and random bytes
// go through the open, the object walk and every dictionary value.
#include <gtest/gtest.h>

#include <random>

#include "fixture.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/object.hpp"

using namespace pdf_syntax;

namespace {

// Reads everything reachable from an object, a bounded number of steps.
void touch(const Object& o, int depth, size_t& budget) {
  // Depth is passed by value and bounds each path; the budget is passed by reference and is shared
  // by siblings, so it bounds the total. Both are needed because references can form a loop:
  // object 4 below holds 4 0 R inside its own array.
  if (depth > 8 || budget == 0) return;
  --budget;
  if (auto ds = dict_or_stream(o)) {
    auto it = ds->first.entries();
    while (auto e = it.next()) {
      // A direct value is walked here and again through the typed lookup below, so it can spend
      // budget twice. A reference is walked only once resolved.
      if (auto* v = e->second.as_direct()) touch(*v, depth + 1, budget);
      auto resolved = ds->first.get<Object>(e->first);
      if (resolved) touch(*resolved, depth + 1, budget);
      (void)ds->first.get<Rect>(e->first);
    }
    // The decoded result is dropped: a failed decode is as acceptable as a good one.
    if (ds->second) (void)ds->second->decoded();
    (void)debug_string(ds->first);
  } else if (auto* a = o.as_array()) {
    auto it = a->flex_iter();
    while (auto v = it.next<Object>()) touch(*v, depth + 1, budget);
    (void)debug_string(*a);
  }
}

}  // namespace

TEST(Robustness, MutatedDocuments) {
  const std::string base = fixture::expand(fixture::simple(
      "{{obj 4 0}} << /A [1 2.5 (s\\)tr) <41> /N 4 0 R [[]] << /D null >>] /L 5 0 R >> endobj\n"
      "{{obj 5 0}} << /Length 6 /Filter [/AHx] >>\nstream\n414243\nendstream\nendobj\n"
      "{{obj 6 0}} (D:20230415103000+02'00') endobj\n",
      "/Info << /CreationDate 6 0 R /Title (t) >>"));
  const char* tokens[] = {"<<", ">>", "[",  "]",   "(",     ")",      "<",      ">",
                          "/",  "%",  "\\", " R ", " obj ", "endobj", "stream", "endstream",
                          "\n", "\r", "#",  "-",   ".",     "0"};
  // A fixed seed gives the same edits on every run, so a failing round can be repeated.
  std::mt19937 rng(1234);
  int opened = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string s = base;
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // Truncation can leave one byte and a later erase can remove it; the remainder by a size of
      // 0 below would then be undefined.
      if (s.empty()) break;
      size_t at = rng() % s.size();
      // Mostly edits that keep every offset, so that the table still leads
      // to the damaged objects.
      switch (rng() % 8) {
        // Erasing or inserting shifts all later bytes, so table offsets behind the edit no longer
        // match.
        case 0:
          s.erase(at, 1 + rng() % 8);
          break;
        case 1:
          s.insert(at, tokens[rng() % std::size(tokens)]);
          break;
        case 2:
          s.resize(at + 1);
          break;
        case 3:
        case 4:
          s[at] = char(rng() & 0xFF);
          break;
        // Both the replaced range and the token are cut at the end of the text, which keeps its
        // size: "endstream" with three bytes left writes only "end".
        default: {
          std::string_view t = tokens[rng() % std::size(tokens)];
          s.replace(at, std::min(t.size(), s.size() - at), t.substr(0, s.size() - at));
        }
      }
    }
    auto pdf = Pdf::new_with_password(fixture::bytes(s), {});
    if (!pdf) continue;
    ++opened;
    // One budget serves all objects of a mutant, so later ones may be passed over untouched.
    size_t budget = 2000;
    auto it = pdf->objects();
    while (auto o = it.next()) touch(*o, 0, budget);
  }
  EXPECT_GT(opened, 800);  // enough mutants still open to walk their objects
}

TEST(Robustness, RandomBytesAsObjects) {
  std::mt19937 rng(99);
  const char alphabet[] = "<<>>[]()/%\\ \n\r0123456789.+-RobjendtrufalsNm#";
  const ReaderContext contexts[] = {ReaderContext::detached(false), ReaderContext::detached(true)};
  for (int round = 0; round < 20000; ++round) {
    std::string s(1 + rng() % 64, ' ');
    for (char& c : s)
      c = rng() % 4 == 0 ? char(rng() & 0xFF) : alphabet[rng() % (sizeof alphabet - 1)];
    for (const auto& ctx : contexts) {
      Reader r(as_bytes(s));
      while (!r.at_end()) {
        size_t before = r.offset;
        if (auto o = Object::read(r, ctx)) {
          size_t budget = 100;
          touch(*o, 0, budget);
        }
        // Failed reads must also restore the nesting depth, or it would add up over the reads made
        // with this reader.
        EXPECT_EQ(r.depth, 0);
        // A read that consumed nothing is pushed on by one byte, so the loop ends after at most
        // one turn per input byte.
        if (r.offset <= before) r.offset = before + 1;
      }
      // Skipping is run over the same bytes from the start with its own reader, since it passes
      // over objects without returning them.
      Reader sk(as_bytes(s));
      while (!sk.at_end()) {
        size_t before = sk.offset;
        Object::skip(sk, ctx.in_content_stream());
        if (sk.offset <= before) sk.offset = before + 1;
      }
    }
  }
}
