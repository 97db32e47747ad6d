// Implementation limits of pages and their content: media-box size and
// coordinates, numbers and strings in content, names, arrays, dictionaries,
// page-tree kids and graphics-state nesting.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pdf-compliance/core/object_cache.hpp"

namespace pdf_compliance {

class RunContext;

namespace check {

using ByteSpan = std::span<const uint8_t>;

// Media boxes, content numbers, names, strings, arrays, kids, dictionaries,
// q nesting and DeviceN components, for `part` (1 to 4).
void check_page_dimensions_with_cache(RunContext& run, const ObjectCache& cache, uint8_t part);

// How a numeric token is written: `real` when it holds a point or an
// exponent mark; `plain` when it is a plainly written number
// ([+-]digits[.digits], no exponent) short enough to be within every limit
// unparsed, as most content numbers are. Nine digits stay within 32 bits;
// four whole digits stay below 32767, and at most 30 fraction digits keep a
// non-zero value above the smallest normal float. Leading zeros do not count.
struct NumberShape {
  bool real = false;
  bool plain = false;
  friend bool operator==(const NumberShape&, const NumberShape&) = default;
};
// The shape of token `t` (not empty) read byte by byte.
NumberShape number_shape(ByteSpan t);

// The numeric tokens of content bytes in order: tokens that begin with a
// digit, "+", "-" or "." outside comments, strings, names, hexadecimal
// strings and inline-image data.
class NumericTokens {
 public:
  explicit NumericTokens(ByteSpan b) : b_(b) {}
  // The next numeric token; empty at the end.
  ByteSpan next();
  // The shape of the token next() last gave, as number_shape reads it.
  NumberShape shape() const { return shape_; }

 private:
  // The first position at or after `i` holding a token delimiter (`delim`),
  // or else one that is not a delimiter stepped over alone; n when none.
  size_t seek(size_t i, bool delim);
  // Reads the masks of the 64 bytes from `block` (a multiple of 64).
  [[gnu::noinline]] void load(size_t block);
  // The shape of [start, end) from the block's masks, when the token lies
  // within the block; else from its bytes.
  NumberShape shape_of(size_t start, size_t end) const;

  ByteSpan b_;
  size_t i_ = 0;
  // Delimiter masks of the 64 bytes from block_ (npos: none yet): token edges
  // and number shapes come from bits rather than a branch on every byte.
  size_t block_ = ~size_t{0};
  uint64_t delim_ = 0, open_ = 0;
  uint64_t digit_ = 0, zero_ = 0, point_ = 0;
  NumberShape shape_;
};

// The bounds of reals: the largest magnitude, and whether non-zero values
// closer to 0 than kSmallestNonZeroReal are faults.
struct RealBounds {
  double max_abs;
  bool near_zero;
};
// Which bound a real passed.
enum class RealFault : uint8_t { None, TooLarge, NearZero };

// Both scans below in one pass.
struct ContentNumbers {
  RealFault real = RealFault::None;  // the first real out of bounds
  bool integer = false;              // an integer out of range
};
ContentNumbers scan_content_stream_numbers(ByteSpan b, RealBounds bounds);
// The first numeric token written as a real (with ".", "e" or "E") that is
// out of `bounds`, and which bound it passed.
RealFault scan_content_stream_reals(ByteSpan b, RealBounds bounds);
// Some numeric token written as an integer lies outside the 32-bit range.
bool scan_content_stream_integers(ByteSpan b);

// Output that inflating inline-image data may produce in one run before the
// string scan takes every image's data as ending at its EI instead.
inline constexpr uint64_t kInlineInflateBudget = uint64_t{256} << 20;
// Some string written in the content is longer than `limit` bytes.
// `inflate_budget` is spent by inflating Flate inline-image data.
bool has_long_content_string(ByteSpan b, size_t limit, uint64_t& inflate_budget);

}  // namespace check

}  // namespace pdf_compliance
