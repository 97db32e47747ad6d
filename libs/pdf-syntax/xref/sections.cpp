// Reading the chain of cross-reference sections named by "startxref".
#include "pdf-syntax/xref/sections.hpp"

#include <cstring>

#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

namespace {

constexpr size_t kEntryLen = 20;

// "first count" header line of a classic subsection.
struct SubsectionHeader {
  uint32_t first = 0;
  uint32_t count = 0;

  static std::optional<SubsectionHeader> read(Reader& r, const ReaderContext& ctx) {
    r.skip_white_spaces();
    auto first = read_value<uint32_t>(r, ctx);
    if (!first) return std::nullopt;
    r.skip_white_spaces();
    auto count = read_value<uint32_t>(r, ctx);
    if (!count) return std::nullopt;
    r.skip_white_spaces();
    return SubsectionHeader{*first, *count};
  }
};

std::optional<uint64_t> fixed_digits(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return std::nullopt;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

std::optional<Bytes> populate_classic(Bytes file, size_t start, XRefMap& map, size_t depth,
                                      bool& too_large) {
  const ReaderContext ctx = ReaderContext::detached(false);
  // First pass: step over the subsections to find the trailer.
  Reader p(file, start);
  p.skip_white_spaces();
  if (!p.forward_tag("xref")) return std::nullopt;
  p.skip_white_spaces();
  for (;;) {
    size_t save = p.offset;
    auto h = SubsectionHeader::read(p, ctx);
    if (!h) {
      p.offset = save;
      break;
    }
    uint64_t skip = uint64_t(h->count) * kEntryLen;
    if (skip > p.remaining()) {
      p.offset = file.size();
      break;
    }
    p.offset += skip;
  }
  p.skip_white_spaces();
  if (!p.forward_tag("trailer")) return std::nullopt;
  p.skip_white_spaces();
  auto trailer = Dict::read_inner(p, ctx, "<<", ">>");
  if (!trailer) return std::nullopt;

  // Older sections first, so that this section's entries win.
  auto follow = [&](std::string_view key) -> bool {
    if (!trailer->contains_key(key)) return true;
    auto at = trailer->get<int32_t>(key);
    if (!at) return true;  // indirect or not a number: absent
    size_t pos = *at < 0 ? file.size() + 1 : static_cast<size_t>(*at);
    return populate_xref_depth(file, pos, map, depth + 1, too_large).has_value();
  };
  if (!follow("Prev") || !follow("XRefStm")) return std::nullopt;

  // Second pass: the entries. A table beside a stream section marks free
  // the numbers that stream holds, for readers that know only tables.
  const bool hybrid = trailer->contains_key("XRefStm");
  Reader r(file, start);
  r.skip_white_spaces();
  r.forward_tag("xref");
  r.skip_white_spaces();
  for (;;) {
    auto h = SubsectionHeader::read(r, ctx);
    if (!h) break;
    r.skip_white_spaces();
    map.reserve(map.size() + std::min<size_t>(h->count, r.remaining() / kEntryLen));
    for (uint32_t k = 0; k < h->count; ++k) {
      if (r.remaining() < kEntryLen) return std::nullopt;
      const uint8_t* line = file.data() + r.offset;
      r.advance(kEntryLen);
      auto offset = fixed_digits(line, 10);
      auto gen = fixed_digits(line + 11, 5);
      if (!offset || !gen || *offset > 0xFFFFFFFFull) return std::nullopt;
      uint64_t number = uint64_t(h->first) + k;
      if (number > uint64_t(INT32_MAX)) continue;  // no such object number
      if (line[17] == 'f') {
        if (!hybrid) map.mark_free(static_cast<int32_t>(number));
        continue;
      }
      // A type that is neither "n" nor "f" says nothing of where the object
      // is: its entry fails, so a lookup finds it by the scan, as other
      // readers rebuild such a table, and as the editable load reads it.
      const MapEntry e = line[17] == 'n' ? MapEntry::in_use(*offset) : MapEntry::failing();
      if (!xref_map_insert(
              map, ObjectIdentifier{static_cast<int32_t>(number), static_cast<int32_t>(*gen)}, e,
              too_large))
        return std::nullopt;
    }
  }
  return trailer->data();
}

// Offset of the last "startxref" keyword.
std::optional<size_t> find_last_startxref(Bytes file) {
  static constexpr std::string_view kw = "startxref";
  if (file.size() < kw.size()) return std::nullopt;
  for (size_t i = file.size() - kw.size() + 1; i-- > 0;) {
    if (file[i] == 's' && std::memcmp(file.data() + i, kw.data(), kw.size()) == 0) return i;
  }
  return std::nullopt;
}

// An object header ("12 0 obj") after `from`: a file whose last update was
// cut before its own "startxref" still has the older one, which names none
// of the newer objects.
bool header_after(Bytes file, size_t from) {
  for (size_t i = from; i + 3 <= file.size(); ++i) {
    if (file[i] != 'o' || std::memcmp(file.data() + i, "obj", 3) != 0) continue;
    size_t j = i;
    while (j > from && (file[j - 1] == ' ' || file[j - 1] == '\r' || file[j - 1] == '\n')) --j;
    if (j > from && file[j - 1] >= '0' && file[j - 1] <= '9' && j < i) return true;
  }
  return false;
}

}  // namespace

bool xref_map_insert(XRefMap& map, ObjectIdentifier id, MapEntry e, bool& too_large) {
  if (map.insert_or_assign(id, e) && map.size() > kMaxXRefEntries) {
    too_large = true;
    return false;
  }
  return true;
}

std::optional<Bytes> populate_xref_depth(Bytes file, size_t pos, XRefMap& map, size_t depth,
                                         bool& too_large) {
  if (depth > kMaxXRefChainDepth) {
    TW_WARN("pdf_syntax::xref", "Xref chain depth exceeds {}, stopping traversal",
            kMaxXRefChainDepth);
    return std::nullopt;
  }
  Reader r(file, std::min(pos, file.size()));
  r.skip_white_spaces_and_comments();
  const size_t start = r.offset;
  Reader h = r;
  if (h.read_without_context<ObjectIdentifier>())
    return populate_xref_stream(file, start, map, depth, too_large);
  return populate_classic(file, start, map, depth, too_large);
}

bool last_update_cut(Bytes file) {
  const auto kw = find_last_startxref(file);
  return kw && header_after(file, *kw);
}

std::expected<std::shared_ptr<XRef>, XRefError> root_xref(PdfData data, Bytes password,
                                                          ReadLimits limits) {
  Bytes file = data.as_ref();
  auto kw = find_last_startxref(file);
  if (!kw || header_after(file, *kw)) return std::unexpected(XRefError::broken());
  Reader r(file, *kw + 9);
  r.skip_white_spaces_and_comments();
  auto pos = read_value<int32_t>(r, ReaderContext::detached(false));
  if (!pos || *pos < 0) return std::unexpected(XRefError::broken());
  XRefMap map;
  bool too_large = false;
  auto trailer = populate_xref_depth(file, static_cast<size_t>(*pos), map, 0, too_large);
  if (too_large) return std::unexpected(XRefError::too_large(map.size()));
  if (!trailer) return std::unexpected(XRefError::broken());
  return XRef::create(std::move(data), std::move(map), TrailerSource::from_dictionary(*trailer),
                      false, password, limits);
}

}  // namespace pdf_syntax
