/*
 * Reads a CMap from bytes, either binary or PostScript-like text, told apart by a leading magic
 * word. For text, one loop takes objects in turn: literal names set metadata or name a possible
 * base, and operators start blocks whose readers append entries to the map's tables until the end
 * keyword. A base is fetched through the resolver and read by the same entry point one level
 * deeper. The tables are put in lookup order once all input is read. Block readers share one
 * scratch buffer and report malformed input by returning false.
 */
#include "pdf-font/cmap/parse.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "pdf-font/cmap/bcmap/parse.hpp"
#include "pdf-font/cmap/to_unicode_blocks.hpp"

namespace pdf_font::cmap::parse {

namespace {

using postscript::Number;
using postscript::PsObject;
using postscript::Scanner;
namespace ps_name = postscript::name;
namespace ps_string = postscript::string;

std::optional<Code> next_code(Scanner& s, std::vector<std::uint8_t>& scratch) {
  auto str = s.parse_string();
  if (!str) return std::nullopt;
  return decode_code(*str, scratch);
}

// The first object of a block entry: true with `code` set for a code string,
// true with `ended` set for the block's end keyword, false for anything else.
bool entry_start(Scanner& s, std::vector<std::uint8_t>& scratch, std::string_view end_keyword,
                 Code& code, bool& ended) {
  auto obj = s.parse_object();
  if (!obj) return false;
  if (name_matches(*obj, end_keyword)) {
    // `code` is not set on this path, so callers must test `ended` before using it.
    ended = true;
    return true;
  }
  auto* str = std::get_if<ps_string::String>(&*obj);
  if (!str) return false;
  auto c = decode_code(*str, scratch);
  if (!c) return false;
  code = *c;
  return true;
}

std::optional<std::uint32_t> next_cid(Scanner& s) {
  auto n = s.parse_number();
  if (!n) return std::nullopt;
  // Real numbers are cut towards zero, so 12.9 reads as 12. A negative result fails the block.
  std::int32_t v = number_to_i32(*n);
  if (v < 0) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::optional<std::vector<std::uint16_t>> decode_destination(const ps_string::String& s,
                                                             std::vector<std::uint8_t>& scratch) {
  // Overwrites the shared scratch buffer. Codes read earlier are unaffected, because Code holds a
  // number and not a view of the buffer.
  if (!s.decode_into(scratch)) return std::nullopt;
  return decode_be(scratch);
}

bool parse_codespace_block(Scanner& s, std::vector<CodespaceRange>& out,
                           std::vector<std::uint8_t>& scratch) {
  while (true) {
    Code low;
    bool ended = false;
    if (!entry_start(s, scratch, "endcodespacerange", low, ended)) return false;
    if (ended) return true;
    auto high = next_code(s, scratch);
    // An entry stores one byte count for both bounds, so <00> with <FFFF> fails the block.
    if (!high || high->length != low.length) return false;
    out.push_back({low.value, high->value, low.length});
  }
}

bool parse_bfchar_block(Scanner& s, std::vector<BfRange>& out, std::vector<std::uint8_t>& scratch) {
  while (true) {
    Code code;
    bool ended = false;
    if (!entry_start(s, scratch, "endbfchar", code, ended)) return false;
    if (ended) return true;
    auto str = s.parse_string();
    if (!str) return false;
    auto dst = decode_destination(*str, scratch);
    if (!dst) return false;
    // A single code is a range of one. The byte length is not kept for bf entries, so <41> and
    // <0041> both become code 0x41.
    out.push_back({std::move(*dst), code.value, code.value});
  }
}

bool parse_bfrange_block(Scanner& s, std::vector<BfRange>& out,
                         std::vector<std::uint8_t>& scratch) {
  while (true) {
    Code start;
    bool ended = false;
    if (!entry_start(s, scratch, "endbfrange", start, ended)) return false;
    if (ended) return true;
    auto end = next_code(s, scratch);
    if (!end) return false;
    auto obj = s.parse_object();
    if (!obj) return false;
    if (auto* str = std::get_if<ps_string::String>(&*obj)) {
      auto dst = decode_destination(*str, scratch);
      if (!dst) return false;
      // One destination serves the whole range; the lookup adds the offset to its last unit, so
      // nothing is expanded here.
      out.push_back({std::move(*dst), start.value, end->value});
    } else if (auto* arr = std::get_if<postscript::Array>(&*obj)) {
      // A reversed range with an array is skipped without failing the block. The array has already
      // been read as one object, so reading goes on at the next entry.
      if (start.value > end->value) continue;
      // One entry per code; the loop ends at the array's last element at the latest.
      Scanner elements(arr->raw);
      // The counter has 64 bits because with an end of 0xFFFFFFFF a 32-bit one would wrap and
      // never pass it. For codes 5 to 6, [<0041> <0042>] gives 5 to 0041 and 6 to 0042. Too few
      // elements fail the block; surplus ones are ignored.
      for (std::uint64_t c = start.value; c <= end->value; ++c) {
        auto el = elements.parse_string();
        auto dst = el ? decode_destination(*el, scratch) : std::nullopt;
        if (!dst) return false;
        auto code = static_cast<std::uint32_t>(c);
        out.push_back({std::move(*dst), code, code});
      }
    } else {
      return false;
    }
  }
}

// Reads the base CMap named by the pending name; none fails the whole read.
std::optional<CMap> read_base(const std::optional<std::vector<std::uint8_t>>& pending,
                              const CMapResolver& resolver, std::uint32_t depth) {
  if (!pending) return std::nullopt;
  auto bytes = resolver(CMapName::from_bytes(*pending));
  if (!bytes) return std::nullopt;
  // The extra level lets parse_inner cut off a chain that is too long or a CMap that names itself.
  // A base is read by the strict rules even when the map that asks for it is a ToUnicode map.
  return parse_inner(as_span(*bytes), resolver, depth + 1);
}

// `to_unicode`: a ToUnicode map (see parse_to_unicode).
std::optional<CMap> parse_text(std::span<const std::uint8_t> data, Context& ctx,
                               std::uint32_t depth, bool to_unicode = false) {
  TokenFeed in(data, to_unicode);
  Scanner& s = in.scanner();
  CMap m;
  std::optional<std::vector<std::uint8_t>> registry, ordering, pending_base;
  std::optional<std::int32_t> supplement;
  ToUnicodeState blocks;
  // An operator a ToUnicode block ran into, acted on next.
  std::optional<PsObject> pending;

  while (true) {
    // The exchange empties `pending`, so an operator handed back by a block is acted on once and
    // the feed is read again afterwards.
    auto obj = pending ? std::exchange(pending, std::nullopt) : in.next();
    if (!obj) {
      // No object means either a failed read, which drops the map, or the end of the data, which
      // finishes it normally.
      if (in.failed()) return std::nullopt;
      break;
    }
    auto* name = std::get_if<ps_name::Name>(&*obj);
    if (!name) continue;  // numbers, strings and arrays are ignored
    auto text = name->as_str();
    // A literal name is treated as a key, and the known keys take their value straight from the
    // scanner. A value that cannot be used clears what an earlier definition had set.
    if (name->literal) {
      if (text == "WMode") {
        m.metadata.writing_mode = parse_writing_mode(s);
      } else if (text == "Registry") {
        registry = parse_string_or_name(s);
      } else if (text == "Ordering") {
        ordering = parse_string_or_name(s);
      } else if (text == "CMapName") {
        auto n = s.parse_name();
        m.metadata.name = n ? n->decode() : std::nullopt;
      } else if (text == "Supplement") {
        auto n = s.parse_number();
        supplement = n ? std::optional<std::int32_t>(number_to_i32(*n)) : std::nullopt;
      } else {
        // Any other literal name may turn out to be the operand of `usecmap`, so the latest one is
        // kept: in "/A /B usecmap" the base is B.
        pending_base = name->decode();
      }
      continue;
    }
    if (!text) continue;
    if (to_unicode) {
      if (auto block = to_unicode_block(*text)) {
        // The block reader may stop at an operator that is not part of its block. That object
        // comes back here and the next round handles it instead of losing it.
        pending = read_to_unicode_block(in, *block, m, blocks);
        continue;
      }
    }
    // Operators not listed below, such as `def` or `begincmap`, leave this true and are passed
    // over.
    bool ok = true;
    if (*text == "usecmap") {
      auto base = read_base(pending_base, ctx.resolver, depth);
      if (base)
        m.base = std::make_unique<CMap>(std::move(*base));
      else
        ok = false;
    } else if (*text == "begincodespacerange") {
      ok = parse_codespace_block(s, m.codespace_ranges, ctx.scratch);
    } else if (*text == "begincidchar") {
      ok = parse_char(s, m.cid_ranges, ctx.scratch, "endcidchar");
    } else if (*text == "begincidrange") {
      ok = parse_range(s, m.cid_ranges, ctx.scratch, "endcidrange");
    } else if (*text == "beginnotdefchar") {
      ok = parse_char(s, m.notdef_ranges, ctx.scratch, "endnotdefchar");
    } else if (*text == "beginnotdefrange") {
      ok = parse_range(s, m.notdef_ranges, ctx.scratch, "endnotdefrange");
    } else if (*text == "beginbfchar") {
      ok = parse_bfchar_block(s, m.bf_ranges, ctx.scratch);
    } else if (*text == "beginbfrange") {
      ok = parse_bfrange_block(s, m.bf_ranges, ctx.scratch);
    }
    // A ToUnicode map goes on past a base map it cannot have and a broken
    // notdef block: neither gives text.
    if (!ok && !to_unicode) return std::nullopt;
  }

  // Blocks may come in any order, but the lookups search by `start`. For ordinary maps the bf sort
  // is stable for the same reason as the CID sort: among equal starts, the last one read must stay
  // last.
  m.cid_ranges.sort();
  m.notdef_ranges.sort();
  if (to_unicode)
    overlay_in_reading_order(m.bf_ranges);
  else
    std::stable_sort(m.bf_ranges.begin(), m.bf_ranges.end(),
                     [](const BfRange& a, const BfRange& b) { return a.start < b.start; });
  // The three parts can appear in any order, so they are joined at the end. If one is absent or
  // unreadable, the map has no character collection.
  if (registry && ordering && supplement)
    m.metadata.character_collection =
        CharacterCollection{CidFamily::from_registry_ordering(*registry, *ordering), *supplement};
  return m;
}

}  // namespace

std::int32_t number_to_i32(const Number& n) {
  if (n.is_integer()) return n.integer;
  float f = n.real;
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(f)) return 0;
  // The bounds differ because 2147483648 does not fit in 32 signed bits while -2147483648 does.
  // Values outside are clamped, as casting them would be undefined: 3e9 gives 2147483647, and -1.7
  // is cut to -1.
  if (f >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (f < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(f);
}

bool name_matches(const PsObject& object, std::string_view keyword) {
  auto* name = std::get_if<ps_name::Name>(&object);
  // A literal such as /endbfchar does not match; an end keyword has to be a bare name.
  if (!name || name->literal) return false;
  auto text = name->as_str();
  return text && *text == keyword;
}

std::optional<WritingMode> parse_writing_mode(Scanner& s) {
  auto obj = s.parse_object();
  if (!obj) return std::nullopt;
  auto* n = std::get_if<Number>(&*obj);
  if (!n) return std::nullopt;
  // Reals are accepted after truncation, so 1.0 means vertical. Other numbers, such as 2, leave
  // the mode absent.
  switch (number_to_i32(*n)) {
    case 0:
      return WritingMode::Horizontal;
    case 1:
      return WritingMode::Vertical;
    default:
      return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> parse_string_or_name(Scanner& s) {
  auto obj = s.parse_object();
  if (!obj) return std::nullopt;
  // Accepts /Japan1 and (Japan1) alike; both give the bytes without their delimiters.
  if (auto* name = std::get_if<ps_name::Name>(&*obj)) return name->decode();
  if (auto* str = std::get_if<ps_string::String>(&*obj)) return str->decode();
  return std::nullopt;
}

std::optional<std::vector<std::uint16_t>> decode_be(std::span<const std::uint8_t> bytes) {
  // An empty destination is refused, so entries built from this result have at least one unit.
  if (bytes.empty()) return std::nullopt;
  std::vector<std::uint16_t> units;
  units.reserve(bytes.size() / 2 + 1);
  std::size_t i = 0;
  // With an odd count the first byte forms a unit alone: 01 02 03 gives 0001 0203. The bytes left
  // are then even in number, which keeps bytes[i + 1] in range below.
  if (bytes.size() % 2 == 1) units.push_back(bytes[i++]);
  for (; i < bytes.size(); i += 2) units.push_back(std::uint16_t(bytes[i] << 8 | bytes[i + 1]));
  return units;
}

bool parse_char(Scanner& s, PartitionedRanges& table, std::vector<std::uint8_t>& scratch,
                std::string_view end_keyword) {
  while (true) {
    Code code;
    bool ended = false;
    if (!entry_start(s, scratch, end_keyword, code, ended)) return false;
    if (ended) return true;
    auto cid = next_cid(s);
    if (!cid) return false;
    // Filed under the code's byte length, so <41> and <0041> are separate entries here, unlike in
    // the bf table.
    table.push(code.length, {code.value, code.value, *cid});
  }
}

bool parse_range(Scanner& s, PartitionedRanges& table, std::vector<std::uint8_t>& scratch,
                 std::string_view end_keyword) {
  while (true) {
    Code start;
    bool ended = false;
    if (!entry_start(s, scratch, end_keyword, start, ended)) return false;
    if (ended) return true;
    auto end = next_code(s, scratch);
    if (!end) return false;
    auto cid = next_cid(s);
    if (!cid) return false;
    // The table is chosen by the length of the start code. CID and notdef blocks are stored alike;
    // lookup_cid_code makes the difference by adding the offset within the range for CIDs and not
    // for notdef.
    table.push(start.length, {start.value, end->value, *cid});
  }
}

std::optional<CMap> parse_inner(std::span<const std::uint8_t> data, const CMapResolver& resolver,
                                std::uint32_t depth) {
  // Checked before any reading, this bounds the recursion through `usecmap`, including bases that
  // refer to each other in a circle.
  if (depth > kMaxDepth) return std::nullopt;
  constexpr std::string_view kMagic = "bcmap";
  // The size test must come first, since std::equal reads as many bytes of `data` as the magic
  // word has.
  if (data.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), data.begin()))
    return bcmap::parse(data, resolver, depth);
  // Every text read gets its own scratch buffer, so reading a base cannot disturb the buffer of
  // the map that named it.
  Context ctx{{}, resolver};
  return parse_text(data, ctx, depth);
}

std::optional<CMap> parse_to_unicode(std::span<const std::uint8_t> data,
                                     const CMapResolver& resolver) {
  constexpr std::string_view kMagic = "bcmap";
  if (data.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), data.begin()))
    return bcmap::parse(data, resolver, 0);
  Context ctx{{}, resolver};
  // The flag affects text input alone: a broken block or an unavailable base no longer drops the
  // map. Binary input above takes the same path as any other binary CMap.
  return parse_text(data, ctx, 0, true);
}

std::optional<CMap> parse_inner(std::span<const std::uint8_t> data, std::uint32_t depth) {
  // Looks up bases through the built-in resolver, for callers that bring none of their own.
  return parse_inner(data, embedded_resolver(), depth);
}

std::optional<Code> decode_code(const ps_string::String& s, std::vector<std::uint8_t>& scratch) {
  // Four bytes is the most the 32-bit value can hold without losing leading bytes, and
  // PartitionedRanges has tables for lengths 1 to 4 only.
  if (!s.decode_into(scratch) || scratch.empty() || scratch.size() > 4) return std::nullopt;
  Code c;
  // Big-endian: <8140> becomes 0x81, then 0x8140, with length 2. The length is kept beside the
  // value because leading zero bytes do not show in the number.
  for (std::uint8_t b : scratch) c.value = c.value << 8 | b;
  c.length = static_cast<std::uint8_t>(scratch.size());
  return c;
}

}  // namespace pdf_font::cmap::parse
