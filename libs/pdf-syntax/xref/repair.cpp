// Repair by scanning: the object map rebuilt from every object header, object
// stream and trailer-like dictionary found in a pass over the whole file.
#include "pdf-syntax/xref/repair.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/xref/object_stream.hpp"
#include "pdf-syntax/xref/sections.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_syntax {

namespace {

bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }

// Longest digit run tried as an object number. Reading a number walks its
// whole run, so trying every position of a long run (hex image data, say)
// would cost the square of its length; no usable header is written that long.
constexpr size_t kMaxHeaderDigits = 32;

// A header may start at p: a sign or a digit, and a run of digits that is not
// absurdly long.
bool may_start_header(Bytes file, size_t p) {
  size_t i = p;
  if (file[i] == '+' || file[i] == '-') ++i;
  size_t end = std::min(file.size(), i + kMaxHeaderDigits + 1);
  size_t digits = 0;
  while (i < end && is_digit(file[i])) ++i, ++digits;
  return digits > 0 && digits <= kMaxHeaderDigits;
}

// Reads that start at a scan position see at most this many bytes, and the
// bytes of failed reads are charged to a budget proportional to the file; a
// file built so that every position starts a long failing read (nested
// brackets, unterminated strings) would otherwise cost the square of its size.
// Objects after a header (stream data is not part of them) and dictionaries
// found by the scan larger than these are not taken.
constexpr size_t kObjectWindow = size_t{4} << 20;
constexpr size_t kDictWindow = size_t{1} << 20;
constexpr size_t kBudgetPerByte = 64;
constexpr size_t kBudgetBase = size_t{64} << 20;

struct Scan {
  Bytes file;
  ReaderContext ctx;
  size_t budget = 0;
  XRefMap map;
  // What the scan met inside another object's stream data: it may be a
  // stored file, an example in a content stream, anything. It stands only
  // where nothing outside stream data says otherwise.
  size_t data_start = 0;  // the stream data of the last object outside data
  size_t data_end = 0;    // starts and ends here
  std::unordered_set<ObjectIdentifier, ObjectIdentifierHash>
      weak;                           // map entries made inside stream data
  std::vector<Dict> candidates;       // dictionaries with /Root, in file order
  std::vector<Dict> weak_candidates;  // the same, inside stream data
  ObjectIdentifier last_header;
  bool header_recorded = false;
  std::optional<ObjectIdentifier> catalog;
  std::optional<ObjectIdentifier> weak_catalog;
  // A standard security handler's dictionary, and the last trailer-like
  // dictionary with an /ID: what decrypts a file whose trailer was lost.
  std::optional<ObjectIdentifier> encrypt;
  std::optional<Dict> id_holder;
  // The last dictionary with /Root has no /Encrypt: the file says it is not
  // encrypted, whatever security dictionary it still holds.
  bool plain_trailer = false;
  // The last search for "endstream": from where, and what it found.
  size_t searched_from = SIZE_MAX;
  size_t found_at = 0;

  bool in_data(size_t p) const { return p < data_end; }
  // What a read that starts at p may see: a read begun inside stream data
  // ends with that data, or an object that looks whole there could swallow
  // the real objects after it and hide their headers from the scan.
  Bytes reach(size_t p) const {
    return p >= data_start && p < data_end ? file.first(data_end) : file;
  }

  // First "endstream" at or after `from`, or the end of the file. Searches
  // move forward only, and each reuses the one before, so all of them cost
  // one pass over the file.
  size_t endstream_from(size_t from) {
    if (searched_from != SIZE_MAX && from >= searched_from && from <= found_at) return found_at;
    searched_from = from;
    const void* at = from < file.size()
                         ? ::memmem(file.data() + from, file.size() - from, "endstream", 9)
                         : nullptr;
    found_at =
        at ? static_cast<size_t>(static_cast<const uint8_t*>(at) - file.data()) : file.size();
    return found_at;
  }

  // Where the data of a stream whose dictionary ends at `after` ends: by a
  // direct /Length that lands on "endstream", else at the next "endstream".
  void note_stream(Reader dict_at, size_t after) {
    Reader k(file, after);
    k.skip_white_spaces_and_comments();
    if (file.size() - k.offset < 6 || std::memcmp(file.data() + k.offset, "stream", 6) != 0) return;
    size_t start = k.offset + 6;
    if (start < file.size() && file[start] == '\r') ++start;
    if (start < file.size() && file[start] == '\n') ++start;
    data_start = start;
    if (auto d = Dict::read_inner(dict_at, ReaderContext::detached(false), "<<", ">>")) {
      if (auto len = d->get<int64_t>("Length");
          len && *len >= 0 && static_cast<uint64_t>(*len) <= file.size() - start) {
        Reader e(file, start + static_cast<size_t>(*len));
        e.skip_white_spaces_and_comments();
        if (file.size() - e.offset >= 9 &&
            std::memcmp(file.data() + e.offset, "endstream", 9) == 0) {
          data_end = start + static_cast<size_t>(*len);
          return;
        }
      }
    }
    data_end = endstream_from(start);
  }

  void enter(ObjectIdentifier id, MapEntry e, bool inside) {
    if (inside) {
      if (map.contains(id) && !weak.contains(id)) return;
      weak.insert(id);
    } else {
      weak.erase(id);
    }
    map.insert_or_assign(id, e);
  }

  // An object header at p followed by one whole object; the position after
  // "obj", or nothing.
  std::optional<size_t> header(size_t p) {
    Reader h(reach(p), p);
    auto id = ObjectIdentifier::read(h, ReaderContext::detached(false));
    if (!id) return std::nullopt;
    Reader body(window(h.offset, kObjectWindow), h.offset);
    body.skip_white_spaces_and_comments();
    const size_t object_at = body.offset;
    bool whole = skip_any_object(body, false);
    if (!whole) charge(body.data.size() - h.offset);
    if (whole) {
      const bool inside = in_data(p);
      enter(*id, MapEntry::in_use(p), inside);
      header_recorded = true;
      last_header = *id;
      // What follows is decrypted with this object's key.
      ctx.set_current_object_id(*id);
      if (!inside && object_at < file.size() && file[object_at] == '<')
        note_stream(Reader(file, object_at), body.offset);
    }
    return h.offset;
  }

  // A dictionary at p; the position after its ">>", or nothing.
  std::optional<size_t> dictionary(size_t p) {
    Reader d(window(p, kDictWindow), p);
    auto dict = Dict::read_inner(d, ctx, "<<", ">>");
    if (!dict) {
      charge(d.data.size() - p);
      return std::nullopt;
    }
    size_t after = d.offset;
    const bool inside = in_data(p);
    if (dict->contains_key("Root")) (inside ? weak_candidates : candidates).push_back(*dict);
    auto type = dict->get<Name>("Type");
    if (type && *type == "Catalog" && header_recorded)
      (inside ? weak_catalog : catalog) = last_header;
    if (!inside) note_encryption(*dict);
    // Only object streams matter here; other streams are not read, which
    // also spares a search for "endstream" behind every dictionary.
    if (type && *type == "ObjStm") {
      Reader s(reach(p), p);
      if (auto stream = Stream::read(s, ctx))
        object_stream(*stream, inside);
      else
        charge(s.data.size() - p);  // the search for "endstream" may have run to the end
    }
    return after;
  }

  void note_encryption(const Dict& dict) {
    if (dict.contains_key("Root")) plain_trailer = !dict.contains_key("Encrypt");
    if (dict.contains_key("ID") && (dict.contains_key("Root") || dict.contains_key("Encrypt")))
      id_holder = dict;
    if (auto ref = dict.get_ref("Encrypt")) encrypt = ref->id();
    auto filter = dict.get<Name>("Filter");
    if (filter && *filter == "Standard" && dict.contains_key("O") && dict.contains_key("U") &&
        header_recorded)
      encrypt = last_header;
  }

  void object_stream(const Stream& s, bool inside) {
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
      enter(id,
            MapEntry::compressed(static_cast<uint32_t>(last_header.obj_number),
                                 static_cast<uint32_t>(i)),
            inside);
    }
  }

  Bytes window(size_t from, size_t size) const {
    const Bytes within = reach(from);
    return within.first(std::min(within.size(), from + size));
  }
  void charge(size_t bytes) { budget = bytes >= budget ? 0 : budget - bytes; }

  void run() {
    budget = kBudgetBase + kBudgetPerByte * file.size();
    size_t p = 0;
    while (p < file.size()) {
      if (budget == 0) {
        TW_WARN("pdf_syntax::xref", "repair scan gave up at offset {}: too many failed reads", p);
        break;
      }
      uint8_t b = file[p];
      if (may_start_header(file, p)) {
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

  // Drops what stream data placed under a number that an object outside
  // stream data holds in another generation.
  void settle_weak() {
    if (weak.empty()) return;
    std::unordered_set<int32_t> strong;
    for (const auto& [id, e] : map)
      if (!weak.contains(id)) strong.insert(id.obj_number);
    XRefMap kept;
    for (const auto& [id, e] : map)
      if (!weak.contains(id) || !strong.contains(id.obj_number)) kept.insert_or_assign(id, e);
    map = std::move(kept);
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

RepairResult fallback_xref_map_inner(const PdfData& data, ReaderContext ctx, bool allow_second_pass,
                                     Bytes password) {
  Scan scan;
  scan.file = data.as_ref();
  scan.ctx = std::move(ctx);
  scan.run();
  scan.settle_weak();

  const Dict* chosen = nullptr;
  for (const Dict& c : scan.candidates)
    if (scan.qualifies(c)) chosen = &c;
  if (!chosen)
    for (const Dict& c : scan.weak_candidates)
      if (scan.qualifies(c)) chosen = &c;
  if (!scan.catalog) scan.catalog = scan.weak_catalog;

  RepairResult result;
  // Without a trailer that names it, the encryption the scan found still
  // decrypts the file (and its object streams, in a second pass).
  std::optional<TrailerSource> crypt;
  if (!chosen && scan.encrypt && !scan.plain_trailer) {
    crypt = scan.catalog ? TrailerSource::from_catalog(*scan.catalog) : TrailerSource::none();
    crypt->encrypt = scan.encrypt;
    if (scan.id_holder) crypt->id_holder = scan.id_holder->data();
    result.encrypt = crypt->encrypt;
    result.id_holder = crypt->id_holder;
  } else if (chosen && chosen->contains_key("Encrypt")) {
    crypt = TrailerSource::from_dictionary(chosen->data());
  }
  if (crypt && allow_second_pass) {
    // With the document's decryptor the object streams decode, so a second
    // pass finds their members.
    XRefMap copy = scan.map;
    auto provisional = XRef::create(data, std::move(copy), *crypt, true, password, ReadLimits{});
    if (provisional && (*provisional)->decryptor()) {
      auto second = fallback_xref_map_inner(data, ReaderContext::create(**provisional, false),
                                            false, password);
      scan.map = std::move(second.map);
      scan.weak.clear();
      result.in_stream_data = std::move(second.in_stream_data);
    } else {
      result.sealed = !provisional && provisional.error().kind == XRefError::Kind::Decryption;
    }
  }
  // Headers met inside stream data, and the members of object streams whose
  // header was; the members of a file's own object streams are no such thing.
  std::unordered_set<int32_t> data_streams;
  for (const auto& [id, entry] : scan.map)
    if (scan.weak.contains(id) && entry.kind == MapEntry::Kind::InUse) {
      result.in_stream_data.push_back(id);
      data_streams.insert(id.obj_number);
    }
  for (const auto& [id, entry] : scan.map)
    if (scan.weak.contains(id) && entry.kind == MapEntry::Kind::Compressed &&
        entry.stream <= uint32_t{INT32_MAX} &&
        data_streams.contains(static_cast<int32_t>(entry.stream)))
      result.in_stream_data.push_back(id);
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
    // Objects without a catalog, as in a file cut before its end: the pages
    // are found by a scan of the objects.
    if (scan.map.empty()) return std::nullopt;
    scan.trailer = TrailerSource::none();
  }
  if (scan.trailer->kind != TrailerSource::Kind::Dictionary) {
    scan.trailer->encrypt = scan.encrypt;
    scan.trailer->id_holder = scan.id_holder;
  }
  TW_WARN("pdf_syntax::xref", "rebuild xref table with {} entries", scan.map.size());
  auto x =
      XRef::create(std::move(data), std::move(scan.map), *scan.trailer, true, password, limits);
  if (!x) return std::nullopt;
  return std::move(*x);
}

}  // namespace pdf_syntax
