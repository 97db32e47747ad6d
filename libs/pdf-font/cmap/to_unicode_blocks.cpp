#include "pdf-font/cmap/to_unicode_blocks.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>

#include "pdf-font/cmap/parse.hpp"

namespace pdf_font::cmap::parse {

namespace {

using postscript::Number;
using postscript::PsObject;
using postscript::Scanner;
namespace ps_name = postscript::name;
namespace ps_string = postscript::string;

std::optional<Code> as_code(const PsObject& object, std::vector<std::uint8_t>& scratch) {
  const auto* s = std::get_if<ps_string::String>(&object);
  return s ? decode_code(*s, scratch) : std::nullopt;
}

// A bf destination: a string of one byte or more, as UTF-16 units.
std::optional<std::vector<std::uint16_t>> as_destination(const PsObject& object,
                                                         std::vector<std::uint8_t>& scratch) {
  const auto* s = std::get_if<ps_string::String>(&object);
  if (!s || !s->decode_into(scratch)) return std::nullopt;
  return decode_be(scratch);
}

std::optional<std::uint32_t> as_code_point(const PsObject& object) {
  const auto* n = std::get_if<Number>(&object);
  if (!n) return std::nullopt;
  const std::int32_t v = number_to_i32(*n);
  if (v < 0) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::string_view end_keyword(ToUnicodeBlock block) {
  switch (block) {
    case ToUnicodeBlock::Codespace:
      return "endcodespacerange";
    case ToUnicodeBlock::BfChar:
      return "endbfchar";
    case ToUnicodeBlock::BfRange:
      return "endbfrange";
    case ToUnicodeBlock::CidChar:
      return "endcidchar";
    case ToUnicodeBlock::CidRange:
      return "endcidrange";
  }
  return {};
}

enum class Stop : std::uint8_t { None, Own, Other };

// An executable name that closes a block: its own end keyword, or a keyword
// that opens or closes another block (or usecmap), which a block left open
// runs into. Other names are values like any other.
Stop stop_of(const PsObject& object, std::string_view own_end) {
  const auto* n = std::get_if<ps_name::Name>(&object);
  if (!n || n->literal) return Stop::None;
  const auto text = n->as_str();
  if (!text) return Stop::None;
  if (*text == own_end) return Stop::Own;
  if (text->starts_with("begin") || text->starts_with("end") || *text == "usecmap")
    return Stop::Other;
  return Stop::None;
}

// Codes lo to hi mapped to the code points from `first` on. Surrogates and
// values past U+10FFFF are no characters: their codes are left unmapped. A
// range's text is its first unit increased by the code's offset, so a run
// past U+FFFF is cut where the low surrogate would pass DFFF.
void push_code_points(std::vector<BfRange>& out, std::uint32_t lo, std::uint32_t hi,
                      std::uint32_t first, std::size_t& pieces_left) {
  std::uint64_t code = lo, value = first;
  bool first_piece = true;
  while (code <= hi && value <= 0x10FFFF) {
    if (value >= 0xD800 && value <= 0xDFFF) {
      const std::uint64_t skip = 0xE000 - value;
      code += skip;
      value += skip;
      continue;
    }
    const std::uint64_t last = value < 0xD800 ? 0xD7FF : value <= 0xFFFF ? 0xFFFF : value | 0x3FF;
    const std::uint64_t n = std::min<std::uint64_t>(hi - code, last - value);
    if (!first_piece) {
      if (pieces_left == 0) return;
      --pieces_left;
    }
    first_piece = false;
    Utf16Units dst;
    if (value <= 0xFFFF) {
      dst = Utf16Units{static_cast<std::uint16_t>(value)};
    } else {
      const std::uint64_t v = value - 0x10000;
      dst = Utf16Units{static_cast<std::uint16_t>(0xD800 + (v >> 10)),
                       static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF))};
    }
    out.push_back(
        {std::move(dst), static_cast<std::uint32_t>(code), static_cast<std::uint32_t>(code + n)});
    code += n + 1;
    value += n + 1;
  }
}

void add_bfrange(const Code& lo, const Code& hi, const PsObject& destination, CMap& map,
                 std::vector<std::uint8_t>& scratch) {
  const auto* array = std::get_if<postscript::Array>(&destination);
  if (!array) {
    if (auto dst = as_destination(destination, scratch))
      map.bf_ranges.push_back({std::move(*dst), lo.value, hi.value});
    return;
  }
  // One element per code, from lo on; the loop ends at the array's last
  // element at the latest. An element that cannot be used skips its code.
  Scanner elements(array->raw);
  for (std::uint64_t c = lo.value; c <= hi.value; ++c) {
    auto element = elements.parse_object();
    if (!element) return;
    if (auto dst = as_destination(*element, scratch)) {
      const auto code = static_cast<std::uint32_t>(c);
      map.bf_ranges.push_back({std::move(*dst), code, code});
    }
  }
}

void add_entry(ToUnicodeBlock block, const std::array<PsObject, 3>& entry, CMap& map,
               ToUnicodeState& state) {
  auto& scratch = state.scratch;
  const auto first = as_code(entry[0], scratch);
  if (!first) return;
  switch (block) {
    case ToUnicodeBlock::Codespace:
      if (auto high = as_code(entry[1], scratch); high && high->length == first->length)
        map.codespace_ranges.push_back({first->value, high->value, first->length});
      return;
    case ToUnicodeBlock::BfChar:
      if (auto dst = as_destination(entry[1], scratch))
        map.bf_ranges.push_back({std::move(*dst), first->value, first->value});
      return;
    case ToUnicodeBlock::BfRange:
      if (auto last = as_code(entry[1], scratch))
        add_bfrange(*first, *last, entry[2], map, scratch);
      return;
    case ToUnicodeBlock::CidChar:
      if (auto v = as_code_point(entry[1]))
        push_code_points(map.bf_ranges, first->value, first->value, *v, state.pieces_left);
      return;
    case ToUnicodeBlock::CidRange: {
      const auto last = as_code(entry[1], scratch);
      const auto v = as_code_point(entry[2]);
      if (last && v)
        push_code_points(map.bf_ranges, first->value, last->value, *v, state.pieces_left);
      return;
    }
  }
}

// The part of `r` from code `from` on: its text moved on by the codes cut
// off. A last unit that would pass FFFF gives no text for any code of it,
// as the lookup reads the whole range.
BfRange tail_of(const BfRange& r, std::uint32_t from) {
  BfRange t{{}, from, r.end};
  const std::uint32_t shift = from - r.start;
  if (r.dst.empty() || std::uint64_t{r.dst.back()} + shift > 0xFFFF) return t;
  std::vector<std::uint16_t> units(r.dst.begin(), r.dst.end());
  units.back() = static_cast<std::uint16_t>(units.back() + shift);
  t.dst = Utf16Units(units);
  return t;
}

}  // namespace

void overlay_in_reading_order(std::vector<BfRange>& ranges) {
  std::map<std::uint32_t, BfRange> held;  // disjoint, by start
  for (BfRange& r : ranges) {
    if (r.start > r.end) continue;
    // A range holding r.start from before keeps its codes below it.
    auto it = held.upper_bound(r.start);
    if (it != held.begin()) {
      auto before = std::prev(it);
      if (before->second.end >= r.start) {
        if (before->second.end > r.end) held.emplace(r.end + 1, tail_of(before->second, r.end + 1));
        if (before->first == r.start) {
          held.erase(before);
        } else {
          before->second.end = r.start - 1;
        }
      }
    }
    // Ranges starting inside r go, but for their codes past r.end.
    it = held.lower_bound(r.start);
    while (it != held.end() && it->first <= r.end) {
      if (it->second.end > r.end) {
        BfRange t = tail_of(it->second, r.end + 1);
        it = held.erase(it);
        held.emplace(t.start, std::move(t));
        break;
      }
      it = held.erase(it);
    }
    const std::uint32_t start = r.start;
    held.insert_or_assign(start, std::move(r));
  }
  ranges.clear();
  ranges.reserve(held.size());
  for (auto& [start, r] : held) ranges.push_back(std::move(r));
}

TokenFeed::TokenFeed(std::span<const std::uint8_t> data, bool skip_faults)
    : data_(data),
      scanner_(data),
      skip_faults_(skip_faults),
      rescan_budget_(4 * data.size() + 4096) {}

std::optional<PsObject> TokenFeed::next() {
  while (!scanner_.at_end()) {
    const std::size_t at = scanner_.offset();
    auto object = scanner_.parse_object();
    if (object) return std::move(*object);
    if (!skip_faults_) {
      failed_ = true;
      return std::nullopt;
    }
    const std::size_t read = scanner_.offset() > at ? scanner_.offset() - at : 0;
    if (read > rescan_budget_) return std::nullopt;
    rescan_budget_ -= read;
    data_ = data_.subspan(at + 1);
    scanner_ = Scanner(data_);
  }
  return std::nullopt;
}

std::optional<ToUnicodeBlock> to_unicode_block(std::string_view begin_keyword) {
  if (begin_keyword == "begincodespacerange") return ToUnicodeBlock::Codespace;
  if (begin_keyword == "beginbfchar") return ToUnicodeBlock::BfChar;
  if (begin_keyword == "beginbfrange") return ToUnicodeBlock::BfRange;
  if (begin_keyword == "begincidchar") return ToUnicodeBlock::CidChar;
  if (begin_keyword == "begincidrange") return ToUnicodeBlock::CidRange;
  return std::nullopt;
}

std::optional<PsObject> read_to_unicode_block(TokenFeed& in, ToUnicodeBlock block, CMap& map,
                                              ToUnicodeState& state) {
  const std::string_view own_end = end_keyword(block);
  const std::size_t arity =
      block == ToUnicodeBlock::BfRange || block == ToUnicodeBlock::CidRange ? 3 : 2;
  std::array<PsObject, 3> entry;
  std::size_t have = 0;
  while (auto object = in.next()) {
    switch (stop_of(*object, own_end)) {
      case Stop::Own:
        return std::nullopt;
      case Stop::Other:
        return object;
      case Stop::None:
        break;
    }
    // An entry starts with a code string: anything else there is passed
    // over alone. Its other objects are taken whatever they are.
    if (have == 0 && !std::holds_alternative<ps_string::String>(*object)) continue;
    entry[have++] = std::move(*object);
    if (have < arity) continue;
    have = 0;
    add_entry(block, entry, map, state);
  }
  return std::nullopt;
}

}  // namespace pdf_font::cmap::parse
