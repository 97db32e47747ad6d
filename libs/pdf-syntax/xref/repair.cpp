// Repair by scanning: the object map rebuilt from every object header, object
// stream and trailer-like dictionary found in a pass over the whole file.
#include <algorithm>

#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/xref/object_stream.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

namespace {

bool may_start_number(uint8_t b) { return (b >= '0' && b <= '9') || b == '+' || b == '-'; }

struct Scan {
  Bytes file;
  ReaderContext ctx;
  XRefMap map;
  std::vector<Dict> candidates;  // dictionaries with /Root, in file order
  ObjectIdentifier last_header;
  bool header_recorded = false;
  std::optional<ObjectIdentifier> catalog;

  // An object header at p followed by one whole object; the position after
  // "obj", or nothing.
  std::optional<size_t> header(size_t p) {
    Reader h(file, p);
    auto id = ObjectIdentifier::read(h, ReaderContext::detached(false));
    if (!id) return std::nullopt;
    Reader body = h;
    body.skip_white_spaces_and_comments();
    if (skip_any_object(body, false)) {
      map.insert_or_assign(*id, MapEntry::in_use(p));
      header_recorded = true;
      last_header = *id;
      // What follows is decrypted with this object's key.
      ctx.set_current_object_id(*id);
    }
    return h.offset;
  }

  // A dictionary at p; the position after its ">>", or nothing.
  std::optional<size_t> dictionary(size_t p) {
    Reader d(file, p);
    auto dict = Dict::read_inner(d, ctx, "<<", ">>");
    if (!dict) return std::nullopt;
    size_t after = d.offset;
    if (dict->contains_key("Root")) candidates.push_back(*dict);
    auto type = dict->get<Name>("Type");
    if (type && *type == "Catalog" && header_recorded) catalog = last_header;
    // Only object streams matter here; other streams are not read, which
    // also spares a search for "endstream" behind every dictionary.
    if (type && *type == "ObjStm") {
      Reader s(file, p);
      if (auto stream = Stream::read(s, ctx)) object_stream(*stream);
    }
    return after;
  }

  void object_stream(const Stream& s) {
    auto decoded = s.decoded_image(ImageDecodeOptions{});
    if (!decoded || !header_recorded) return;
    auto os = ObjectStream::create(s, decoded->data, ctx);
    if (!os) return;
    const auto& pairs = os->pairs();
    for (size_t i = 0; i < pairs.size(); ++i) {
      uint32_t m = pairs[i].first;
      if (m > uint32_t{INT32_MAX} || last_header.obj_number < 0) continue;
      ObjectIdentifier id{static_cast<int32_t>(m), 0};
      auto it = map.find(id);
      if (it != map.end() && it->second.kind == MapEntry::Kind::InUse) continue;
      map.insert_or_assign(id, MapEntry::compressed(static_cast<uint32_t>(last_header.obj_number),
                                                    static_cast<uint32_t>(i)));
    }
  }

  void run() {
    size_t p = 0;
    while (p < file.size()) {
      uint8_t b = file[p];
      if (may_start_number(b)) {
        if (auto next = header(p)) {
          p = *next;
          continue;
        }
      }
      if (b == '<' && p + 1 < file.size() && file[p + 1] == '<') {
        if (auto next = dictionary(p)) {
          p = *next;
          continue;
        }
      }
      ++p;
    }
  }

  // The /Root of `candidate` leads to a dictionary with /Pages.
  bool qualifies(const Dict& candidate) const {
    auto root = candidate.get_raw<Dict>("Root");
    if (!root) return false;
    if (const Dict* d = root->as_direct()) return d->contains_key("Pages");
    auto it = map.find(root->as_ref()->id());
    if (it == map.end()) return false;
    const MapEntry& e = it->second;
    if (e.kind == MapEntry::Kind::InUse) {
      if (e.offset > file.size()) return false;
      Reader r(file, e.offset);
      auto obj = IndirectObject<Dict>::read(r, ctx);
      return obj && obj->value.contains_key("Pages");
    }
    if (e.stream > uint32_t{INT32_MAX}) return false;
    auto s = map.find(ObjectIdentifier{static_cast<int32_t>(e.stream), 0});
    if (s == map.end() || s->second.kind != MapEntry::Kind::InUse || s->second.offset > file.size())
      return false;
    Reader r(file, s->second.offset);
    auto stream = IndirectObject<Stream>::read(r, ctx);
    if (!stream) return false;
    auto decoded = stream->value.decoded_image(ImageDecodeOptions{});
    if (!decoded) return false;
    auto os = ObjectStream::create(stream->value, decoded->data, ctx);
    if (!os) return false;
    auto d = os->get<Dict>(e.index);
    return d && d->contains_key("Pages");
  }
};

}  // namespace

RepairResult fallback_xref_map_inner(const PdfData& data, ReaderContext ctx,
                                     bool allow_second_pass, Bytes password) {
  Scan scan{data.as_ref(), std::move(ctx), {}, {}, {}, false, std::nullopt};
  scan.run();

  const Dict* chosen = nullptr;
  for (const Dict& c : scan.candidates)
    if (scan.qualifies(c)) chosen = &c;

  RepairResult result;
  if (chosen && allow_second_pass && chosen->contains_key("Encrypt")) {
    // With the document's decryptor the object streams decode, so a second
    // pass finds their members.
    XRefMap copy = scan.map;
    auto provisional = XRef::create(data, std::move(copy), TrailerSource::from_dictionary(chosen->data()),
                                    true, password, ReadLimits{});
    if (provisional) {
      auto second = fallback_xref_map_inner(data, ReaderContext::create(**provisional, false), false,
                                            password);
      scan.map = std::move(second.map);
    }
  }
  result.map = std::move(scan.map);
  if (chosen)
    result.trailer = TrailerSource::from_dictionary(chosen->data());
  else if (scan.catalog)
    result.trailer = TrailerSource::from_catalog(*scan.catalog);
  return result;
}

std::optional<std::shared_ptr<XRef>> fallback(PdfData data, Bytes password, ReadLimits limits) {
  TW_WARN("pdf_syntax::xref", "xref table was invalid, trying to manually build xref table");
  auto scan = fallback_xref_map_inner(data, ReaderContext::detached(false), true, password);
  if (!scan.trailer) {
    TW_WARN("pdf_syntax::xref", "couldn't find trailer dictionary, failed to rebuild xref table");
    return std::nullopt;
  }
  TW_WARN("pdf_syntax::xref", "rebuild xref table with {} entries", scan.map.size());
  auto x = XRef::create(std::move(data), std::move(scan.map), *scan.trailer, true, password, limits);
  if (!x) return std::nullopt;
  return std::move(*x);
}

}  // namespace pdf_syntax
