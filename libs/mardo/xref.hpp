// Cross-reference data: the table the reader merges from a file's sections,
// the rules that read a file's framing lines, and the bytes the writer emits.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "mardo/object.hpp"
#include "mardo/parser/parser.hpp"

namespace tarnwick_mardo {

struct XrefEntry {
  enum class Kind : std::uint8_t { Free, Retired, InUse, Compressed };
  Kind kind = Kind::Free;
  std::uint16_t generation = 0;  // InUse generation; Compressed index
  std::uint32_t offset = 0;      // InUse offset; Compressed stream_id

  static XrefEntry free() { return {}; }
  static XrefEntry retired() { return {Kind::Retired, 0, 0}; }
  static XrefEntry in_use(std::uint32_t offset, std::uint16_t generation) {
    return {Kind::InUse, generation, offset};
  }
  static XrefEntry compressed(std::uint32_t stream_id, std::uint16_t index) {
    return {Kind::Compressed, index, stream_id};
  }
  std::uint16_t index() const { return generation; }
  std::uint32_t stream_id() const { return offset; }
  friend bool operator==(const XrefEntry&, const XrefEntry&) = default;
};

enum class XrefKind : std::uint8_t { Stream, Table };

struct Xref {
  std::map<std::uint32_t, XrefEntry> entries;
  std::uint32_t size = 0;
  XrefKind kind = XrefKind::Stream;

  void insert(std::uint32_t number, XrefEntry entry) { entries[number] = entry; }
  const XrefEntry* get(std::uint32_t number) const {
    auto it = entries.find(number);
    return it == entries.end() ? nullptr : &it->second;
  }
  // Numbers a newer section frees while an older one holds them in use.
  // The free-number rule, the read-only model's: a reference to such a
  // number still reads the older section's object, so the load keeps it
  // while something names it; nothing else (a scan for page objects, a save
  // of what nothing names) takes it.
  std::set<std::uint32_t> freed;

  // Adds the entries of `older` whose numbers this table lacks, and where it
  // lists a number free, older's in-use entry for it (counted in `freed`).
  void merge(const Xref& older);
  // Merges a hybrid section's stream into its own table. The table's free
  // lines are for readers of tables alone and free nothing: the stream's
  // entries stand for those numbers, else the older sections'.
  void merge_hybrid_stream(const Xref& stream);
};

namespace framing {
// Each rule reads from the start of `input`.
std::optional<std::string> header(std::span<const std::uint8_t> input);
std::optional<std::string> binary_mark(std::span<const std::uint8_t> input);
std::optional<std::int64_t> xref_start(std::span<const std::uint8_t> input);
}  // namespace framing

// The cross-reference section and trailer at `pos` of `buf` (a table, else a stream).
Result<std::pair<Xref, Dictionary>> xref_and_trailer(std::span<const std::uint8_t> buf,
                                                     std::size_t pos,
                                                     const parser::ObjectLookup* reader);
Result<std::pair<Xref, Dictionary>> decode_xref_stream(Stream stream);
Result<std::vector<std::int64_t>> parse_integer_array(const Object& object);

}  // namespace tarnwick_mardo
