#include "mardo/reader.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "mardo/copy_budget.hpp"
#include "mardo/object_stream.hpp"
#include "mardo/pool.hpp"
#include "mardo/read_side.hpp"
#include "mardo/writer.hpp"
#include "pdf-syntax/xref/xref.hpp"
#include "support/log.hpp"

namespace tarnwick_mardo {

namespace {

constexpr const char* kTarget = "tarnwick_mardo::reader";
constexpr int kMaxLookupDepth = 32;

std::size_t find_first(std::span<const std::uint8_t> buf, std::string_view needle,
                       std::size_t from = 0) {
  if (buf.size() < needle.size() || from > buf.size() - needle.size())
    return std::string_view::npos;
  const void* p = ::memmem(buf.data() + from, buf.size() - from, needle.data(), needle.size());
  return p ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - buf.data())
           : std::string_view::npos;
}

// Last start of `needle` at or after `lowest`.
std::size_t find_last(std::span<const std::uint8_t> buf, std::string_view needle,
                      std::size_t lowest) {
  if (buf.size() < needle.size()) return std::string_view::npos;
  for (std::size_t i = buf.size() - needle.size() + 1; i-- > lowest;) {
    if (std::memcmp(buf.data() + i, needle.data(), needle.size()) == 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace

Result<std::int64_t> Reader::get_xref_start(std::span<const std::uint8_t> buf) {
  const auto fail = [] { return std::unexpected(Error::xref_error(XrefStartErrorKind::Start)); };
  const std::size_t window = std::min<std::size_t>(buf.size(), 512);
  if (window < 5) return fail();
  const std::size_t eof = find_last(buf, "%%EOF", buf.size() - window);
  if (eof == std::string_view::npos || eof < 26) return fail();
  const std::size_t start = find_last(buf, "startxref", eof - 25);
  if (start == std::string_view::npos) return fail();
  const auto offset = framing::xref_start(buf.subspan(start));
  if (!offset) return fail();
  return *offset;
}

Result<Object> Reader::get_object(ObjectId id, parser::LookupContext& lookup) const {
  // Lookups nest (a stream's /Length in an object stream whose own /Length is indirect,
  // and so on); a file could chain them until the stack ran out, so the depth is bounded.
  if (lookup.depth >= kMaxLookupDepth)
    return std::unexpected(Error::simple(ErrorKind::ReferenceLimit));
  struct Nesting {
    int& depth;
    explicit Nesting(int& d) : depth(d) { ++depth; }
    ~Nesting() { --depth; }
  } nesting(lookup.depth);
  auto& seen = lookup.seen;
  if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
    TW_WARN(kTarget, "reference cycle detected resolving object {} {}", id.number, id.generation);
    return std::unexpected(Error::with_id(ErrorKind::ReferenceCycle, id));
  }
  seen.push_back(id);
  const XrefEntry* entry = document.reference_table.get(id.number);
  if (!entry) return std::unexpected(Error::simple(ErrorKind::MissingXrefEntry));
  switch (entry->kind) {
    case XrefEntry::Kind::Compressed: {
      MARDO_TRY(objstm, object_stream(entry->stream_id(), lookup.depth));
      auto it = objstm->members.find(id);
      if (it == objstm->members.end())
        return std::unexpected(Error::simple(ErrorKind::MissingXrefEntry));
      return it->second;
    }
    case XrefEntry::Kind::InUse: {
      if (entry->generation != id.generation)
        return std::unexpected(Error::simple(ErrorKind::MissingXrefEntry));
      auto read = entry->offset > buffer.size()
                      ? Result<std::pair<ObjectId, Object>>(std::unexpected(
                            Error::with_value(ErrorKind::InvalidOffset, entry->offset)))
                      : parser::indirect_object(buffer, entry->offset, id, this, lookup);
      if (!read) {
        if (auto a = answers.find(id); a != answers.end()) return a->second;
        std::lock_guard lock(failed_lookups_mutex_);
        failed_lookups_.push_back(id);
        return std::unexpected(std::move(read.error()));
      }
      auto& parsed = *read;
      if (encryption_state) {
        const Object* e = document.trailer.find("Encrypt");
        if (e && !(e->reference() && *e->reference() == id)) {
          if (auto r = encryption::decrypt_object(*encryption_state, id, parsed.second); !r) {
            return std::unexpected(Error::decryption_error(r.error()));
          }
        }
      }
      return std::move(parsed.second);
    }
    default:
      return std::unexpected(Error::simple(ErrorKind::MissingXrefEntry));
  }
}

Result<const ObjectStream*> Reader::object_stream(std::uint32_t number, int depth) const {
  support::OnceCell<Result<ObjectStream>>* cell;
  {
    std::lock_guard lock(object_streams_mutex_);
    auto& slot = object_streams_[number];
    if (!slot) slot = std::make_unique<support::OnceCell<Result<ObjectStream>>>();
    cell = slot.get();
  }
  const Result<ObjectStream>* parsed = cell->get_or_init([&]() -> Result<ObjectStream> {
    parser::LookupContext fresh{{}, depth};
    MARDO_TRY(container, get_object(ObjectId{number, 0}, fresh));
    Stream* stream = container.stream();
    if (!stream) return std::unexpected(Error::object_type("Stream", container.kind_name()));
    return ObjectStream::make(*stream);
  });
  // No value: the stream is being parsed further up this very lookup.
  if (!parsed) return std::unexpected(Error::with_id(ErrorKind::ReferenceCycle, {number, 0}));
  if (!*parsed) return std::unexpected(parsed->error());
  return &**parsed;
}

void Reader::read_binary_mark(std::span<const std::uint8_t> from) {
  if (const std::size_t lf = find_first(from, "\n"); lf != std::string_view::npos) {
    if (auto mark = framing::binary_mark(from.subspan(lf + 1))) {
      if (std::all_of(mark->begin(), mark->end(),
                      [](char c) { return static_cast<std::uint8_t>(c) >= 0x80; })) {
        document.binary_mark = Bytes(mark->begin(), mark->end());
      }
    }
  }
}

Result<Document> Reader::read() {
  if (size_limit && buffer.size() > *size_limit) {
    return std::unexpected(Error::too_large(buffer.size(), *size_limit));
  }
  if (const std::size_t h = find_first(buffer, "%PDF-"); h != std::string_view::npos)
    buffer = buffer.subspan(h);
  const auto version = framing::header(buffer);
  if (!version) return std::unexpected(Error::parse_error(ParseErrorKind::InvalidFileHeader));

  read_binary_mark(buffer);

  // An update cut before its own "startxref": the read-only model scans the
  // file, and so does this load.
  if (pdf_syntax::last_update_cut(pdf_syntax::Bytes(buffer.data(), buffer.size())))
    return std::unexpected(Error::xref_error(XrefStartErrorKind::Start));
  MARDO_TRY(start, get_xref_start(buffer));
  if (start < 0 || static_cast<std::uint64_t>(start) > buffer.size()) {
    return std::unexpected(Error::xref_error(XrefStartErrorKind::Start));
  }
  // Every section is read as the read-only model reads it: a hybrid table's
  // stream (/XRefStm) goes in right after the table and before any older
  // section, filling the numbers the table leaves free. An older section's
  // stream counts as much as the newest's: a later update's trailer names
  // none, and word processors keep the objects of object streams only there.
  // A section deeper in the chain than that model reads (a loop included)
  // leaves the table unread, and the file to the repair road, as there.
  const auto too_deep = [](std::size_t depth) {
    if (depth <= pdf_syntax::kMaxXRefChainDepth) return false;
    TW_WARN(kTarget, "cross-reference chain deeper than {} sections: not read",
            pdf_syntax::kMaxXRefChainDepth);
    return true;
  };
  const auto section_at = [&](std::size_t at,
                              std::size_t depth) -> Result<std::pair<Xref, Dictionary>> {
    if (too_deep(depth)) return std::unexpected(Error::parse_error(ParseErrorKind::InvalidXref));
    MARDO_TRY(section, xref_and_trailer(buffer, at, this));
    if (auto stm = section.second.remove("XRefStm")) {
      if (too_deep(depth + 1))
        return std::unexpected(Error::parse_error(ParseErrorKind::InvalidXref));
      if (const auto* pos = stm->integer()) {
        if (*pos < 0 || static_cast<std::uint64_t>(*pos) > buffer.size()) {
          return std::unexpected(Error::xref_error(XrefStartErrorKind::StreamStart));
        }
        MARDO_TRY(stream, xref_and_trailer(buffer, static_cast<std::size_t>(*pos), this));
        section.first.merge_hybrid_stream(stream.first);
      }
    }
    return std::move(section);
  };
  MARDO_TRY(newest, section_at(static_cast<std::size_t>(start), 0));
  Xref xref = std::move(newest.first);
  Dictionary trailer = std::move(newest.second);

  std::optional<Object> previous = trailer.remove("Prev");
  for (std::size_t depth = 1; previous; ++depth) {
    const auto* at = previous->integer();
    if (!at) break;
    if (*at < 0 || static_cast<std::uint64_t>(*at) > buffer.size()) {
      return std::unexpected(Error::xref_error(XrefStartErrorKind::PrevStart));
    }
    MARDO_TRY(section, section_at(static_cast<std::size_t>(*at), depth));
    xref.merge(section.first);
    previous.reset();
    if (const Object* p = section.second.find("Prev")) previous = *p;
  }

  std::uint64_t expected =
      xref.entries.empty() ? 1 : std::uint64_t{xref.entries.rbegin()->first} + 1;
  if (expected > 0xFFFFFFFFull)
    return std::unexpected(Error::parse_error(ParseErrorKind::InvalidXref));
  if (expected != xref.size) {
    TW_WARN(kTarget, "Size entry of trailer dictionary is {}, correct value is {}.", xref.size,
            expected);
    xref.size = static_cast<std::uint32_t>(expected);
  }
  document.version = *version;
  document.max_id = static_cast<std::uint32_t>(expected - 1);
  document.trailer = std::move(trailer);
  document.reference_table = std::move(xref);

  if (document.trailer.has("Encrypt")) return load_encrypted();
  if (auto r = load_objects_raw(); !r) return std::unexpected(std::move(r.error()));
  settle_header_numbers();
  return std::move(document);
}

std::vector<ObjectId> Reader::failed_lookups() const {
  std::lock_guard lock(failed_lookups_mutex_);
  return failed_lookups_;
}

// An entry at the white space before its header reads here, but not on the
// read side, which then repairs.
bool Reader::before_header(std::uint64_t offset) const {
  return offset < buffer.size() && parser::is_white(buffer[offset]);
}

Result<void> Reader::load_objects_raw() {
  struct Slot {
    std::optional<std::pair<ObjectId, Object>> object;
    std::vector<std::pair<ObjectId, Object>> members;
    bool container = false;
  };
  std::vector<std::pair<std::uint32_t, XrefEntry>> entries;
  entries.reserve(document.reference_table.entries.size());
  // Streams the table names as holding objects are read as object streams
  // whatever their /Type says, as the read-only model reads them; each is
  // also the object of its number there (a content stream that took the
  // number of an older object stream, say), kept until the load knows
  // whether anything names it.
  std::vector<std::uint32_t> containers;
  // Each container's entries: the number and the index each names.
  std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> listed;
  for (const auto& e : document.reference_table.entries) {
    if (e.second.kind == XrefEntry::Kind::InUse) entries.push_back(e);
    if (e.second.kind == XrefEntry::Kind::Compressed) {
      containers.push_back(e.second.stream_id());
      listed[e.second.stream_id()].emplace_back(e.first, e.second.index());
    }
  }
  std::sort(containers.begin(), containers.end());
  std::vector<Slot> slots(entries.size());
  std::atomic<bool> failed = false;
  // Entries that share an offset read the one object there once: a table
  // naming one large object many times must not hold its bytes as often.
  // `first_at[i]` is the entry that reads entry i's offset.
  std::vector<std::size_t> first_at(entries.size());
  {
    std::map<std::uint64_t, std::size_t> seen;
    for (std::size_t i = 0; i < entries.size(); ++i)
      first_at[i] = seen.try_emplace(entries[i].second.offset, i).first->second;
  }

  std::atomic<std::uint64_t> decoded = 0;  // what the object streams decode to
  pool::parallel_for(entries.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && !stream_copies.spent(); ++i) {
      const XrefEntry& entry = entries[i].second;
      Slot& slot = slots[i];
      if (first_at[i] != i) continue;
      if (before_header(entry.offset)) failed = true;
      Result<std::pair<ObjectId, Object>> parsed =
          entry.offset > buffer.size()
              ? Result<std::pair<ObjectId, Object>>(
                    std::unexpected(Error::with_value(ErrorKind::InvalidOffset, entry.offset)))
              : [&] {
                  parser::LookupContext seen;
                  return parser::indirect_object(buffer, entry.offset, std::nullopt, this, seen);
                }();
      if (!parsed) {
        TW_ERROR(kTarget, "Object load error at offset {}: {}", entry.offset,
                 debug_string(parsed.error()));
        failed = true;
        continue;
      }
      auto& [id, object] = *parsed;
      if (Stream* stream = object.stream()) {
        if (!stream_copies.take(stream->content.size())) break;
        if (stream->dict.has_type("ObjStm") ||
            std::binary_search(containers.begin(), containers.end(), id.number)) {
          (void)stream->decompress();
          decoded += stream->content.size();
          slot.container = true;
        }
      }
      slot.object.emplace(id, std::move(object));
    }
  });
  if (stream_copies.spent()) return std::unexpected(streams_overlap());

  // Members are parsed once every object stream is decoded, against a
  // budget of what they all decode to.
  CopyBudget member_copies(decoded);
  pool::parallel_for(slots.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end && !member_copies.spent(); ++i) {
      Slot& slot = slots[i];
      if (!slot.container) continue;
      const auto& [id, object] = *slot.object;
      auto objstm = ObjectStream::parse(*object.stream(), member_copies);
      if (!objstm) continue;
      // An entry whose number the header does not list takes the member
      // its index names, as the read-only model reads it.
      if (auto own = listed.find(id.number); own != listed.end()) {
        for (const auto& [number, index] : own->second) {
          if (objstm->members.contains(ObjectId{number, 0}) || index >= objstm->numbers.size())
            continue;
          const ObjectId named{objstm->numbers[index], 0};
          auto at = objstm->members.find(named);
          if (at == objstm->members.end()) continue;
          if (!member_copies.take(objstm->sizes[named])) break;
          slot.members.emplace_back(ObjectId{number, 0}, at->second);
        }
      }
      for (auto& [member, value] : objstm->members) {
        const XrefEntry* e = document.reference_table.get(member.number);
        if (e && e->kind == XrefEntry::Kind::Compressed && e->stream_id() == id.number) {
          slot.members.emplace_back(member, std::move(value));
        }
      }
    }
  });
  if (member_copies.spent()) return std::unexpected(members_overlap(member_copies));

  // An object takes the number of its header, but never the place of one
  // read from the table's own entry for that number: the read-only model
  // reads that entry, and a header of another number found at some other
  // entry's offset is no object of the file it lists.
  auto& objects = document.objects;
  if (failed) entry_failed = true;
  // An object read once for several entries is the one of the entry its
  // header numbers; the others name another number's object.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const auto& read = slots[first_at[i]].object;
    if (first_at[i] != i && read && read->first.number != entries[i].first) entry_failed = true;
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    auto& read = slots[first_at[i]].object;
    if (first_at[i] == i || !read || read->first.number != entries[i].first) continue;
    slots[i].object = std::exchange(read, std::nullopt);
    entry_failed = true;  // the first entry named another number's object
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    auto& object = slots[i].object;
    if (object && object->first.number != entries[i].first) entry_failed = true;
    if (object && object->first.number == entries[i].first)
      objects.insert_or_assign(objects.end(), object->first, std::move(object->second));
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    auto& object = slots[i].object;
    if (!object || object->first.number == entries[i].first) continue;
    const ObjectId id = object->first;
    if (objects.contains(id)) {
      TW_WARN(kTarget, "object {} {} at offset {} is listed as object {}: the table's own is kept",
              id.number, id.generation, entries[i].second.offset, entries[i].first);
      continue;
    }
    note_header(entries[i].first, id);
    read_elsewhere.insert(id.number);
    objects.insert_or_assign(id, std::move(object->second));
  }
  // Members drain in container order, so the result does not depend on
  // scheduling. A member is the table's own entry for its number: it takes
  // the place of a header of that number found at another number's entry.
  for (Slot& slot : slots) {
    for (auto& [id, value] : slot.members) {
      if (read_elsewhere.erase(id.number) > 0) {
        objects.erase(objects.lower_bound(ObjectId{id.number, 0}),
                      objects.upper_bound(ObjectId{id.number, 0xFFFF}));
        objects.emplace(id, std::move(value));
      } else {
        objects.try_emplace(id, std::move(value));
      }
    }
  }
  return {};
}

Error Reader::streams_overlap() const {
  return Error::overlapping("stream data", stream_copies.limit());
}

namespace {
bool unlistable(std::uint32_t number) {
  return number == 0 || number == std::numeric_limits<std::uint32_t>::max();
}
}  // namespace

void Reader::note_header(std::uint32_t entry_number, ObjectId header) {
  const Object* root = document.trailer.find("Root");
  if (unlistable(header.number) && root && root->reference() &&
      root->reference()->number == entry_number)
    root_read_as = header;
}

// Objects take the number of their own header line, which the table need not
// list. Number 0 heads the free list and 2^32 - 1 leaves no room for a Size, so
// a saved file could not give them back: both are dropped. Of two generations
// of one number a table lists one: the one the table names, else the newest,
// stays. A number above the table's highest raises max_id, so that saving
// lists it and add_object never lands on it.
void Reader::settle_header_numbers() {
  keep_named_generations();
  drop_unnamed_freed();
  auto& objects = document.objects;
  if (const Object* root = document.trailer.find("Root"); root_read_as && root->reference()) {
    const ObjectId id = *root->reference();
    auto read = objects.find(*root_read_as);
    auto own = objects.lower_bound(ObjectId{id.number, 0});
    if (read != objects.end() && read->second.dict() &&
        (own == objects.end() || own->first.number != id.number)) {
      TW_WARN(kTarget, "catalog headed {} {} obj taken as object {} {}, as the table lists it",
              read->first.number, read->first.generation, id.number, id.generation);
      Object catalog = std::move(read->second);
      objects.erase(read);
      objects.emplace(id, std::move(catalog));
    }
  }
  for (auto it = objects.begin(); it != objects.end();) {
    const std::uint32_t n = it->first.number;
    auto group_end =
        std::find_if(it, objects.end(), [&](const auto& o) { return o.first.number != n; });
    if (unlistable(n)) {
      TW_WARN(kTarget, "object {} {} cannot be listed in a cross-reference table: dropped", n,
              it->first.generation);
      it = objects.erase(it, group_end);
      continue;
    }
    if (std::next(it) != group_end) {
      const XrefEntry* e = document.reference_table.get(n);
      auto keep = std::prev(group_end);
      if (e && e->kind == XrefEntry::Kind::InUse) {
        for (auto g = it; g != group_end; ++g)
          if (g->first.generation == e->generation) keep = g;
      }
      for (auto g = it; g != group_end;) {
        if (g == keep) {
          ++g;
          continue;
        }
        TW_WARN(kTarget, "object {} {} dropped: generation {} of that number is kept", n,
                g->first.generation, keep->first.generation);
        g = objects.erase(g);
      }
    }
    it = group_end;
  }
  if (!objects.empty()) document.max_id = std::max(document.max_id, objects.rbegin()->first.number);
  // A number the trailer names stays taken where the file lacks its object: a
  // new object given it would be read as the catalog, the information or the
  // encryption dictionary once saved.
  for (const auto& [key, value] : document.trailer) {
    if (const ObjectId* r = value.reference())
      document.max_id = std::max(
          document.max_id, std::min(r->number, std::numeric_limits<std::uint32_t>::max() - 1));
  }
}

namespace {
// Each reference in the encryption dictionary, in its /CF and in each filter
// there is followed once before any other object is loaded, and what it names
// takes its place: the security handler reads those values (as stored, as
// nothing is decrypted yet), and a save writes the dictionary whole, whatever
// becomes of the objects. As the read-only model reads them, a stream counts
// as its dictionary and a reference to a reference stays one; one that names
// nothing is null. Each object is parsed once, and the copies are bounded.
Result<void> follow_references(const Reader& reader, Object& encrypt) {
  Dictionary* dict = encrypt.dict();
  if (!dict) return {};
  std::map<ObjectId, Object> named;
  CopyBudget copies(reader.buffer.size());
  const auto follow = [&](Object& slot) {
    const ObjectId* id = slot.reference();
    if (!id) return true;
    auto [at, fresh] = named.try_emplace(*id);
    if (fresh) {
      parser::LookupContext seen;
      if (auto found = reader.get_object(*id, seen)) {
        if (Stream* s = found->stream())
          at->second = Object(std::move(s->dict));
        else
          at->second = std::move(*found);
      }
    }
    slot = at->second;
    return copies.take(writer::object_bytes(slot).size());
  };
  const auto follow_all = [&](Dictionary& d) {
    for (auto& entry : d)
      if (!follow(entry.second)) return false;
    return true;
  };
  bool within = follow_all(*dict);
  if (Object* cf = dict->find("CF"); within && cf && cf->dict()) {
    for (auto& filter : *cf->dict()) {
      within = follow(filter.second);
      if (Dictionary* f = filter.second.dict(); within && f) within = follow_all(*f);
      if (!within) break;
    }
  }
  if (!within)
    return std::unexpected(Error::overlapping("the encryption dictionary", copies.limit()));
  return {};
}
}  // namespace

Result<void> Reader::parse_encryption_dictionary() {
  Object* e = document.trailer.find("Encrypt");
  if (e && e->dict()) return follow_references(*this, *e);
  if (!e || !e->reference()) return {};
  const ObjectId id = *e->reference();
  if (!object_offsets.empty()) {
    auto it = object_offsets.find(id);
    if (it == object_offsets.end()) return {};
    parser::LookupContext seen;
    auto parsed = parser::indirect_object(buffer, it->second, std::nullopt, this, seen);
    if (parsed) {
      if (auto r = follow_references(*this, parsed->second); !r) return r;
      document.objects.insert_or_assign(id, std::move(parsed->second));
    }
    return {};
  }
  const XrefEntry* entry = document.reference_table.get(id.number);
  if (!entry || entry->kind != XrefEntry::Kind::InUse || entry->generation != id.generation) {
    return std::unexpected(Error::simple(ErrorKind::MissingXrefEntry));
  }
  if (entry->offset > buffer.size())
    return std::unexpected(Error::with_value(ErrorKind::InvalidOffset, entry->offset));
  parser::LookupContext seen;
  MARDO_TRY(parsed, parser::indirect_object(buffer, entry->offset, id, this, seen));
  if (auto r = follow_references(*this, parsed.second); !r) return r;
  document.objects.insert_or_assign(id, std::move(parsed.second));
  return {};
}

Result<std::optional<std::string>> Reader::authenticate_and_setup_encryption() {
  std::string chosen;
  if (!encryption::authenticate_password(document, "")) {
    if (!password) {
      TW_WARN(kTarget, "PDF is encrypted and requires a password");
      return std::optional<std::string>();
    }
    if (!encryption::authenticate_password(document, *password)) {
      TW_WARN(kTarget, "Invalid password provided for encrypted PDF");
      return std::unexpected(Error::simple(ErrorKind::InvalidPassword));
    }
    chosen = *password;
  }
  MARDO_TRY(state, encryption::EncryptionState::decode(document, chosen));
  encryption_state = std::move(state);
  password = chosen;
  // Object streams read before now were read without decryption.
  std::lock_guard lock(object_streams_mutex_);
  object_streams_.clear();
  return std::optional<std::string>(chosen);
}

namespace {
bool raw_white(std::uint8_t b) { return b == 9 || b == 10 || b == 12 || b == 13 || b == 32; }
}  // namespace

Result<Document> Reader::load_encrypted() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> compressed;  // (number, stream_id)
  std::vector<std::pair<ObjectId, std::size_t>> elsewhere;          // headers of another number
  for (const auto& [number, entry] : document.reference_table.entries) {
    if (entry.kind == XrefEntry::Kind::Compressed) {
      compressed.emplace_back(number, entry.stream_id());
      continue;
    }
    if (entry.kind != XrefEntry::Kind::InUse) continue;
    if (entry.offset > buffer.size()) {
      entry_failed = true;
      continue;
    }
    std::size_t p = entry.offset;
    const auto skip = [&] {
      while (p < buffer.size() && raw_white(buffer[p])) ++p;
    };
    const auto digits = [&](std::uint64_t max) {
      parser::Cursor c{buffer, p};
      const auto v = parser::id_digits(c, max);
      p = c.pos;
      return v;
    };
    if (before_header(entry.offset)) entry_failed = true;
    skip();
    const auto n = digits(0xFFFFFFFFull);
    skip();
    const auto g = n ? digits(0xFFFF) : std::nullopt;
    skip();
    if (!g || buffer.size() - p < 3 || std::memcmp(buffer.data() + p, "obj", 3) != 0) {
      entry_failed = true;
      continue;
    }
    const ObjectId id{static_cast<std::uint32_t>(*n), static_cast<std::uint16_t>(*g)};
    if (id.number == number) {
      object_offsets.insert_or_assign(id, entry.offset);
    } else {
      entry_failed = true;
      note_header(number, id);
      elsewhere.emplace_back(id, entry.offset);
    }
  }
  // As in the plain load, a header of another number never takes the place
  // of the object the table's own entry gives that number.
  for (const auto& [id, offset] : elsewhere) {
    if (object_offsets.contains(id)) {
      TW_WARN(kTarget, "object {} {} at offset {} names a listed number: the table's own is kept",
              id.number, id.generation, offset);
      continue;
    }
    read_elsewhere.insert(id.number);
    object_offsets.emplace(id, offset);
  }

  if (auto r = parse_encryption_dictionary(); !r) return std::unexpected(std::move(r.error()));
  // An /Encrypt that leads to no dictionary names no security handler: as in the
  // read-only model, the file is read as stored. The entry goes, or a save
  // would name as its encryption whatever it names then (an object that was
  // in an object stream, a number given to a new object).
  if (!document.get_encrypted()) {
    TW_WARN(kTarget, "/Encrypt names no encryption dictionary: read as not encrypted");
    document.trailer.remove("Encrypt");
    if (auto r = load_objects_raw(); !r) return std::unexpected(std::move(r.error()));
    settle_header_numbers();
    return std::move(document);
  }
  MARDO_TRY(opened, authenticate_and_setup_encryption());
  // Without a password that opens the file nothing but /Encrypt could be loaded, and a
  // document holding only that would save as an empty file: refuse it.
  if (!opened || !encryption_state)
    return std::unexpected(Error::simple(ErrorKind::InvalidPassword));

  std::optional<ObjectId> encrypt_id;
  if (const Object* e = document.trailer.find("Encrypt"); e && e->reference())
    encrypt_id = *e->reference();
  // Each object is delimited by parsing it, as the plain load does: the
  // bytes "endobj" may stand inside one (a name, a string, stream data).
  for (const auto& [id, offset] : object_offsets) {
    if (encrypt_id && id == *encrypt_id) continue;
    parser::LookupContext seen;
    auto parsed = parser::indirect_object(buffer, offset, std::nullopt, this, seen);
    if (!parsed) {
      TW_ERROR(kTarget, "Object load error at offset {}: {}", offset, debug_string(parsed.error()));
      entry_failed = true;
      continue;
    }
    if (const Stream* stream = parsed->second.stream();
        stream && !stream_copies.take(stream->content.size()))
      return std::unexpected(streams_overlap());
    document.objects.insert_or_assign(parsed->first, std::move(parsed->second));
  }
  // Decryption does not fail: what does not decrypt reads as the read-only
  // model reads it. Object streams first, so that their members are read
  // before the rest: which objects are signature values the catalog and the
  // fields say, wherever they stand.
  std::map<std::uint32_t, std::vector<std::uint32_t>> groups;
  for (const auto& [number, stream_id] : compressed) groups[stream_id].push_back(number);
  std::set<ObjectId> sealed;
  for (const auto& [id, object] : document.objects)
    if (!(encrypt_id && id == *encrypt_id)) sealed.insert(id);
  for (const auto& [stream_id, numbers] : groups) {
    const ObjectId id{stream_id, 0};
    auto it = document.objects.find(id);
    if (it == document.objects.end() || !sealed.erase(id)) continue;
    (void)encryption::decrypt_object(*encryption_state, id, it->second);
  }
  // Every object stream is decoded before any members are parsed, against a
  // budget of what they all decode to.
  std::vector<std::pair<const Stream*, const std::vector<std::uint32_t>*>> decoded;
  std::uint64_t decoded_size = 0;
  for (const auto& [stream_id, numbers] : groups) {
    auto it = document.objects.find(ObjectId{stream_id, 0});
    Stream* stream = it == document.objects.end() ? nullptr : it->second.stream();
    if (!stream) continue;
    (void)stream->decompress();
    decoded_size += stream->content.size();
    decoded.emplace_back(stream, &numbers);
  }
  // Members go in once all are parsed: one may take a later stream's place.
  CopyBudget member_copies(decoded_size);
  std::vector<std::pair<ObjectId, Object>> members;
  for (const auto& [stream, numbers] : decoded) {
    auto objstm = ObjectStream::parse(*stream, member_copies);
    if (member_copies.spent()) return std::unexpected(members_overlap(member_copies));
    if (!objstm) continue;
    for (const std::uint32_t number : *numbers) {
      auto m = objstm->members.find(ObjectId{number, 0});
      if (m != objstm->members.end()) members.emplace_back(m->first, std::move(m->second));
    }
  }
  for (auto& [id, value] : members) {
    if (read_elsewhere.erase(id.number) > 0)
      document.objects.erase(document.objects.lower_bound(ObjectId{id.number, 0}),
                             document.objects.upper_bound(ObjectId{id.number, 0xFFFF}));
    document.objects.insert_or_assign(id, std::move(value));
    sealed.erase(id);
  }
  const auto roads = signature::roads(document.objects, document.trailer);
  for (const ObjectId id : sealed) {
    auto it = document.objects.find(id);
    if (it == document.objects.end()) continue;
    (void)encryption::decrypt_object(*encryption_state, id, it->second, roads.at(id),
                                     &document.objects);
  }
  document.encryption_state = encryption_state;
  if (auto stored = document.get_encrypted())
    document.encryption_state->keep_dictionary(**stored, encrypt_id);
  if (encrypt_id) document.objects.erase(*encrypt_id);
  document.trailer.remove("Encrypt");
  settle_header_numbers();
  return std::move(document);
}

Result<Document> Document::load_mem(std::span<const std::uint8_t> bytes) {
  return Reader::load(bytes, std::nullopt);
}

Result<Document> Document::load_mem_with_password(std::span<const std::uint8_t> bytes,
                                                  std::string_view password) {
  return Reader::load(bytes, std::string(password));
}

Result<Document> Document::load_mem_beside(std::span<const std::uint8_t> bytes,
                                           std::optional<std::string> password,
                                           const pdf_syntax::Pdf& shown,
                                           std::string_view shown_password) {
  ReadSide side(bytes, shown, shown_password);
  return Reader::load(bytes, std::move(password), side);
}

Result<Document> Document::load_internal(std::FILE* file, std::optional<std::size_t> capacity,
                                         std::optional<std::string> password) {
  Bytes data;
  if (capacity) data.reserve(std::min(*capacity, kMaxDocumentSize + 1));
  std::uint8_t chunk[65536];
  while (true) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
    data.insert(data.end(), chunk, chunk + n);
    if (n < sizeof chunk) break;
    if (data.size() > kMaxDocumentSize) break;  // refused by the size check below
  }
  const bool failed = std::ferror(file) != 0;
  const int err = errno;
  std::fclose(file);
  if (failed) return std::unexpected(Error::os_error(err));
  return Reader::load(data, std::move(password));
}

}  // namespace tarnwick_mardo
