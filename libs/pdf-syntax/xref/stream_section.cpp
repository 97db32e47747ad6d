// Cross-reference stream sections: fixed-width big-endian entries in the
// decoded data of an indirect stream with /W, /Size and optional /Index.
#include "pdf-syntax/xref/stream_section.hpp"

#include <array>
#include <tuple>

#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/sections.hpp"

namespace pdf_syntax {

namespace {

constexpr const char* kTarget = "pdf_syntax::xref";

// Enters one entry; false once the map would pass its cap.
bool insert_capped(XRefMap& map, ObjectIdentifier id, MapEntry e, bool& too_large) {
  const bool fresh = map.insert_or_assign(id, e);
  if (fresh && map.size() > kMaxXRefEntries) {
    too_large = true;
    return false;
  }
  return true;
}

// A field of `width` bytes at the reader; none when it runs past the data or
// its width cannot be read.
std::optional<uint32_t> read_field(Reader& r, uint8_t width) {
  if (r.remaining() < width) return std::nullopt;
  auto v = xref_stream_num(r.data.subspan(r.offset, width), width);
  r.advance(width);
  return v;
}

// /W: exactly three integers from 0 to 255 (the fixed-size array reader's rules).
std::optional<std::array<uint8_t, 3>> read_widths(const Dict& dict) {
  auto array = dict.get<Array>("W");
  if (!array) return std::nullopt;
  auto it = array->iter<uint8_t>();
  std::array<uint8_t, 3> w{};
  for (uint8_t& v : w) {
    auto next = it.next();
    if (!next) return std::nullopt;
    v = *next;
  }
  if (it.next()) {
    TW_WARN("pdf_syntax::object::array", "found excess elements in array");
    return std::nullopt;
  }
  return w;
}

}  // namespace

std::optional<uint32_t> xref_stream_num(Bytes bytes, uint8_t width) {
  if (width == 0) return std::nullopt;
  if ((width > 4 && width != 8) || bytes.size() < width) {
    TW_WARN(kTarget, "invalid xref stream number {}", width);
    return std::nullopt;
  }
  uint64_t v = 0;
  for (uint8_t i = 0; i < width; ++i) v = v << 8 | bytes[i];
  if (v > 0xFFFFFFFFu) {
    TW_WARN(kTarget, "xref stream number is too large");
    return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

bool xref_stream_subsection(Reader& r, uint32_t first, uint32_t count, uint8_t w0, uint8_t w1,
                            uint8_t w2, XRefMap& map, bool& too_large, size_t& zero_width) {
  // Entries without bytes cost nothing to read, so their number is bounded here.
  const bool no_bytes = w0 == 0 && w1 == 0 && w2 == 0;
  uint32_t number = first;
  for (uint32_t k = 0; k < count; ++k, ++number) {
    if (no_bytes && ++zero_width > kMaxXRefEntries) {
      too_large = true;
      return false;
    }
    uint8_t type = 1;
    if (w0 != 0) {
      if (r.at_end()) return false;
      type = r.cur();
      r.advance(1);
    }
    // Object numbers past the signed 32-bit range name nothing a reference can reach.
    const bool reachable = number <= uint32_t{INT32_MAX};
    switch (type) {
      case 0:
        if (r.remaining() < size_t{w1} + w2) return false;
        r.advance(size_t{w1} + w2);
        if (reachable) map.mark_free(static_cast<int32_t>(number));
        break;
      case 1: {
        uint32_t offset = 0, gen = 0;
        if (w1 != 0) {
          auto v = read_field(r, w1);
          if (!v) return false;
          offset = *v;
        }
        if (w2 != 0) {
          auto v = read_field(r, w2);
          if (!v) return false;
          gen = *v;
        }
        if (reachable && gen <= uint32_t{INT32_MAX} &&
            !insert_capped(map, {static_cast<int32_t>(number), static_cast<int32_t>(gen)},
                           MapEntry::in_use(offset), too_large))
          return false;
        break;
      }
      case 2: {
        auto stream = read_field(r, w1);
        if (!stream) return false;
        uint32_t index = 0;
        if (w2 != 0) {
          auto v = read_field(r, w2);
          if (!v) return false;
          index = *v;
        }
        if (reachable && !insert_capped(map, {static_cast<int32_t>(number), 0},
                                        MapEntry::compressed(*stream, index), too_large))
          return false;
        break;
      }
      default:
        TW_WARN(kTarget, "xref has unknown field type {}", type);
        return false;
    }
  }
  return true;
}

std::optional<Bytes> populate_xref_stream(Bytes file, size_t pos, XRefMap& map, size_t depth,
                                          bool& too_large) {
  // No table stands behind these reads: an indirect /Length cannot be resolved
  // and the stream reader finds the end of the data by itself.
  const ReaderContext ctx = ReaderContext::detached(false);
  Reader r(file, pos);
  auto obj = IndirectObject<Stream>::read(r, ctx);
  if (!obj) return std::nullopt;
  const Stream& stream = obj->value;
  const Dict& dict = stream.dict();

  // Older sections first, so that this section's entries win.
  if (dict.contains_key("Prev")) {
    if (auto at = dict.get<int32_t>("Prev")) {
      const size_t prev = *at < 0 ? file.size() + 1 : static_cast<size_t>(*at);
      if (!populate_xref_depth(file, prev, map, depth + 1, too_large)) return std::nullopt;
    }
  }

  auto size = dict.get<uint32_t>("Size");
  auto w = read_widths(dict);
  if (!size || !w) return std::nullopt;
  const auto [w0, w1, w2] = *w;
  if (w1 > 8) {
    TW_ERROR(kTarget, "xref offset length is larger than the allowed limit");
    return std::nullopt;
  }
  if (w0 > 1) TW_WARN(kTarget, "first field in xref stream was longer than 1");

  auto decoded = stream.decoded();
  if (!decoded) return std::nullopt;
  Reader entries(*decoded);
  size_t zero_width = 0;
  if (auto index = dict.get<Array>("Index")) {
    auto pairs = index->iter<std::tuple<uint32_t, uint32_t>>();
    while (auto pair = pairs.next()) {
      const auto [first, count] = *pair;
      if (!xref_stream_subsection(entries, first, count, w0, w1, w2, map, too_large, zero_width))
        return std::nullopt;
    }
  } else if (!xref_stream_subsection(entries, 0, *size, w0, w1, w2, map, too_large, zero_width)) {
    return std::nullopt;
  }
  return dict.data();
}

}  // namespace pdf_syntax
