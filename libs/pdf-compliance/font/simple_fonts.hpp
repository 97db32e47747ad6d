// Readings of simple fonts that several font checks share: the symbolic flag,
// the encoding name, /Differences as one-byte codes, the /Widths table and
// its range test.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_compliance {
class RunContext;
}

namespace pdf_compliance::check {

// A /FontDescriptor dictionary whose /Flags integer has the Symbolic bit (4).
bool is_symbolic(const pdf_syntax::Dict& font);
// The same with the descriptor read once a run.
bool is_symbolic(RunContext& run, const pdf_syntax::Dict& font);

// /Encoding when it is a name; else the /BaseEncoding name of an /Encoding
// dictionary (direct or by reference); else none.
std::optional<pdf_syntax::Name> base_encoding_name(const pdf_syntax::Dict& font,
                                                   const pdf_syntax::XRef& xref);

// Glyph names by one-byte code; empty where none is given.
using CodeNames = std::array<std::string, 256>;

// The /Differences of an /Encoding dictionary (direct or by reference) as
// one-byte codes: a number sets the code to the low 8 bits of its integer
// value; a UTF-8 name is stored under the code (others are passed over) and
// the code goes up by one, staying at 255. False when there is no
// /Differences array.
bool read_byte_differences(const pdf_syntax::Dict& font, const pdf_syntax::XRef& xref,
                           CodeNames& names);

// /FirstChar, /LastChar, the /Widths integers (references resolved, reals
// truncated, up to the first element that is not one) and the descriptor's
// /MissingWidth.
struct SimpleWidths {
  int32_t first_char = 0;
  int32_t last_char = 0;
  std::vector<int32_t> widths;
  std::optional<int32_t> missing_width;
};
// None when /FirstChar or /LastChar is not a 32-bit integer or /Widths is not
// an array.
std::optional<SimpleWidths> read_simple_widths(const pdf_syntax::Dict& font,
                                               const pdf_syntax::Dict& descriptor);

// The codes FirstChar..LastChar, taken as unsigned 64-bit after sign
// extension, when LastChar is not below FirstChar and /Widths holds a value
// for each (the count reckoned exactly); none otherwise.
struct CodeRange {
  uint64_t first = 0;
  uint64_t count = 0;
};
std::optional<CodeRange> width_range(const SimpleWidths& w);

// The pieces of a /CharSet string between slashes (views into `charset`),
// empty ones dropped; none when the bytes are not UTF-8.
std::unordered_set<std::string_view> charset_names(std::span<const uint8_t> charset);

}  // namespace pdf_compliance::check
