// The content lexers of the page-limit checks: numeric tokens, q nesting and
// string lengths.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/document/content.hpp"
#include "pdf-compliance/document/limits.hpp"
#include "pdf-compliance/document/page_limits.hpp"

namespace pdf_compliance::check {

namespace {

using bytes::npos;

// The first "EI" at or after `from` between white space (or before "/" or the
// end).
size_t inline_image_end(ByteSpan b, size_t from) {
  for (size_t p = bytes::find(b, "EI", from); p != npos; p = bytes::find(b, "EI", p + 1)) {
    if (p == 0) continue;
    const uint8_t before = b[p - 1];
    if (is_ws(before) && (p + 2 == b.size() || is_ws(b[p + 2]) || b[p + 2] == '/')) return p;
  }
  return npos;
}

std::optional<double> token_value(ByteSpan t) {
  if (!text::is_utf8(t)) return std::nullopt;
  return parse_real(as_text(t));
}

// Bytes of a literal string's value that the string scan counts, and where
// the scan goes on; `given_up` when it nests more than 32 deep.
struct LiteralLength {
  uint64_t length = 0;
  size_t next = 0;
  bool given_up = false;
};

LiteralLength literal_length(ByteSpan b, size_t open) {
  constexpr int kMaxDepth = 32;
  const size_t n = b.size();
  LiteralLength out;
  int depth = 1;
  size_t i = open + 1;
  auto octal = [](uint8_t c) { return c >= '0' && c <= '7'; };
  while (i < n) {
    // Plain bytes count one each.
    const size_t stop = bytes::find_first_of(b, i, "\\()");
    out.length += stop - i;
    i = stop;
    if (i == n) break;
    const uint8_t c = b[i];
    if (c == '\\') {
      if (i + 1 >= n) {
        i = n;
        break;
      }
      const uint8_t d = b[i + 1];
      i += 2;
      if (octal(d)) {
        for (int k = 0; k < 2 && i < n && octal(b[i]); ++k) ++i;
        ++out.length;
      } else if (d == '\r') {
        if (i < n && b[i] == '\n') ++i;
      } else if (d != '\n') {
        ++out.length;
      }
      continue;
    }
    ++i;
    if (c == '(') {
      if (++depth > kMaxDepth) {
        out.given_up = true;
        break;
      }
    } else if (c == ')' && --depth == 0) {
      out.next = i;
      return out;
    }
    ++out.length;
  }
  out.next = i;
  return out;
}

// Inflates zlib data, discarding the output; the input bytes consumed and
// whether the stream ended. Stops with failure when the budget is spent.
std::pair<size_t, bool> inflate_through(ByteSpan data, uint64_t& budget) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return {0, false};
  std::array<uint8_t, 32768> out;
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT_MAX));
  bool ended = false;
  while (budget > 0) {
    zs.next_out = out.data();
    zs.avail_out = out.size();
    const int ret = inflate(&zs, Z_NO_FLUSH);
    const uint64_t produced = out.size() - zs.avail_out;
    budget -= std::min(budget, produced);
    if (ret == Z_STREAM_END) {
      ended = true;
      break;
    }
    if (ret != Z_OK) break;
  }
  const size_t consumed = zs.total_in;
  inflateEnd(&zs);
  return {consumed, ended};
}

}  // namespace

void NumericTokens::load(size_t block) {
  const size_t n = b_.size();
  const auto m = bytes::delimiter_masks(b_.data() + block, std::min<size_t>(64, n - block));
  block_ = block;
  delim_ = m.delim;
  open_ = m.open;
  digit_ = m.digit;
  zero_ = m.zero;
  point_ = m.point;
}

// Inline in next(), with the masks loaded out of line: a call for every
// token edge spent more on saving registers than on finding the edge.
[[gnu::always_inline]] inline size_t NumericTokens::seek(size_t i, bool delim) {
  const size_t n = b_.size();
  while (i < n) {
    const size_t block = i & ~size_t{63};
    if (block != block_) load(block);
    // Bits past the end are clear in delim_, so the second form finds them.
    const uint64_t hits = (delim ? delim_ : ~(delim_ & ~open_)) >> (i & 63);
    if (hits) return std::min(n, i + static_cast<size_t>(__builtin_ctzll(hits)));
    i = block + 64;
  }
  return n;
}

[[gnu::noinline]] NumberShape number_shape(ByteSpan t) {
  NumberShape out;
  size_t i = t[0] == '+' || t[0] == '-' ? 1 : 0;
  size_t whole = 0, fraction = 0, digits = 0;
  bool point = false, other = false;
  for (; i < t.size(); ++i) {
    const uint8_t c = t[i];
    if (c == '.') {
      out.real = true;
      other = other || point;
      point = true;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (point)
        ++fraction;
      else if (whole > 0 || c != '0')
        ++whole;
    } else {
      out.real = out.real || c == 'e' || c == 'E';
      other = true;
    }
  }
  out.plain = !other && digits > 0 && (point ? whole <= 4 && fraction <= 30 : whole <= 9);
  return out;
}

[[gnu::always_inline]] inline NumberShape NumericTokens::shape_of(size_t start, size_t end) const {
  const ByteSpan t = b_.subspan(start, end - start);
  if (start < block_ || end - block_ > 64) return number_shape(t);
  const auto e = static_cast<unsigned>(end - block_);
  const unsigned s = static_cast<unsigned>(start - block_) + (t[0] == '+' || t[0] == '-');
  const uint64_t below_end = e == 64 ? ~uint64_t{0} : (uint64_t{1} << e) - 1;
  const uint64_t range = s >= e ? 0 : below_end & (~uint64_t{0} << s);
  const uint64_t digits = digit_ & range, points = point_ & range;
  // Anything but digits and points (an exponent, a second sign): read the bytes.
  if (range & ~(digits | points)) return number_shape(t);
  NumberShape out;
  out.real = points != 0;
  if (!digits || (points & (points - 1))) return out;
  // Only digits and at most one point lie in the range: the whole part runs
  // from the first digit other than "0" to the point (or the end).
  const unsigned whole_end = points ? static_cast<unsigned>(__builtin_ctzll(points)) : e;
  const uint64_t significant = digits & ~zero_ & (points ? points - 1 : below_end);
  const unsigned whole =
      significant ? whole_end - static_cast<unsigned>(__builtin_ctzll(significant)) : 0;
  out.plain = points ? whole <= 4 && e - whole_end - 1 <= 30 : whole <= 9;
  return out;
}

ByteSpan NumericTokens::next() {
  // The position is a local while lexing: stored in the object, every byte
  // read (which may alias it) would write it back to memory first.
  const size_t n = b_.size();
  const uint8_t* b = b_.data();
  size_t i = i_;
  ByteSpan out;
  while (i < n) {
    // White space, brackets, braces, and a ">" or ")" on its own.
    i = seek(i, false);
    if (i == n) break;
    const uint8_t c = b[i];
    if (c == '%') {
      while (i < n && b[i] != '\n' && b[i] != '\r') ++i;
      if (i == n) break;
    } else if (c == '(') {
      i = skip_literal(b_, i);
    } else if (c == '/') {
      i = seek(i + 1, true);
    } else if (c == '<') {
      if (i + 1 < n && b[i + 1] == '<') {
        i += 2;
      } else {
        const size_t close = bytes::find(b_, ">", i + 1);
        i = close == npos ? n : close + 1;
      }
    } else {
      const size_t start = i;
      i = seek(i + 1, true);
      ByteSpan t = b_.subspan(start, i - start);
      if (as_text(t) == "ID") {
        const size_t ei = inline_image_end(b_, i);
        if (ei == npos) {
          i = n;
          break;
        }
        i = ei + 2;
      } else if (is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
        out = t;
        shape_ = shape_of(start, i);
        break;
      }
    }
  }
  i_ = i;
  return out;
}

namespace {

RealFault real_fault(ByteSpan t, RealBounds bounds) {
  auto v = token_value(t);
  if (!v || std::isnan(*v)) return RealFault::None;
  const double a = std::fabs(*v);
  if (a > bounds.max_abs) return RealFault::TooLarge;
  if (bounds.near_zero && a != 0 && a < kSmallestNonZeroReal) return RealFault::NearZero;
  return RealFault::None;
}

bool integer_out_of_range(ByteSpan t) {
  auto v = token_value(t);
  return v && (*v < -2147483648.0 || *v > 2147483647.0);
}

}  // namespace

ContentNumbers scan_content_stream_numbers(ByteSpan b, RealBounds bounds) {
  ContentNumbers out;
  // A plain real is within 10000; a smaller bound parses every real.
  const bool plain_reals = bounds.max_abs >= 1e4;
  NumericTokens tokens(b);
  for (ByteSpan t = tokens.next(); !t.empty() && !(out.real != RealFault::None && out.integer);
       t = tokens.next()) {
    const auto [real, plain] = tokens.shape();
    if (real) {
      if ((plain && plain_reals) || out.real != RealFault::None) continue;
      out.real = real_fault(t, bounds);
    } else if (!plain) {
      out.integer = out.integer || integer_out_of_range(t);
    }
  }
  return out;
}

RealFault scan_content_stream_reals(ByteSpan b, RealBounds bounds) {
  NumericTokens tokens(b);
  for (ByteSpan t = tokens.next(); !t.empty(); t = tokens.next()) {
    const auto [real, plain] = tokens.shape();
    if (!real || (bounds.max_abs >= 1e4 && plain)) continue;
    if (const RealFault f = real_fault(t, bounds); f != RealFault::None) return f;
  }
  return RealFault::None;
}

bool scan_content_stream_integers(ByteSpan b) {
  NumericTokens tokens(b);
  for (ByteSpan t = tokens.next(); !t.empty(); t = tokens.next())
    if (const auto [real, plain] = tokens.shape(); !real && !plain && integer_out_of_range(t))
      return true;
  return false;
}

bool has_long_content_string(ByteSpan b, size_t limit, uint64_t& inflate_budget) {
  // Between strings and comments only the tokens "BI" and "ID" matter: the
  // scan goes from one byte that may start one of those to the next, and
  // from delimiter to delimiter, rather than token by token.
  const size_t n = b.size();
  size_t i = 0, dict_start = 0;
  size_t after = 0;  // where the last string, comment or "<<" ended: a token may start there
  auto starts_string = [&](size_t at) { return b[at] == '(' && !(at > 0 && b[at - 1] > '~'); };
  // Whether a token ends at `at`.
  auto token_end = [&](size_t at) {
    return at == n || is_ws(b[at]) || b[at] == '%' || b[at] == '<' || starts_string(at);
  };
  while (true) {
    i = bytes::find_first_of(b, i, "%<(BI");
    if (i >= n) return false;
    const uint8_t c = b[i];
    if (c == '%') {
      while (i < n && b[i] != '\n' && b[i] != '\r') ++i;
      if (i == n) return false;
      after = i;
    } else if (c == '<') {
      if (i + 1 < n && b[i + 1] == '<') {
        i += 2;
        after = i;
        continue;
      }
      uint64_t digits = 0;
      for (++i; i < n && b[i] != '>'; ++i) digits += is_hex_digit(b[i]);
      if (i < n) ++i;
      if ((digits + 1) / 2 > limit) return true;
      after = i;
    } else if (c == '(') {
      if (!starts_string(i)) {
        ++i;
        continue;
      }
      const LiteralLength s = literal_length(b, i);
      if (!s.given_up && s.length > limit) return true;
      i = s.next;
      after = i;
    } else {
      const size_t start = i++;
      const bool token_start = start == after || is_ws(b[start - 1]);
      if (!token_start || i == n || !token_end(i + 1)) continue;
      if (c == 'B' && b[i] == 'I') {
        dict_start = start;
        i = start + 2;
      } else if (c == 'I' && b[i] == 'D') {
        i = start + 2;
        size_t search = i;
        const ByteSpan dict = b.subspan(dict_start, start - dict_start);
        if (bytes::contains(dict, "/Fl") && inflate_budget > 0) {
          const size_t data = i < n && is_ws(b[i]) ? i + 1 : i;
          auto [consumed, ended] = inflate_through(b.subspan(data), inflate_budget);
          search = data + consumed;
          if (ended && consumed > 0) {
            while (search < n && is_ws(b[search])) ++search;
            if (bytes::starts_with_at(b, search, "EI")) search += 2;
            i = search;
            after = i;
            continue;
          }
        }
        // The data ends at an EI between white space (or before the end).
        size_t p = bytes::find(b, "EI", search);
        while (p != npos && !(p > 0 && is_ws(b[p - 1]) && (p + 2 == n || is_ws(b[p + 2]))))
          p = bytes::find(b, "EI", p + 1);
        if (p == npos) return false;
        i = p + 2;
        after = i;
      }
    }
  }
}

}  // namespace pdf_compliance::check
