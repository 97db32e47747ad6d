// Recursive-descent grammar of PDF objects over an in-memory buffer. Every
// rule either consumes what it matched or fails softly and leaves the cursor
// where it began; only the indirect-object entries produce Error values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/object.hpp"
#include "pdf-syntax/reader.hpp"

namespace tarnwick_mardo::parser {

// Deepest nesting of arrays and dictionaries: a deeper object fails softly so
// hostile files cannot exhaust the stack.
inline constexpr int kMaxNesting = 256;
// Nesting allowance of parenthesised parts inside a literal string.
inline constexpr int kMaxStringNesting = 100;

inline constexpr bool is_white(std::uint8_t c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
inline constexpr bool is_delimiter(std::uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
inline constexpr bool is_regular(std::uint8_t c) { return !is_white(c) && !is_delimiter(c); }
inline constexpr bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
int hex_value(std::uint8_t c);  // -1 when not a hexadecimal digit

// What one chain of nested lookups carries while an indirect stream length is
// looked up: the ids under resolution, and how deeply the lookups nest. It goes
// with the chain, not the thread: a pool thread that waits on a nested loop may
// run another chain's task meanwhile.
struct LookupContext {
  std::vector<ObjectId> seen;
  int depth = 0;
};

// The object lookup the stream rule needs for an indirect /Length.
class ObjectLookup {
 public:
  virtual ~ObjectLookup() = default;
  virtual Result<Object> get_object(ObjectId id, LookupContext& lookup) const = 0;
};

struct Cursor {
  std::span<const std::uint8_t> buf;
  std::size_t pos = 0;
  // Objects of the file body (not content), read as the read side reads
  // them: what stands where a dictionary key belongs but is no name is passed
  // over, a key whose value is a bare word is dropped (or null, where that
  // side takes the word for a keyword), and a bare word among an array's
  // elements is passed over.
  bool skip_stray_words = false;

  bool at_end() const { return pos >= buf.size(); }
  std::size_t remaining() const { return buf.size() - pos; }
  std::uint8_t peek(std::size_t ahead = 0) const { return buf[pos + ahead]; }
  bool has(std::size_t n) const { return remaining() >= n; }
  bool starts_with(std::string_view lit) const;
  // Consumes `lit` when it is next.
  bool tag(std::string_view lit);
};

std::optional<std::size_t> eol(Cursor& c);  // the matched length
bool comment(Cursor& c);
void space(Cursor& c);
std::optional<bool> boolean(Cursor& c);
// Unheld: digits no 64-bit integer holds, consumed.
pdf_syntax::Lexed<std::int64_t> integer(Cursor& c);
std::optional<float> real(Cursor& c);
std::optional<std::string> name(Cursor& c);
std::optional<std::string> literal_string(Cursor& c);
std::optional<std::string> hexadecimal_string(Cursor& c);
// The unsigned digits of an object header's number or generation, no larger
// than `max`; none leaves the cursor in place. A run too long for 64 bits
// wraps, as the read side reads it: a damaged header
// "3 18446744073709551616 obj" is generation 0 in both models.
std::optional<std::uint64_t> id_digits(Cursor& c, std::uint64_t max);
std::optional<ObjectId> object_id(Cursor& c);
// A reference's numbers never wrap (pdf_syntax::reference_numbers). Unheld:
// a reference whose numbers name no object that can be, consumed.
pdf_syntax::Lexed<ObjectId> reference(Cursor& c);
std::optional<Array> array(Cursor& c, int depth = 0);
std::optional<Dictionary> dictionary(Cursor& c, int depth = 0);
void dictionary_entries(Cursor& c, Dictionary& into, int depth = 0);
std::optional<Object> direct_object(Cursor& c, int depth = 0);
std::optional<Object> padded_direct_object(Cursor& c, int depth = 0);

struct IndirectObject {
  ObjectId id;
  Object object;
  std::size_t end = 0;  // position after the object and its trailing white space
};

// An indirect object at `pos` of `buf`; `error_offset` is the offset that errors
// report.
Result<IndirectObject> indirect_object_at(std::span<const std::uint8_t> buf, std::size_t pos,
                                          std::uint64_t error_offset,
                                          std::optional<ObjectId> expected_id,
                                          const ObjectLookup* reader, LookupContext& lookup);

// The indirect object at `offset` of `input` (offset ≤ input size).
Result<std::pair<ObjectId, Object>> indirect_object(std::span<const std::uint8_t> input,
                                                    std::size_t offset,
                                                    std::optional<ObjectId> expected_id,
                                                    const ObjectLookup* reader,
                                                    LookupContext& lookup);

}  // namespace tarnwick_mardo::parser
