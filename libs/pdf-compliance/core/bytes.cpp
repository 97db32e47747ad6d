/*
 * Searches byte buffers and classifies their bytes, taking sixteen at a time where SSE2 is
 * available and single bytes for the remainder or on other targets. Searches return offsets into
 * the whole buffer; find and rfind give npos when nothing matches, whereas find_first_of gives the
 * buffer's size. The mask functions set bit k for byte p[k], so one call covers at most 64 bytes.
 * Vector and scalar paths must agree on every byte class, or a byte's result would depend on its
 * place in the block. Occurrences sits on top of find and reuses its last answer while that still
 * holds.
 */
#include "pdf-compliance/core/bytes.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pdf_compliance::bytes {

size_t find(Bytes hay, std::string_view needle, size_t from, size_t to) {
  if (to > hay.size()) to = hay.size();
  // The order matters: once `from >= to` is ruled out, `to - from` cannot wrap. A match must lie
  // wholly before `to`.
  if (from >= to || needle.empty() || to - from < needle.size()) return npos;
  const uint8_t* h = hay.data();
  // Handled apart because the pair search below reads a second needle byte.
  if (needle.size() == 1) {
    const void* hit = std::memchr(h + from, static_cast<uint8_t>(needle[0]), to - from);
    return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - h) : npos;
  }
  // Most searches are for short needles over whole content streams: blocks
  // holding no pair of the needle's first two bytes are passed over whole,
  // tested 16 bytes a compare.
  const uint8_t a = static_cast<uint8_t>(needle[0]), b = static_cast<uint8_t>(needle[1]);
  // With `to` at 100 and a needle of 4 bytes this is 96, whose match would end exactly at `to`.
  const size_t last = to - needle.size();  // the last candidate start
  constexpr size_t kBlock = 64;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a)), vb = _mm_set1_epi8(static_cast<char>(b));
  // Lane k is set where the needle's first two bytes stand at at + k. The second load reaches one
  // byte further, to at + 16, which the block loop's condition allows for.
  auto pairs_at = [&](size_t at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at + 1));
    return _mm_and_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(y, vb));
  };
#endif
  size_t i = from;
  while (i <= last) {
    // Every candidate of the block and the byte after it lie before `to`.
    while (last - i >= kBlock) {
#if defined(__SSE2__)
      const __m128i pairs = _mm_or_si128(_mm_or_si128(pairs_at(i), pairs_at(i + 16)),
                                         _mm_or_si128(pairs_at(i + 32), pairs_at(i + 48)));
      if (_mm_movemask_epi8(pairs)) break;
#else
      unsigned pairs = 0;
      for (size_t k = 0; k < kBlock; ++k) pairs |= (h[i + k] == a) & (h[i + k + 1] == b);
      if (pairs) break;
#endif
      i += kBlock;
    }
    // Covers the block that held a pair, or the short tail. If no full match turns up, `i` stands
    // one past `stop` and the outer loop goes back to skipping blocks.
    const size_t stop = std::min(last, i + kBlock - 1);
    for (; i <= stop; ++i)
      if (h[i] == a && h[i + 1] == b &&
          std::memcmp(h + i + 2, needle.data() + 2, needle.size() - 2) == 0)
        return i;
  }
  return npos;
}

namespace {

// find_first_of over a set padded to N bytes.
template <size_t N>
size_t find_any(Bytes hay, size_t from, std::string_view set) {
  // A `from` at or past the end falls through both loops and gives `n`, the same answer as no
  // match.
  const size_t n = hay.size();
  const uint8_t* h = hay.data();
  // A shorter set repeats its first byte.
  uint8_t s[N];
  // For N = 4 the set "()" becomes "()((", which matches the same bytes. The set must not be
  // empty, since its first byte is the filler.
  for (size_t k = 0; k < N; ++k) s[k] = static_cast<uint8_t>(set[k < set.size() ? k : 0]);
  size_t i = from;
#if defined(__SSE2__)
  __m128i v[N];
  for (size_t k = 0; k < N; ++k) v[k] = _mm_set1_epi8(static_cast<char>(s[k]));
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
    __m128i hit = _mm_cmpeq_epi8(x, v[0]);
    for (size_t k = 1; k < N; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, v[k]));
    // The lowest set bit is the earliest matching byte of the sixteen.
    if (const int m = _mm_movemask_epi8(hit)) return i + static_cast<size_t>(__builtin_ctz(m));
  }
#endif
  for (; i < n; ++i)
    for (size_t k = 0; k < N; ++k)
      if (h[i] == s[k]) return i;
  return n;
}

bool white(uint8_t c) { return is_white(c); }

#if defined(__SSE2__)
__m128i lanes_equal(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }

// Lanes of `v` from `lo` to `hi`, as unsigned bytes.
__m128i lanes_between(__m128i v, char lo, char hi) {
  // A lane is at least `lo` when max(v, lo) leaves it unchanged, and at most `hi` when min(v, hi)
  // does. SSE2's ordered byte compares are signed and would misplace bytes from 0x80 up.
  return _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(lo)), v),
                       _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(hi)), v));
}

// Lanes of `v` holding one of white()'s bytes.
__m128i white_lanes(__m128i v) {
  // Must list the same bytes as is_white, which the scalar tails use through white().
  return _mm_or_si128(_mm_or_si128(_mm_or_si128(lanes_equal(v, 9), lanes_equal(v, 10)),
                                   _mm_or_si128(lanes_equal(v, 12), lanes_equal(v, 13))),
                      _mm_or_si128(lanes_equal(v, 32), lanes_equal(v, 0)));
}
#endif

}  // namespace

size_t find_first_of(Bytes hay, size_t from, std::string_view set) {
  // `set` may hold one to eight bytes; the smaller instance saves four compares per step.
  return set.size() <= 4 ? find_any<4>(hay, from, set) : find_any<8>(hay, from, set);
}

// `len` must not exceed 64, as the shifts fill a 64-bit mask. For "a b" followed by a line feed,
// bits 1 and 3 are set, giving 10.
uint64_t white_space_mask(const uint8_t* p, size_t len) {
  uint64_t mask = 0;
  size_t k = 0;
#if defined(__SSE2__)
  for (; k + 16 <= len; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(white_lanes(v)))} << k;
  }
#endif
  for (; k < len; ++k) mask |= uint64_t{white(p[k])} << k;
  return mask;
}

// Opening bytes are also set in `delim`, and zeros also in `digit`. For "1.0(" the masks are digit
// 5, zero 4, point 2, open 8 and delim 8. `len` is at most 64.
DelimiterMasks delimiter_masks(const uint8_t* p, size_t len) {
  DelimiterMasks out;
  size_t k = 0;
#if defined(__SSE2__)
  const auto eq = lanes_equal;
  const __m128i x20 = _mm_set1_epi8(0x20);
  for (; k + 16 <= len; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i open = _mm_or_si128(_mm_or_si128(eq(v, '('), eq(v, '<')), eq(v, '/'));
    // "[" and "{", "]" and "}" differ only in 0x20.
    const __m128i folded = _mm_or_si128(v, x20);
    const __m128i close = _mm_or_si128(_mm_or_si128(eq(v, ')'), eq(v, '>')),
                                       _mm_or_si128(eq(folded, '{'), eq(folded, '}')));
    const __m128i delim = _mm_or_si128(_mm_or_si128(white_lanes(v), open), close);
    const __m128i digit = lanes_between(v, '0', '9');
    auto bits = [k](__m128i m) {
      return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(m))} << k;
    };
    out.delim |= bits(delim);
    out.open |= bits(open);
    out.digit |= bits(digit);
    out.zero |= bits(eq(v, '0'));
    out.point |= bits(eq(v, '.'));
  }
#endif
  for (; k < len; ++k) {
    const uint8_t c = p[k];
    const bool open = c == '(' || c == '<' || c == '/';
    const bool delim =
        open || white(c) || c == ')' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}';
    out.delim |= uint64_t{delim} << k;
    out.open |= uint64_t{open} << k;
    out.digit |= uint64_t{c >= '0' && c <= '9'} << k;
    out.zero |= uint64_t{c == '0'} << k;
    out.point |= uint64_t{c == '.'} << k;
  }
  return out;
}

// `other` marks whatever cannot belong to an operator made of letters, "*" and quotes, so it
// includes the `stop` bytes. For "q1 " `other` is 6 (the digit and the space) and `stop` is 4.
// `len` is at most 64.
OperatorMasks operator_masks(const uint8_t* p, size_t len) {
  OperatorMasks out;
  size_t k = 0;
#if defined(__SSE2__)
  const auto eq = lanes_equal;
  const __m128i x20 = _mm_set1_epi8(0x20);
  for (; k + 16 <= len; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i stop = _mm_or_si128(white_lanes(v), eq(v, '('));
    // Letters of either case: "a" to "z" once folded.
    const __m128i letter = lanes_between(_mm_or_si128(v, x20), 'a', 'z');
    const __m128i op =
        _mm_or_si128(_mm_or_si128(letter, eq(v, '*')), _mm_or_si128(eq(v, '\''), eq(v, '"')));
    out.stop |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(stop))} << k;
    // The complement also sets the upper half of the int; the cast to 16 bits drops it, as it
    // would otherwise spill into the bits of later bytes.
    out.other |= uint64_t{static_cast<uint16_t>(~_mm_movemask_epi8(op))} << k;
  }
#endif
  for (; k < len; ++k) {
    const uint8_t c = p[k];
    const bool stop = white(c) || c == '(';
    const bool op =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*' || c == '\'' || c == '"';
    out.stop |= uint64_t{stop} << k;
    out.other |= uint64_t{!op} << k;
  }
  return out;
}

size_t rfind(Bytes hay, std::string_view needle, size_t from, size_t to) {
  if (to > hay.size()) to = hay.size();
  if (from >= to || needle.empty() || to - from < needle.size()) return npos;
  const uint8_t first = static_cast<uint8_t>(needle[0]);
  size_t end = to - needle.size() + 1;  // candidates start in [from, end)
  while (end > from) {
    // Finds the last candidate by its first byte. In "abab" with needle "ab", end is 3, the hit is
    // at 2 and the full compare succeeds there.
    const void* hit = memrchr(hay.data() + from, first, end - from);
    if (!hit) return npos;
    size_t p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - hay.data());
    if (std::memcmp(hay.data() + p, needle.data(), needle.size()) == 0) return p;
    // Leaves the failed candidate out of the next round, so the range shrinks each time and the
    // loop ends.
    end = p;
  }
  return npos;
}

bool starts_with_at(Bytes hay, size_t at, std::string_view s) {
  // The bound on `at` comes first so that the subtraction cannot wrap. An empty `s` matches even
  // at the very end.
  return at <= hay.size() && hay.size() - at >= s.size() &&
         std::memcmp(hay.data() + at, s.data(), s.size()) == 0;
}

Span window_after(Bytes hay, size_t at, size_t length) {
  size_t from = at < hay.size() ? at : hay.size();
  // Compares the remaining length instead of adding first, so a huge `length` cannot overflow. For
  // 100 bytes, at 90 and length 20 give {90, 100}.
  size_t to = hay.size() - from < length ? hay.size() : from + length;
  return {from, to};
}

// Ends just before `at` and stops at 0: at 5 with length 20 gives {0, 5}. No buffer is passed, so
// `at` is not clamped.
Span window_before(size_t at, size_t length) { return {at > length ? at - length : 0, at}; }

size_t Occurrences::next(size_t from) {
  // The last answer holds for any start between the earlier start and the hit. After a search from
  // 10 that found 40, next(25) returns 40 at once, while next(41) and next(5) search again. A
  // remembered npos covers every later start; npos in searched_from_ means there is no earlier
  // search to reuse.
  if (searched_from_ != npos && searched_from_ <= from && (found_ == npos || found_ >= from))
    return found_;
  searched_from_ = from;
  found_ = find(hay_, needle_, from);
  return found_;
}

}  // namespace pdf_compliance::bytes
