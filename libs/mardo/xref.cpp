/*
 * Reads a PDF's cross-reference data and framing lines and combines the sections of a file.
 * xref_and_trailer tries a classic table first and falls back to a cross-reference stream, and
 * both give an Xref with its trailer dictionary. The parsing works on a Cursor: table_entry puts
 * it back when a line does not match, which is how the table reader finds the end of a subsection.
 * Merging is a separate step, called on the newer table with the older one as argument, because
 * entries already present win.
 */
#include "mardo/xref.hpp"

#include "mardo/parser/parser.hpp"

namespace tarnwick_mardo {

using parser::Cursor;

void Xref::merge(const Xref& older) {
  for (const auto& [number, entry] : older.entries) {
    auto [it, inserted] = entries.try_emplace(number, entry);
    // Skips numbers just added, numbers the newer table holds as anything but Free, and older
    // entries that name no object. What remains is a number freed here but used before: if 5 is
    // Free here and InUse in older, the older entry is taken and 5 goes into freed. A Retired
    // entry is not Free, so it stays.
    if (inserted || it->second.kind != XrefEntry::Kind::Free ||
        (entry.kind != XrefEntry::Kind::InUse && entry.kind != XrefEntry::Kind::Compressed))
      continue;
    it->second = entry;
    freed.insert(number);
  }
}

void Xref::merge_hybrid_stream(const Xref& stream) {
  // Free entries have to go first, or try_emplace would find their numbers taken and ignore the
  // stream's entries. In-use entries of the table still win over the stream.
  std::erase_if(entries, [](const auto& e) { return e.second.kind == XrefEntry::Kind::Free; });
  for (const auto& [number, entry] : stream.entries) entries.try_emplace(number, entry);
}

namespace framing {

namespace {

// The lossy conversion replaces invalid sequences, so text that comes through unchanged was valid.
bool valid_utf8(std::string_view s) { return lossy_utf8(s) == s; }

// Every byte up to the first CR or LF, then an end-of-line.
std::optional<std::string> line_rest(Cursor& c) {
  const std::size_t start = c.pos;
  while (!c.at_end() && c.peek() != '\r' && c.peek() != '\n') ++c.pos;
  std::string text(reinterpret_cast<const char*>(c.buf.data() + start), c.pos - start);
  // A line cut off by the end of the input does not count, even if it has text.
  if (!parser::eol(c)) return std::nullopt;
  while (parser::comment(c)) {
  }
  return text;
}

}  // namespace

// For input starting with %PDF-1.7 and a line end this returns "1.7". The version has to be valid
// UTF-8, unlike the binary mark below, whose bytes are returned as they stand.
std::optional<std::string> header(std::span<const std::uint8_t> input) {
  Cursor c{input, 0};
  if (!c.tag("%PDF-")) return std::nullopt;
  auto version = line_rest(c);
  if (!version || !valid_utf8(*version)) return std::nullopt;
  return version;
}

std::optional<std::string> binary_mark(std::span<const std::uint8_t> input) {
  Cursor c{input, 0};
  if (!c.tag("%")) return std::nullopt;
  return line_rest(c);
}

// Accepts only the full sequence: keyword, line end, number, line end and end marker, with spaces
// allowed around the number. The number is not compared with the size of the input here.
std::optional<std::int64_t> xref_start(std::span<const std::uint8_t> input) {
  Cursor c{input, 0};
  if (!c.tag("startxref") || !parser::eol(c)) return std::nullopt;
  while (c.tag(" ")) {
  }
  const auto value = parser::integer(c);
  if (!value) return std::nullopt;
  while (c.tag(" ")) {
  }
  if (!parser::eol(c) || !c.tag("%%EOF")) return std::nullopt;
  return *value;
}

}  // namespace framing

namespace {

// Reads decimal digits up to max and moves the cursor only on success; no digits or too large a
// value gives nullopt.
std::optional<std::uint64_t> digits(Cursor& c, std::uint64_t max) {
  std::size_t p = c.pos;
  std::uint64_t v = 0;
  while (p < c.buf.size() && parser::is_digit(c.buf[p])) {
    const std::uint64_t d = c.buf[p] - '0';
    // Tests before multiplying, so v cannot overflow. With max 4294967295 and v 429496729, a digit
    // 5 passes, while 6 lowers the limit to 429496728 and is refused.
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
    ++p;
  }
  if (p == c.pos) return std::nullopt;
  c.pos = p;
  return v;
}

struct TableLine {
  std::uint32_t offset;
  // Wider than the 16 bits an entry can hold, so that an oversized generation still reads as a
  // line and table can drop just that entry.
  std::uint32_t generation;
  bool in_use;
};

// Restores the cursor on failure so the caller can try the same bytes as something else. The
// subsection header "5 2" starts like an entry, with two numbers, but lacks the n or f and is
// handed back whole.
std::optional<TableLine> table_entry(Cursor& c) {
  const std::size_t start = c.pos;
  const auto fail = [&] {
    c.pos = start;
    return std::nullopt;
  };
  const auto offset = digits(c, 0xFFFFFFFFull);
  if (!offset || !c.tag(" ")) return fail();
  const auto generation = digits(c, 0xFFFFFFFFull);
  if (!generation || !c.tag(" ") || c.at_end()) return fail();
  const std::uint8_t kind = c.peek();
  if (kind != 'n' && kind != 'f') return fail();
  ++c.pos;
  // Longer line ends are tried first; taking a space and CR before trying space, CR and LF would
  // leave the LF in front of the next entry.
  if (!(c.tag(" \r\n") || c.tag(" \r") || c.tag(" \n") || c.tag("\r\n") || c.tag("\n") ||
        c.tag("\r"))) {
    return fail();
  }
  return TableLine{static_cast<std::uint32_t>(*offset), static_cast<std::uint32_t>(*generation),
                   kind == 'n'};
}

// The classic table; nullopt when it does not match.
std::optional<Result<std::pair<Xref, Dictionary>>> table(Cursor& c) {
  // White space before the keyword and lines ended by a lone LF or CR occur in
  // real files that other readers accept; taking them hides nothing.
  while (!c.at_end() && parser::is_white(c.peek())) ++c.pos;
  if (!c.tag("xref")) return std::nullopt;
  while (!c.at_end() && (c.peek() == ' ' || c.peek() == '\t')) ++c.pos;
  if (!parser::eol(c)) return std::nullopt;
  Xref xref;
  xref.kind = XrefKind::Table;
  bool any = false;
  while (true) {
    const std::size_t header = c.pos;
    const auto first = digits(c, ~0ull);
    // The count has to be a number but does not limit the loop below, which runs until a line no
    // longer reads as an entry.
    if (!first || !c.tag(" ") || !digits(c, 0xFFFFFFFFull)) {
      // Back to where the header would have started, which is normally the trailer keyword.
      c.pos = header;
      break;
    }
    c.tag(" ");
    if (!parser::eol(c)) {
      c.pos = header;
      break;
    }
    any = true;
    // Counted in 64 bits: entries past the last object number are read and
    // dropped, where a wrapped number would overwrite objects 0, 1, ...
    std::uint64_t next = *first;
    while (auto line = table_entry(c)) {
      const std::uint64_t at = next++;
      if (at > 0xFFFFFFFFull) continue;
      const auto number = static_cast<std::uint32_t>(at);
      if (!line->in_use) {
        // Kept so that an object freed by this update stays gone.
        xref.insert(number, XrefEntry::free());
      } else if (line->generation <= 0xFFFF) {
        xref.insert(number,
                    XrefEntry::in_use(line->offset, static_cast<std::uint16_t>(line->generation)));
      }
    }
  }
  if (!any) return std::nullopt;
  parser::space(c);
  if (!c.tag("trailer")) return std::nullopt;
  parser::space(c);
  auto trailer = parser::dictionary(c);
  if (!trailer) return std::nullopt;
  parser::space(c);
  const Object* size = trailer->find("Size");
  const auto* s = size ? size->integer() : nullptr;
  // By now this is clearly a table, so a missing Size is returned as an error rather than as
  // nullopt, which would send the caller on to try a stream.
  if (!s)
    return Result<std::pair<Xref, Dictionary>>(
        std::unexpected(Error::parse_error(ParseErrorKind::InvalidTrailer)));
  xref.size = static_cast<std::uint32_t>(*s);
  return Result<std::pair<Xref, Dictionary>>(std::pair{std::move(xref), std::move(*trailer)});
}

}  // namespace

Result<std::pair<Xref, Dictionary>> xref_and_trailer(std::span<const std::uint8_t> buf,
                                                     std::size_t pos,
                                                     const parser::ObjectLookup* reader) {
  Cursor c{buf, pos};
  c.skip_stray_words = true;
  // A table that matched but has a bad trailer also returns here, with its error. Only a mismatch
  // goes on to the stream, read from the same pos because table moved its own cursor.
  if (auto t = table(c)) return std::move(*t);
  parser::LookupContext seen;
  auto object = parser::indirect_object_at(buf, pos, 0, std::nullopt, reader, seen);
  if (!object) return std::unexpected(Error::parse_error(ParseErrorKind::InvalidTrailer));
  Stream* stream = object->object.stream();
  if (!stream) return std::unexpected(Error::parse_error(ParseErrorKind::InvalidXref));
  return decode_xref_stream(std::move(*stream));
}

// All or nothing: one element that is not an integer fails the whole array. An empty array gives
// an empty vector.
Result<std::vector<std::int64_t>> parse_integer_array(const Object& object) {
  const Array* a = object.array();
  if (!a) return std::unexpected(Error::object_type("Array", object.kind_name()));
  std::vector<std::int64_t> out;
  out.reserve(a->size());
  for (const Object& o : *a) {
    const auto* i = o.integer();
    if (!i) return std::unexpected(Error::object_type("Integer", o.kind_name()));
    out.push_back(*i);
  }
  return out;
}

// Takes the stream by value because it decompresses the content in place and strips the dictionary
// before returning it as the trailer.
Result<std::pair<Xref, Dictionary>> decode_xref_stream(Stream stream) {
  if (stream.dict.has("Filter")) {
    if (auto r = stream.decompress(); !r) return std::unexpected(std::move(r.error()));
  }
  const auto invalid = [] {
    return std::unexpected(Error::parse_error(ParseErrorKind::InvalidXref));
  };
  const Object* size_obj = stream.dict.find("Size");
  const auto* size = size_obj ? size_obj->integer() : nullptr;
  if (!size) return invalid();
  Xref xref;
  xref.size = static_cast<std::uint32_t>(*size);
  xref.kind = XrefKind::Stream;

  // A missing or unusable Index means the whole range [0, Size).
  std::vector<std::int64_t> index = {0, *size};
  if (const Object* i = stream.dict.find("Index")) {
    // On failure the default range stays in place, so a malformed Index is not an error.
    if (auto v = parse_integer_array(*i)) index = std::move(*v);
  }
  const Object* w_obj = stream.dict.find("W");
  if (!w_obj) return invalid();
  auto w = parse_integer_array(*w_obj);
  if (!w || w->size() < 3) return invalid();
  int widths[3];
  for (int k = 0; k < 3; ++k) {
    if ((*w)[static_cast<std::size_t>(k)] < 0 || (*w)[static_cast<std::size_t>(k)] > 8)
      return invalid();
    widths[k] = static_cast<int>((*w)[static_cast<std::size_t>(k)]);
  }
  // Only the first three widths count. W of 1 4 2 makes rows of 7 bytes.
  const std::size_t entry_width = static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);

  const Bytes& data = stream.content;
  std::size_t pos = 0;
  // Reads big-endian: 00 00 01 2C gives 300. A width of 0 gives 0 without moving pos, and fields
  // wider than four bytes keep their low 32 bits. The caller has to check that a whole row is
  // left.
  const auto field = [&](int width) {
    std::uint32_t v = 0;
    for (int k = 0; k < width; ++k) v = (v << 8) | data[pos++];
    return v;
  };
  // Index holds pairs of first number and count; an unpaired last value is ignored.
  for (std::size_t p = 0; p + 1 < index.size(); p += 2) {
    const std::int64_t start = index[p];
    std::int64_t count = index[p + 1];
    if (count <= 0) continue;
    if (entry_width == 0) {
      // Entries take no bytes: bound the count by the section's Size.
      count = std::min<std::int64_t>(count, std::max<std::int64_t>(*size, 0));
    } else if (static_cast<std::uint64_t>(count) > (data.size() - pos) / entry_width + 1) {
      // Refuses an impossible count before the loop starts. With 20 bytes left and rows of 7, a
      // count of 4 fails here; 3 passes and fails in the loop, when only 6 bytes remain.
      return std::unexpected(
          Error::io_error(IoError::Kind::UnexpectedEof, "failed to fill whole buffer"));
    }
    for (std::int64_t j = 0; j < count; ++j) {
      if (data.size() - pos < entry_width) {
        return std::unexpected(
            Error::io_error(IoError::Kind::UnexpectedEof, "failed to fill whole buffer"));
      }
      const auto number = static_cast<std::uint32_t>(static_cast<std::uint64_t>(start + j));
      // A type field of width 0 means type 1, an object in use, as the PDF format defines it.
      const std::uint32_t type = widths[0] == 0 ? 1 : field(widths[0]);
      const std::uint32_t f2 = field(widths[1]);
      const std::uint32_t f3 = field(widths[2]);
      switch (type) {
        case 0:
          xref.insert(number, XrefEntry::free());
          break;
        case 1:
          xref.insert(number, XrefEntry::in_use(f2, static_cast<std::uint16_t>(f3)));
          break;
        case 2:
          xref.insert(number, XrefEntry::compressed(f2, static_cast<std::uint16_t>(f3)));
          break;
        // An unknown type adds no entry, but its bytes have been read, so the next row still lines
        // up.
        default:
          break;
      }
    }
  }
  // These keys describe how the rows were stored and mean nothing in a trailer.
  stream.dict.remove("Length");
  stream.dict.remove("W");
  stream.dict.remove("Index");
  return std::pair{std::move(xref), std::move(stream.dict)};
}

}  // namespace tarnwick_mardo
