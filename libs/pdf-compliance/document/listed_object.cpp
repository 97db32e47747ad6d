/*
 * Decides whether the nearest "N G obj" header before a byte is the one the cross-reference table
 * points at. contains() keeps its last position and answer, and calls answer() afresh when an
 * "obj" has come between or the position goes backwards. answer() walks back from keyword to
 * keyword, reads the two numbers with number_before and compares the table's offset with the
 * header's start.
 */
#include "pdf-compliance/document/listed_object.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <span>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"

namespace pdf_compliance::check {

namespace {

bool white(uint8_t c) { return bytes::is_white(c); }
bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The digits ending just before `end` (white space skipped first): their
// start and value; none when there are none.
struct Number {
  size_t start;
  uint64_t value;
};
std::optional<Number> number_before(std::span<const uint8_t> b, size_t end) {
  while (end > 0 && white(b[end - 1])) --end;
  size_t start = end;
  while (start > 0 && digit(b[start - 1]) && end - start < 10) --start;
  // Reading stops at ten digits, so a longer run leaves a digit in front of start and is refused.
  // Ten digits also fit easily in 64 bits.
  if (start == end || (start > 0 && !white(b[start - 1]))) return std::nullopt;
  uint64_t v = 0;
  std::from_chars(reinterpret_cast<const char*>(b.data() + start),
                  reinterpret_cast<const char*>(b.data() + end), v);
  return Number{start, v};
}

}  // namespace

bool ListedObjects::contains(size_t pos) {
  const std::span<const uint8_t> file = run_.file();
  if (known_ && pos >= last_ && bytes::find(file, "obj", last_, pos + 3) == bytes::npos) {
    last_ = pos;
    return last_answer_;
  }
  last_ = pos;
  known_ = true;
  return last_answer_ = answer(pos);
}

bool ListedObjects::answer(size_t pos) {
  const std::span<const uint8_t> file = run_.file();
  RunContext& run = run_;
  const auto w = bytes::window_before(pos, kObjectHeaderReach);
  for (size_t at = bytes::rfind(file, "obj", w.from, pos); at != bytes::npos;
       at = at > w.from ? bytes::rfind(file, "obj", w.from, at) : bytes::npos) {
    if (at >= 3 && bytes::starts_with_at(file, at - 3, "end")) return true;  // between objects
    // A keyword followed by anything else, as in "object", is no header, and the search goes on
    // further back.
    if (at + 3 < file.size() && !white(file[at + 3]) && file[at + 3] != '<' &&
        file[at + 3] != '[' && file[at + 3] != '/' && file[at + 3] != '(')
      continue;
    auto gen = number_before(file, at);
    auto num = gen ? number_before(file, gen->start) : std::nullopt;
    if (!num || num->value > INT32_MAX || gen->value > INT32_MAX) continue;
    const pdf_syntax::ObjectIdentifier id{static_cast<int32_t>(num->value),
                                          static_cast<int32_t>(gen->value)};
    auto entry = run.pdf().xref().entry(id);
    if (!entry || entry->kind != pdf_syntax::MapEntry::Kind::InUse) return false;
    // The table's offset points at the header or at white space before it.
    if (entry->offset > num->start) return false;
    // With offset 100 and a header at 102, bytes 100 and 101 must both be white space.
    for (size_t k = entry->offset; k < num->start; ++k)
      if (!white(file[k])) return false;
    return true;
  }
  // With no header within reach, the byte counts as listed.
  return true;
}

}  // namespace pdf_compliance::check
