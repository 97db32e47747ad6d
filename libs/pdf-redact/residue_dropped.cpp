// Operands no operator follows at the end of content (a truncated download
// looks like this): every reader draws the content without them, so no page
// search sees them, yet their bytes stay in the file for anyone who looks.
#include <algorithm>

#include "mardo/content.hpp"
#include "mardo/parser/parser.hpp"
#include "pdf-manip/content_editor.hpp"
#include "pdf-redact/residue.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::search_redact {

namespace {

using tarnwick_mardo::Array;
using tarnwick_mardo::Name;
namespace parser = tarnwick_mardo::parser;

// Nesting of operand arrays and dictionaries followed.
constexpr int kMaxDepth = 64;

// False only where the bytes surely end in an operator: their last token is
// a run of regular characters that no operand starts with, and no comment
// may hide it (no '%' on the last line). Saves parsing all the rest.
bool may_end_in_operands(std::span<const std::uint8_t> bytes) {
  std::size_t end = bytes.size();
  while (end > 0 && parser::is_white(bytes[end - 1])) --end;
  if (end == 0) return false;
  const auto line_at =
      std::find_if(bytes.rbegin() + static_cast<std::ptrdiff_t>(bytes.size() - end), bytes.rend(),
                   [](std::uint8_t b) { return b == '\n' || b == '\r'; });
  if (std::find(bytes.rbegin() + static_cast<std::ptrdiff_t>(bytes.size() - end), line_at, '%') !=
      line_at)
    return true;
  std::size_t start = end;
  while (start > 0 && parser::is_regular(bytes[start - 1])) --start;
  if (start == end || (start > 0 && bytes[start - 1] == '/')) return true;
  const std::string_view word(reinterpret_cast<const char*>(bytes.data()) + start, end - start);
  const char first = word.front();
  return (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.' ||
         word.starts_with("null") || word.starts_with("true") || word.starts_with("false");
}

std::size_t operand_matches(const Object& o, const ResidueFinder& finder, int depth) {
  if (depth > kMaxDepth) return 0;
  if (const auto* s = o.str()) {
    // Escapes and hex strings read, in the term's encodings or as text.
    if (const std::size_t n = finder.in_string(s->bytes)) return n;
    return finder.in_bytes(s->bytes) ? 1 : 0;
  }
  if (const Name* n = o.name()) return finder.in_text(support::utf8_lossy(n->bytes));
  std::size_t n = 0;
  if (const Array* a = o.array()) {
    for (const Object& e : *a) n += operand_matches(e, finder, depth + 1);
  } else if (const Dictionary* d = o.dict()) {
    for (const auto& [k, v] : *d) n += operand_matches(v, finder, depth + 1);
  }
  return n;
}

// Where the operands at the end of `bytes` start, read past the inline
// images the content decoder cannot read; none when the content does not parse.
std::optional<tarnwick_mardo::DroppedOperands> read_dropped(std::span<const std::uint8_t> bytes) {
  if (auto d = tarnwick_mardo::dropped_operands(bytes)) return std::move(*d);
  std::size_t from = 0;
  for (const Bytes& image : pdf_manip::content_editor::strip_inline_images(bytes).removed) {
    const auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                std::boyer_moore_horspool_searcher(image.begin(), image.end()));
    if (it == bytes.end()) return std::nullopt;
    from = static_cast<std::size_t>(it - bytes.begin()) + image.size();
  }
  if (from == 0) return std::nullopt;
  auto d = tarnwick_mardo::dropped_operands(bytes.subspan(from));
  if (!d) return std::nullopt;
  d->offset += from;
  return std::move(*d);
}

}  // namespace

std::optional<DroppedText> dropped_text(std::span<const std::uint8_t> bytes,
                                        const ResidueFinder& finder) {
  if (!may_end_in_operands(bytes)) return std::nullopt;
  auto dropped = read_dropped(bytes);
  if (!dropped || dropped->offset >= bytes.size()) return std::nullopt;
  DroppedText out{dropped->offset, 0};
  for (const Object& o : dropped->operands) out.matches += operand_matches(o, finder, 0);
  // The bytes as they stand decide too (an operand the finder reads otherwise).
  const auto tail = bytes.subspan(dropped->offset);
  if (out.matches == 0 &&
      finder.in_bytes({reinterpret_cast<const char*>(tail.data()), tail.size()}))
    out.matches = 1;
  return out;
}

std::vector<std::vector<ObjectId>> joined_contents(const Document& doc) {
  std::set<std::vector<ObjectId>> out;
  for (const auto& [number, page] : doc.get_pages()) {
    std::vector<ObjectId> streams = doc.get_page_contents(page);
    if (streams.size() > 1) out.insert(std::move(streams));
  }
  return {out.begin(), out.end()};
}

std::optional<JoinedDropped> joined_dropped(const Document& doc,
                                            const std::vector<ObjectId>& streams,
                                            const ResidueFinder& finder) {
  // Only where the last stream may end in operands can any of them.
  std::vector<std::pair<ObjectId, Bytes>> data;
  for (const ObjectId id : streams) {
    auto o = doc.get_object(id);
    const tarnwick_mardo::Stream* s = o ? (*o)->stream() : nullptr;
    if (s) data.emplace_back(id, s->decoded_or_stored());
  }
  if (data.empty() || !may_end_in_operands(data.back().second)) return std::nullopt;
  // Joined as the page's readings join them, a line feed between two.
  Bytes joined;
  std::vector<std::size_t> starts;
  for (const auto& [id, bytes] : data) {
    if (!starts.empty()) joined.push_back('\n');
    starts.push_back(joined.size());
    joined.insert(joined.end(), bytes.begin(), bytes.end());
  }
  const auto dropped = dropped_text(joined, finder);
  if (!dropped) return std::nullopt;
  JoinedDropped out{dropped->matches, {}};
  for (std::size_t k = 0; k < data.size(); ++k) {
    const std::size_t end = starts[k] + data[k].second.size();
    if (end <= dropped->offset || data[k].second.empty()) continue;
    out.cuts.emplace_back(data[k].first,
                          dropped->offset > starts[k] ? dropped->offset - starts[k] : 0);
  }
  return out;
}

}  // namespace pdf_redact::search_redact
