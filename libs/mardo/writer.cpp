/*
 * Turns a document in memory into the bytes of a PDF file. Output passes through a CountingWrite,
 * whose running position supplies the offsets that write_indirect_object records in an Xref as
 * each object starts. Document::write_as_numbered sets the order: header, objects, encryption
 * dictionary if one is due, then the cross-reference data, which can be built only once the
 * offsets are known. Sink failures stick in the CountingWrite, so the object writers return
 * nothing and the driver checks status() between objects and flush() at the end. Saving can change
 * the document's own trailer, max_id and encryption state.
 */
#include "mardo/writer.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "mardo/document.hpp"
#include "mardo/encryption/state.hpp"

namespace tarnwick_mardo {

// A span of kBlock bytes or more goes straight to the sink without being copied into the buffer.
// The buffer must be drained first, or earlier small writes would land after it. Shorter spans are
// gathered like text.
void CountingWrite::put_bytes(std::span<const std::uint8_t> b) {
  if (b.size() >= kBlock) {
    drain();
    position += b.size();
    if (status_) status_ = inner_.write_all(b);
    return;
  }
  put(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

void CountingWrite::drain() {
  if (status_ && !pending_.empty()) {
    status_ = inner_.write_all(
        std::span(reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size()));
  }
  // Cleared even when the sink has failed, so the buffer does not keep growing while a caller goes
  // on writing.
  pending_.clear();
}

// Reports the first failure seen since construction, not just that of this last drain. The sink's
// own flush is reached only if every write succeeded.
IoResult CountingWrite::flush() {
  drain();
  if (!status_) return status_;
  return inner_.flush();
}

namespace writer {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// True for kinds whose text starts with a regular character and would run into a preceding name or
// number: /Size 5 needs the space. The other kinds start with a delimiter such as / ( < or [,
// which ends the token before it.
bool needs_space(const Object& o) {
  switch (o.kind()) {
    case Object::Kind::Null:
    case Object::Kind::Boolean:
    case Object::Kind::Integer:
    case Object::Kind::Real:
    case Object::Kind::Reference:
      return true;
    default:
      return false;
  }
}

void put_int(CountingWrite& out, std::int64_t v) {
  // The longest 64-bit value takes 20 characters, sign included, so to_chars cannot run out of
  // room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void put_uint(CountingWrite& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void put_real(CountingWrite& out, float v) {
  // PDF has no notation for infinity or NaN, so both become a plain zero.
  if (!std::isfinite(v)) {
    out.put('0');
    return;
  }
  // The shortest digits that read back as the same float, laid out without an exponent.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string digits;
  bool negative = false;
  // Collects the digits without sign and point: -1.5e+02 leaves negative set, digits "15" and,
  // below, exponent 2.
  for (const char c : sci.substr(0, e)) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') digits += c;
  }
  int exponent = 0;
  // from_chars accepts a minus but not a plus, so a plus after the 'e' has to be stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  std::string text = negative ? "-" : "";
  // The exponent places the point. 150 is 1.5e+02: three integer digits are needed, "15" is padded
  // to "150" and gives 150.0. 12.5 is 1.25e+01: "125" splits after two digits. 0.05 is 5e-02: one
  // zero goes between the point and the 5. Zero itself comes out as 0.0.
  if (exponent >= 0) {
    const auto int_digits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_digits) {
      text += digits + std::string(int_digits - digits.size(), '0') + ".0";
    } else {
      text += digits.substr(0, int_digits) + "." + digits.substr(int_digits);
    }
  } else {
    text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  out.put(text);
}

void put_name(CountingWrite& out, std::string_view bytes) {
  out.put('/');
  for (const char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    // Bytes outside the printable range, delimiters and # itself are written as # and two hex
    // digits, so "A B" becomes /A#20B. A zero byte is already caught by the range test, before
    // strchr could match it with its terminator.
    const bool escape = b < 0x21 || b > 0x7E || std::strchr("()<>[]{}/%#", ch) != nullptr;
    if (escape) {
      out.put('#');
      out.put(kHex[b >> 4]);
      out.put(kHex[b & 15]);
    } else {
      out.put(ch);
    }
  }
}

// Writes a string in parentheses with as few escapes as possible. Balanced parentheses may stand
// bare in a PDF literal, so only unmatched ones get a backslash: "a(b)c" is written unchanged,
// while both parentheses of "a)b(c" are escaped.
void put_literal(CountingWrite& out, std::string_view s) {
  std::vector<bool> escape(s.size(), false);
  std::vector<std::size_t> open;
  bool any = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // A bare carriage return inside a literal is read back as a line feed, so it must be written
    // as \r to survive.
    if (c == '\\' || c == '\r') {
      escape[i] = any = true;
    } else if (c == '(') {
      open.push_back(i);
    } else if (c == ')') {
      if (open.empty()) {
        escape[i] = any = true;
      } else {
        open.pop_back();
      }
    }
  }
  // What is still on the stack was never closed. Left bare, such a parenthesis would make the
  // reader look for the string's end too far on.
  for (const std::size_t i : open) escape[i] = any = true;
  out.put('(');
  if (!any) {
    out.put(s);
  } else {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (escape[i]) {
        out.put('\\');
        out.put(s[i] == '\r' ? 'r' : s[i]);
      } else {
        out.put(s[i]);
      }
    }
  }
  out.put(')');
}

}  // namespace

// Nothing separates a value from the next key, since the key's slash ends the value. Calls
// write_object for the values, which calls back here for nested dictionaries, so the recursion is
// as deep as the nesting.
void write_dictionary(CountingWrite& out, const Dictionary& dict) {
  out.put("<<");
  for (const auto& [key, value] : dict) {
    put_name(out, key);
    if (needs_space(value)) out.put(' ');
    write_object(out, value);
  }
  out.put(">>");
}

void write_object(CountingWrite& out, const Object& object) {
  switch (object.kind()) {
    case Object::Kind::Null:
      out.put("null");
      break;
    case Object::Kind::Boolean:
      out.put(*object.boolean() ? "true" : "false");
      break;
    case Object::Kind::Integer:
      put_int(out, *object.integer());
      break;
    case Object::Kind::Real:
      put_real(out, *object.real());
      break;
    case Object::Kind::Name:
      put_name(out, object.name()->bytes);
      break;
    case Object::Kind::String: {
      const String& s = *object.str();
      // The form held in the object is kept, so a hexadecimal string is not turned into a literal
      // one.
      if (s.form == StringForm::Hexadecimal) {
        out.put('<');
        for (const char c : s.bytes) {
          const auto b = static_cast<std::uint8_t>(c);
          out.put(kHex[b >> 4]);
          out.put(kHex[b & 15]);
        }
        out.put('>');
      } else {
        put_literal(out, s.bytes);
      }
      break;
    }
    case Object::Kind::Array: {
      out.put('[');
      bool first = true;
      for (const Object& e : *object.array()) {
        // The opening bracket is a delimiter, so the first element needs no space. Integers 1 and
        // 2, name A and integer 3 give [1 2/A 3].
        if (!first && needs_space(e)) out.put(' ');
        first = false;
        write_object(out, e);
      }
      out.put(']');
      break;
    }
    case Object::Kind::Dictionary:
      write_dictionary(out, *object.dict());
      break;
    case Object::Kind::Stream: {
      const Stream& s = *object.stream();
      const Object* length = s.dict.find("Length");
      const auto* l = length ? length->integer() : nullptr;
      // Length has to match the bytes that follow. A direct integer that agrees lets the
      // dictionary be written as it is; otherwise a copy gets the right number and the caller's
      // object stays untouched.
      if (l && *l >= 0 && static_cast<std::uint64_t>(*l) == s.content.size()) {
        write_dictionary(out, s.dict);
      } else {
        Dictionary copy = s.dict;
        copy.set("Length", static_cast<std::int64_t>(s.content.size()));
        write_dictionary(out, copy);
      }
      out.put("stream\n");
      out.put_bytes(s.content);
      // This newline belongs to the framing and is not counted in Length.
      out.put("\nendstream");
      break;
    }
    case Object::Kind::Reference: {
      const ObjectId r = *object.reference();
      put_uint(out, r.number);
      out.put(' ');
      put_uint(out, r.generation);
      out.put(" R");
      break;
    }
  }
}

void write_indirect_object(CountingWrite& out, std::uint32_t number, std::uint16_t generation,
                           const Object& object, Xref& xref) {
  // The entry is recorded before any byte of the object is written, so the offset is that of the
  // first digit of its number.
  xref.insert(number, XrefEntry::in_use(static_cast<std::uint32_t>(out.position), generation));
  put_uint(out, number);
  out.put(' ');
  put_uint(out, generation);
  out.put(" obj\n");
  // Scalars get a space on both sides: integer 42 as object 7 is written as "7 0 obj", then " 42
  // ", then "endobj", each on its own line.
  const bool scalar = needs_space(object);
  if (scalar) out.put(' ');
  write_object(out, object);
  if (scalar || object.kind() == Object::Kind::Name || object.kind() == Object::Kind::Stream) {
    out.put(' ');
  }
  out.put("\nendobj\n");
}

// Checks the whole mark before writing, so a rejected one leaves no output behind. An empty mark
// passes and gives a line with only the percent sign.
IoResult write_binary_mark(CountingWrite& out, std::span<const std::uint8_t> mark) {
  for (const std::uint8_t b : mark) {
    if (b < 0x80)
      return std::unexpected(IoError{IoError::Kind::InvalidData, "Invalid binary mark"});
  }
  out.put('%');
  out.put_bytes(mark);
  out.put('\n');
  return {};
}

namespace {
// Runs of consecutive numbers present in `xref`, over [from, to]. Walks the
// entries, not the numbers: a table's highest number may be near 2^32.
template <typename F>
void for_each_section(const Xref& xref, std::uint64_t from, std::uint64_t to, XrefSection current,
                      F&& emit) {
  // The number that would extend the current run.
  std::uint64_t next = std::uint64_t{current.first_id} + current.entries.size();
  // `from` <= `to` < 2^32.
  for (auto it = xref.entries.lower_bound(static_cast<std::uint32_t>(from));
       it != xref.entries.end() && it->first >= from && it->first <= to; ++it) {
    // A gap ends the run. Starting with object 0 and meeting 1, 2 and 5, next is 3 when 5 arrives:
    // the run 0 to 2 is emitted and a new one starts at 5.
    if (!current.entries.empty() && it->first != next) {
      emit(current);
      current.entries.clear();
    }
    if (current.entries.empty()) current.first_id = it->first;
    XrefEntry entry = it->second;
    // A classic table has no line for an object inside an object stream, so its number is listed
    // as not in use.
    if (entry.kind == XrefEntry::Kind::Compressed) entry = XrefEntry::retired();
    current.entries.push_back(entry);
    next = std::uint64_t{it->first} + 1;
  }
  if (!current.entries.empty()) emit(current);
}
}  // namespace

void write_xref(CountingWrite& out, const Xref& xref) {
  out.put("xref\n");
  XrefSection first{0, {XrefEntry::retired()}};
  // With no numbers past 0 only the entry for object 0 is written. The early return also keeps a
  // size of 0 from wrapping in the subtraction below.
  if (xref.size <= 1) {
    first.write_xref_section(out);
    return;
  }
  for_each_section(xref, 1, xref.size - 1ull, first,
                   [&](const XrefSection& s) { s.write_xref_section(out); });
}

// Returns rows of seven bytes (type 1, second field 4, third field 2) matching the W array set in
// write_as_numbered, with the start and count pairs for Index. Numbers 1, 2, 3 and 7 give the
// pairs 1 3 and 7 1.
std::pair<Bytes, Object> create_xref_steam(const Xref& xref) {
  Bytes content;
  Array index;
  // Unlike the table, compressed entries keep their kind here.
  std::uint64_t first = 0, next = 0;
  const auto close_run = [&] {
    if (next == first) return;
    index.emplace_back(static_cast<std::int64_t>(first));
    index.emplace_back(static_cast<std::int64_t>(next - first));
  };
  // The upper bound includes xref.size itself: the caller sets it before giving the
  // cross-reference stream the next number, and that stream's own entry must be listed too.
  for (auto it = xref.entries.lower_bound(1); it != xref.entries.end() && it->first <= xref.size;
       ++it) {
    if (it->first != next) {
      close_run();
      first = next = it->first;
    }
    const XrefEntry* e = &it->second;
    std::uint8_t type = 0;
    std::uint32_t f2 = 0;
    std::uint16_t f3 = 0;
    if (e->kind == XrefEntry::Kind::InUse) {
      type = 1;
      f2 = e->offset;
      f3 = e->generation;
    } else if (e->kind == XrefEntry::Kind::Compressed) {
      type = 2;
      f2 = e->stream_id();
      f3 = e->index();
    }
    content.push_back(type);
    // High byte first: an offset of 300 is stored as 00 00 01 2C.
    for (int s = 24; s >= 0; s -= 8) content.push_back(static_cast<std::uint8_t>(f2 >> s));
    content.push_back(static_cast<std::uint8_t>(f3 >> 8));
    content.push_back(static_cast<std::uint8_t>(f3));
    ++next;
  }
  close_run();
  return {std::move(content), Object(std::move(index))};
}

std::string object_bytes(const Object& object) {
  MemorySink sink;
  {
    // The inner scope matters: the destructor flushes the buffer, and until then sink.data may
    // lack the bytes.
    CountingWrite out(sink);
    write_object(out, object);
  }
  return std::string(sink.data.begin(), sink.data.end());
}

}  // namespace writer

void XrefSection::write_xref_section(CountingWrite& out) const {
  if (entries.empty()) return;
  out.put(fmt::format("{} {}\n", first_id, entries.size()));
  for (const XrefEntry& e : entries) {
    switch (e.kind) {
      case XrefEntry::Kind::InUse:
        // The format requires entries of exactly 20 bytes, line end included, so that readers can
        // compute an entry's place. The padding and the two-byte line end provide that.
        out.put(fmt::format("{:010} {:05} n\r\n", e.offset, e.generation));
        break;
      case XrefEntry::Kind::Free:
        out.put("0000000000 00000 f\r\n");
        break;
      default:
        out.put("0000000000 65535 f\r\n");
        break;
    }
  }
}

namespace {

// Owns the descriptor it is given and closes it on destruction, so the caller must not close it as
// well.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  ~FileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  IoResult write_all(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError::os(errno));
      }
      // write may accept only part of the span; the loop goes on with the rest until nothing is
      // left.
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  int fd_;
};

Error io_to_error(IoError e) { return Error::io_error(e.kind, std::move(e.message)); }

// Whether encryption can change the object: strings and streams, or
// containers that may hold them.
bool carries_text(const Object& object) {
  switch (object.kind()) {
    case Object::Kind::String:
    case Object::Kind::Array:
    case Object::Kind::Dictionary:
    case Object::Kind::Stream:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool Document::saves_renumbered() const {
  // Numbers above what readers accept (a file's own, or taken above one) go.
  // Objects encrypted in place are bound to their numbers; encryption
  // renumbers first where it must.
  if (trailer.has("Encrypt")) return false;
  // The map is ordered by number, so its last key holds the highest one.
  const std::uint32_t highest = objects.empty() ? 0 : objects.rbegin()->first.number;
  return highest > kMaxObjectNumber || (encryption_state && max_id >= kMaxObjectNumber);
}

Result<void> Document::save_internal(ByteSink& sink) {
  // Renumbering happens on a copy, so the caller's object numbers stay valid. In that case the
  // changes that writing makes to trailer and max_id are lost with the copy.
  if (saves_renumbered()) {
    Document copy = *this;
    if (auto r = copy.renumber_densely(); !r) return r;
    return copy.write_as_numbered(sink);
  }
  return write_as_numbered(sink);
}

// Writes the document under the numbers it has; save_internal has already decided whether they may
// be kept. The steps depend on each other: objects fill xref, the encryption dictionary may raise
// max_id, and only then can the cross-reference data be sized.
Result<void> Document::write_as_numbered(ByteSink& sink) {
  CountingWrite out(sink);
  Xref xref;
  xref.size = max_id + 1;
  xref.kind = reference_table.kind;
  out.put("%PDF-");
  out.put(version);
  out.put('\n');
  if (auto r = writer::write_binary_mark(out, binary_mark); !r) {
    (void)out.flush();
    return std::unexpected(io_to_error(r.error()));
  }
  // A document decrypted on load is written encrypted again with the state it
  // was opened with; one encrypted in place (trailer /Encrypt) is written as held.
  const encryption::EncryptionState* seal =
      encryption_state && !trailer.has("Encrypt") ? &*encryption_state : nullptr;
  const auto roads = seal ? signature::roads(objects, trailer) : signature::Roads{};
  for (const auto& [id, object] : objects) {
    if (auto type = object.type_name(); type && !named_structure.contains(id)) {
      // Old cross-reference and object streams are left out because this save writes its own
      // cross-reference data and each object on its own. Objects listed in named_structure are
      // kept whatever their type says.
      if (*type == "XRef" || *type == "ObjStm" || *type == "Linearized") continue;
    }
    if (seal && carries_text(object)) {
      // Encrypts a copy, so the document in memory stays decrypted and can be edited or saved
      // again.
      Object sealed = object;
      if (auto r = encryption::encrypt_object(*seal, id, sealed, roads.at(id), &objects); !r)
        return std::unexpected(Error::decryption_error(r.error()));
      writer::write_indirect_object(out, id.number, id.generation, sealed, xref);
    } else {
      writer::write_indirect_object(out, id.number, id.generation, object, xref);
    }
    if (!out.status()) return std::unexpected(io_to_error(out.status().error()));
  }
  std::optional<ObjectId> seal_id;
  if (seal) {
    // The dictionary goes back under its old number while that is free.
    seal_id = seal->dictionary_id;
    if (!seal_id || seal_id->number == 0 || seal_id->number > max_id ||
        objects.contains(*seal_id)) {
      seal_id = ObjectId{++max_id, 0};
      encryption_state->dictionary_id = seal_id;  // the next save takes the same number
    }
    // Does not go through encrypt_object: a reader needs this dictionary before it can decrypt
    // anything.
    const Object dict(seal->dictionary.empty() ? seal->encode() : seal->dictionary);
    writer::write_indirect_object(out, seal_id->number, seal_id->generation, dict, xref);
    xref.size = std::max(xref.size, max_id + 1);
  }
  // Taken before either branch writes, since startxref must point at the first byte of the table
  // or of the stream object.
  const std::uint64_t xref_offset = out.position;
  // A cross-reference stream takes number max_id + 1; above the numbers
  // readers accept, such a document is listed in a classic table.
  if (xref.kind == XrefKind::Table || max_id >= kMaxObjectNumber) {
    // Size is one more than the highest number the table lists: objects not
    // written again (cross-reference and object streams, a removed /Encrypt
    // dictionary) would otherwise leave a Size that readers report as wrong.
    const auto listed = xref.entries.upper_bound(max_id);
    // If max_id is 9 but the highest entry written is 5, Size becomes 6. With no entries it is 1,
    // for object 0 alone.
    xref.size = listed == xref.entries.begin() ? 1 : std::prev(listed)->first + 1;
    writer::write_xref(out, xref);
    trailer.set("Size", static_cast<std::int64_t>(xref.size));
    out.put("trailer\n");
    if (seal_id) {
      // Encrypt goes only into a copy. In the document's own trailer it would make the next save
      // take the objects as already encrypted in place.
      Dictionary sealed = trailer;
      sealed.set("Encrypt", *seal_id);
      writer::write_dictionary(out, sealed);
    } else {
      writer::write_dictionary(out, trailer);
    }
  } else {
    ++max_id;
    const std::uint32_t n = max_id;
    // Entered before the rows are built, so that the stream lists itself. The offset is the same
    // one write_indirect_object records again below.
    xref.insert(n, XrefEntry::in_use(static_cast<std::uint32_t>(out.position), 0));
    trailer.set("Type", "XRef");
    trailer.set("Size", static_cast<std::int64_t>(n) + 1);
    trailer.set("W", Array{Object(1), Object(4), Object(2)});
    auto [content, index] = writer::create_xref_steam(xref);
    trailer.set("Index", std::move(index));
    // The rows are stored uncompressed, so a Filter left over in the trailer would make readers
    // decode plain bytes.
    trailer.remove("Filter");
    trailer.set("Length", static_cast<std::int64_t>(content.size()));
    Object stream(Stream{trailer, std::move(content), true});
    if (seal_id) stream.stream()->dict.set("Encrypt", *seal_id);
    writer::write_indirect_object(out, n, 0, stream, xref);
  }
  out.put("\nstartxref\n");
  out.put(fmt::format("{}", xref_offset));
  out.put("\n%%EOF");
  // The explicit flush is what reports a failure in the last block; the one in the destructor
  // drops its result.
  if (auto r = out.flush(); !r) return std::unexpected(io_to_error(r.error()));
  return {};
}

Result<Bytes> Document::save_to_bytes() {
  MemorySink sink;
  if (auto r = save_internal(sink); !r) return std::unexpected(std::move(r.error()));
  return std::move(sink.data);
}

// Skips the renumbering test of save_to_bytes, so objects keep their numbers even where
// save_internal would change them.
Result<Bytes> Document::save_to_bytes_as_numbered() {
  MemorySink sink;
  if (auto r = write_as_numbered(sink); !r) return std::unexpected(std::move(r.error()));
  return std::move(sink.data);
}

Result<void> Document::save(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(Error::os_error(errno));
  // From here the sink owns the descriptor and closes it on success and failure alike.
  FileSink file(fd);
  return save_internal(file);
}

}  // namespace tarnwick_mardo
