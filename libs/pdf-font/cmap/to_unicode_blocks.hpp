// The mapping blocks of a ToUnicode map, read entry by entry. An entry that
// cannot be used (a destination that is empty, a name or a number, a code of
// more than four bytes) is that code's alone: it is skipped, and the code
// reads as if the map lacked it. A cidchar or cidrange block maps its codes to
// the code points its numbers give, as readers of such maps take them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pdf-font/cmap/cmap.hpp"
#include "pdf-font/postscript/scanner.hpp"

namespace pdf_font::cmap::parse {

// The objects of a CMap one after another. With `skip_faults`, bytes that
// read as no object are passed one at a time; the bytes read again that way
// are bounded by a few times the input, so an unterminated string is not
// rescanned from each of its bytes. Without, a fault ends the stream and
// failed() tells.
class TokenFeed {
 public:
  TokenFeed(std::span<const std::uint8_t> data, bool skip_faults);
  // The next object; none at the end of the data or of the budget, or at a fault.
  std::optional<postscript::PsObject> next();
  bool failed() const { return failed_; }
  // For the readers of a key's value and of the blocks of a strict read.
  postscript::Scanner& scanner() { return scanner_; }

 private:
  std::span<const std::uint8_t> data_;
  postscript::Scanner scanner_;
  bool skip_faults_;
  bool failed_ = false;
  std::size_t rescan_budget_;
};

enum class ToUnicodeBlock : std::uint8_t { Codespace, BfChar, BfRange, CidChar, CidRange };

// The block a begin keyword opens, if it is one of these.
std::optional<ToUnicodeBlock> to_unicode_block(std::string_view begin_keyword);

// Pieces a read may add beyond one per entry: a cidrange of code points past
// U+FFFF is stored as one range per 1,024 of them (a low surrogate's span).
inline constexpr std::size_t kMaxCodePointPieces = std::size_t{1} << 16;

struct ToUnicodeState {
  std::vector<std::uint8_t> scratch;  // reused for every decoded string
  std::size_t pieces_left = kMaxCodePointPieces;
};

// Reads the entries of one block up to its end keyword into `map`. The block
// also ends at the end of the data, and at a begin or end keyword of another
// block or usecmap, which is returned for the token loop to act on.
std::optional<postscript::PsObject> read_to_unicode_block(TokenFeed& in, ToUnicodeBlock block,
                                                          CMap& map, ToUnicodeState& state);

// Makes a ToUnicode map's bf ranges, given in reading order, disjoint and
// sorted: an entry takes the codes it names from the entries before it, as
// readers of such maps take the last entry for a code, and an earlier range
// keeps the codes around a later one. Ranges whose start passes their end
// name no code and go.
void overlay_in_reading_order(std::vector<BfRange>& ranges);

}  // namespace pdf_font::cmap::parse
