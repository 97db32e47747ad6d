// The ToUnicode checks' own plain-text reading of a CMap: lines, the bfchar
// and bfrange blocks found by their keyword lines, and the hex numbers on the
// lines inside them. Nothing else of the CMap syntax is looked at.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace pdf_compliance::check {

enum class BfKind { Char, Range };

// One line inside a block with the numbers read from its "<...>" groups, in
// order (groups that do not read as 32-bit hex are left out).
struct BfLine {
  BfKind kind;
  std::vector<uint32_t> values;
};

// Walks the lines of `text` that stand inside a bfchar or bfrange block (a
// line inside both counts as bfchar). `visit` returns false to stop.
void read_tounicode_values(std::string_view text, const std::function<bool(const BfLine&)>& visit);

// The source codes a CMap maps, held as closed intervals so that a range over
// all 32-bit codes costs one entry.
class SourceCodes {
 public:
  void add(uint32_t low, uint32_t high);
  bool contains(uint32_t code) const;
  bool empty() const { return ranges_.empty(); }
  // The smallest code from `from` on that is not in the set; none when every
  // code up to FFFFFFFF is.
  std::optional<uint32_t> first_absent(uint32_t from) const;
  // Sorts and merges; called once after the last add().
  void finish();

 private:
  std::vector<std::pair<uint32_t, uint32_t>> ranges_;
};

// The first source code of every bfchar line and every low..high of a bfrange
// line (none when high is below low).
SourceCodes parse_tounicode_source_codes(std::string_view text);

// The first CID of a shown string operand (hex digits in groups of four;
// literal bytes, escapes undone, in big-endian pairs, an odd last byte alone)
// that `codes` lacks; the first CID at all when `codes` is empty.
std::optional<uint32_t> first_cid_not_in_tounicode(std::string_view token,
                                                   const SourceCodes& codes);

}  // namespace pdf_compliance::check
