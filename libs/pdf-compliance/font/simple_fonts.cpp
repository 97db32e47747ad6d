/*
 * Reads the flag, encoding and width entries of simple fonts into plain values and reports no
 * issues itself. Missing or wrongly typed entries come back as none, false or an empty set, and
 * the caller decides what that means. read_simple_widths does not compare the array with the code
 * range; width_range does that on its result.
 */
#include "pdf-compliance/font/simple_fonts.hpp"

#include <algorithm>

#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;

bool is_symbolic(const Dict& font) {
  auto descriptor = font.get<Dict>("FontDescriptor");
  auto flags = descriptor ? descriptor->get<int32_t>("Flags") : std::nullopt;
  return flags && (*flags & 4) != 0;
}

bool is_symbolic(RunContext& run, const Dict& font) {
  auto descriptor = run_get<Dict>(run, font, "FontDescriptor");
  auto flags = descriptor ? descriptor->get<int32_t>("Flags") : std::nullopt;
  return flags && (*flags & 4) != 0;
}

std::optional<Name> base_encoding_name(const Dict& font, const pdf_syntax::XRef& xref) {
  if (auto name = font.get<Name>("Encoding")) return name;
  if (auto dict = get_resolved<Dict>(font, "Encoding", xref))
    return dict->get<Name>("BaseEncoding");
  return std::nullopt;
}

// Writes into `names` without clearing it, so entries that /Differences does not name keep what
// the caller put there.
bool read_byte_differences(const Dict& font, const pdf_syntax::XRef& xref, CodeNames& names) {
  auto encoding = get_resolved<Dict>(font, "Encoding", xref);
  auto differences = encoding ? encoding->get<Array>("Differences") : std::nullopt;
  if (!differences) return false;
  uint8_t code = 0;
  auto it = differences->flex_iter();
  while (auto element = it.next<Object>()) {
    if (const auto* n = element->as_number()) {
      // For [65 /A /B 300 /C], A goes to 65, B to 66 and C to 44, the low 8 bits of 300.
      code = static_cast<uint8_t>(n->as_i64());
    } else if (const auto* name = element->as_name()) {
      if (text::is_utf8(name->as_bytes())) names[code] = std::string(name->bytes_text());
      if (code < 255) ++code;
    }
  }
  return true;
}

std::optional<SimpleWidths> read_simple_widths(const Dict& font, const Dict& descriptor) {
  auto first = font.get<int32_t>("FirstChar");
  auto last = font.get<int32_t>("LastChar");
  auto widths = font.get<Array>("Widths");
  if (!first || !last || !widths) return std::nullopt;
  return SimpleWidths{*first, *last, widths->collect<int32_t>(),
                      descriptor.get<int32_t>("MissingWidth")};
}

std::optional<CodeRange> width_range(const SimpleWidths& w) {
  // A negative code becomes a huge one: -1..5 starts at 2^64 - 1 and is refused below, while
  // -2..-1 is a range of two codes.
  const auto first = static_cast<uint64_t>(static_cast<int64_t>(w.first_char));
  const auto last = static_cast<uint64_t>(static_cast<int64_t>(w.last_char));
  if (last < first) return std::nullopt;
  // last - first + 1 may be 2^64: compare without adding.
  const uint64_t span = last - first;
  // Codes 32..34 give span 2 and need at least 3 widths. Passing this test also means span + 1
  // cannot overflow.
  if (span >= w.widths.size()) return std::nullopt;
  return CodeRange{first, span + 1};
}

std::unordered_set<std::string_view> charset_names(std::span<const uint8_t> charset) {
  std::unordered_set<std::string_view> names;
  std::string_view text = text::view(charset);
  if (!text::is_utf8(text)) return names;
  // At the last piece find gives npos, which min turns into the text's end; `from` then becomes
  // size + 1 and ends the loop. "/A/B" yields an empty piece, A and B.
  for (size_t from = 0; from <= text.size();) {
    size_t slash = std::min(text.find('/', from), text.size());
    if (slash > from) names.insert(text.substr(from, slash - from));
    from = slash + 1;
  }
  return names;
}

}  // namespace pdf_compliance::check
