// Byte-pattern searches over file bytes and windows of them, as the raw
// structure checks use them. Every search is bounded by its window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace pdf_compliance::bytes {

using Bytes = std::span<const uint8_t>;
inline constexpr size_t npos = ~size_t{0};

// PDF white space: NUL, TAB, LF, FF, CR and SPACE. Every token scan of the
// checks splits at these.
constexpr bool is_white(uint8_t c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

inline std::string_view text(Bytes b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The first occurrence of `needle` lying wholly within [from, to); npos when none.
size_t find(Bytes hay, std::string_view needle, size_t from = 0, size_t to = npos);
// The last occurrence lying wholly within [from, to); npos when none.
size_t rfind(Bytes hay, std::string_view needle, size_t from = 0, size_t to = npos);
inline bool contains(Bytes hay, std::string_view needle, size_t from = 0, size_t to = npos) {
  return find(hay, needle, from, to) != npos;
}
bool starts_with_at(Bytes hay, size_t at, std::string_view s);
// The first position at or after `from` holding one of the bytes of `set` (one
// to eight of them); hay.size() when none. Made for the scans through string
// bodies and between tokens, whose stops are a few bytes.
size_t find_first_of(Bytes hay, size_t from, std::string_view set);

// [at, at + length) cut at the end of `hay`, as a (from, to) pair.
struct Span {
  size_t from, to;
};
Span window_after(Bytes hay, size_t at, size_t length);
// The `length` bytes before `at`, cut at the start.
Span window_before(size_t at, size_t length);

// The occurrences of one pattern, asked for with positions that never
// decrease: each byte of the text is searched at most once over all queries,
// so windowed tests at many positions stay linear. Other query orders still
// give correct answers, only without that bound.
class Occurrences {
 public:
  Occurrences(Bytes hay, std::string_view needle) : hay_(hay), needle_(needle) {}

  // The first occurrence starting at or after `from`.
  size_t next(size_t from);
  // Whether an occurrence lies wholly within [from, to).
  bool within(size_t from, size_t to) {
    size_t p = next(from);
    return p != npos && p + needle_.size() <= to;
  }
  // The last occurrence lying wholly before `to` that satisfies `accept`,
  // among those starting at or after `from`; npos when none. Calls must come
  // with non-decreasing `to` for the linear bound.
  template <class Accept>
  size_t last_before(size_t from, size_t to, Accept accept) {
    if (to < last_to_) reset_last();
    last_to_ = to;
    while (true) {
      size_t p = next(scan_);
      if (p == npos || p + needle_.size() > to) break;
      if (accept(p)) last_ = p;
      scan_ = p + 1;
    }
    return last_ != npos && last_ >= from ? last_ : npos;
  }
  size_t last_before(size_t from, size_t to) {
    return last_before(from, to, [](size_t) { return true; });
  }
  std::string_view needle() const { return needle_; }

 private:
  void reset_last() {
    scan_ = 0;
    last_ = npos;
  }
  Bytes hay_;
  std::string_view needle_;
  // The first occurrence at or after searched_from_ (npos: none there).
  size_t searched_from_ = npos;
  size_t found_ = npos;
  // State of last_before: occurrences before scan_ are looked at.
  size_t scan_ = 0, last_ = npos, last_to_ = 0;
};

// Bit k set when p[k] is white space (is_white), for k < len
// (at most 64); the bits from len up are clear.
uint64_t white_space_mask(const uint8_t* p, size_t len);

// Bit k of `delim` set when p[k] ends a content token (white space or one of
// "()<>[]{}/"), and of `open` when p[k] opens a token of its own ("(", "<" or
// "/"); of `digit` when p[k] is "0" to "9", of `zero` when it is "0", of
// `point` when it is "."; for k < len (at most 64); the bits from len up are
// clear. The last three give a number token's shape without a byte loop.
struct DelimiterMasks {
  uint64_t delim = 0, open = 0;
  uint64_t digit = 0, zero = 0, point = 0;
};
DelimiterMasks delimiter_masks(const uint8_t* p, size_t len);

// Bit k of `stop` set when p[k] is white space or "(", and of `other` when p[k]
// is none of the bytes an operator is made of (ASCII letters, "*", "'", '"'),
// for k < len (at most 64); the bits from len up are clear.
struct OperatorMasks {
  uint64_t stop = 0, other = 0;
};
OperatorMasks operator_masks(const uint8_t* p, size_t len);

// The runs of for_each_non_white_run in bytes holding a NUL, read byte by
// byte: a NUL inside a literal string is a byte of the string (two-byte
// codes write one before nearly every character), outside one white space.
template <class F>
void for_each_non_white_run_with_nul(Bytes b, F&& f) {
  const size_t n = b.size();
  size_t depth = 0, start = 0;
  bool open = false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = b[i];
    const bool white = c == 0 ? depth == 0 : is_white(c);
    if (depth > 0) {
      if (c == '\\') {
        if (!open && !white) start = i, open = true;
        ++i;
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')') --depth;
    } else if (c == '(') {
      depth = 1;
    }
    if (white && open) {
      f(start, i);
      open = false;
    } else if (!white && !open) {
      start = i;
      open = true;
    }
  }
  if (open) f(start, n);
}

// f(from, to) for every maximal run of bytes that are not white space (as
// white_space_mask reads it), in order. Runs are found 64 bytes at a time
// from bit masks rather than byte by byte: content tokens are short, and a
// byte loop pays a mispredicted branch at nearly every token edge.
template <class F>
void for_each_non_white_run(Bytes b, F&& f) {
  const size_t n = b.size();
  if (n > 0 && std::memchr(b.data(), 0, n)) return for_each_non_white_run_with_nul(b, f);
  bool open = false;  // a run started in an earlier block or earlier here
  size_t start = 0;
  for (size_t base = 0; base < n; base += 64) {
    const size_t len = n - base < 64 ? n - base : 64;
    const uint64_t valid = len == 64 ? ~uint64_t{0} : (uint64_t{1} << len) - 1;
    const uint64_t white = white_space_mask(b.data() + base, len);
    const uint64_t other = ~white & valid;
    uint64_t from = ~uint64_t{0};  // the bits still to look at
    while (true) {
      const uint64_t edge = (open ? white : other) & from;
      if (!edge) break;
      const auto k = static_cast<unsigned>(__builtin_ctzll(edge));
      if (open) {
        f(start, base + k);
      } else {
        start = base + k;
      }
      open = !open;
      from = k == 63 ? 0 : ~uint64_t{0} << (k + 1);
    }
  }
  if (open) f(start, n);
}

}  // namespace pdf_compliance::bytes
