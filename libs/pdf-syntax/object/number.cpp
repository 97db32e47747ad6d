#include "pdf-syntax/object/number.hpp"

#include <cmath>
#include <limits>

#include "support/log.hpp"

namespace pdf_syntax {

namespace {

constexpr double kPowersOf10[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

double pow10_by_squaring(uint64_t k) {
  double result = 1.0, base = 10.0;
  while (k) {
    if (k & 1) result *= base;
    base *= base;
    k >>= 1;
  }
  return result;
}

}  // namespace

std::optional<int64_t> integer_token_value(bool negative, std::span<const uint8_t> digits) {
  size_t i = 0;
  while (i < digits.size() && digits[i] == '0') ++i;
  if (digits.size() - i > 19) return std::nullopt;
  // Gathered as a negative number, so that the minimum value fits.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  for (; i < digits.size(); ++i) {
    const int d = digits[i] - '0';
    if (d < 0 || d > 9) return std::nullopt;
    if (value < kMin / 10 || value * 10 < kMin + d) return std::nullopt;
    value = value * 10 - d;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

float held_f32(double v) {
  constexpr float kMax = std::numeric_limits<float>::max();
  if (std::isnan(v)) return 0;
  if (v > static_cast<double>(kMax)) return kMax;
  if (v < -static_cast<double>(kMax)) return -kMax;
  return static_cast<float>(v);
}

float Number::as_held_f32() const { return held_f32(as_f64()); }

int64_t Number::as_i64() const {
  if (is_integer()) return int_;
  double x = real_;
  int64_t v;
  if (std::isnan(x)) {
    v = 0;
  } else if (x > 9223372036854774784.0) {
    v = INT64_MAX;
  } else if (x < -9223372036854775808.0) {
    v = INT64_MIN;
  } else {
    v = static_cast<int64_t>(x);  // truncation toward zero
  }
  if (std::isnan(x) || std::trunc(x) != x) {
    TW_DEBUG("pdf_syntax::object::number", "float {} was truncated to {}", x, v);
  }
  return v;
}

namespace {

// One number at the cursor; `past_i64` tells an integer that no signed
// 64-bit integer holds, whose value wraps modulo 2^64.
std::optional<Number> lex_number(Reader& r, bool& past_i64) {
  past_i64 = false;
  const size_t start = r.offset;
  const uint8_t* d = r.data.data();
  const size_t n = r.data.size();
  size_t i = r.offset;
  if (i >= n) return std::nullopt;
  bool negative = false;
  bool plus = false;
  if (d[i] == '-') {
    negative = true;
    ++i;
  } else if (d[i] == '+') {
    plus = true;
    ++i;
  }
  if (i >= n) {
    if (negative) {
      r.offset = i;
      return Number::integer(0);
    }
    (void)plus;
    return std::nullopt;
  }
  const size_t digits_start = i;
  uint64_t mantissa = 0;
  // Past 19 digits the exact accumulator would wrap: the digits go on in a double too,
  // so a long real keeps its magnitude (a validator must see 1e39 written out).
  double wide = 0;
  bool overflow = false;
  uint64_t frac_digits = 0;
  bool point = false;
  bool digit = false;
  // Nineteen digits cannot wrap the accumulator, so the overflow test waits
  // for the twentieth.
  size_t digits = 0;
  while (i < n) {
    uint8_t b = d[i];
    if (b >= '0' && b <= '9') {
      const unsigned digit_value = b - '0';
      if (++digits > 19 && !overflow && mantissa > (UINT64_MAX - digit_value) / 10) {
        overflow = true;
        wide = static_cast<double>(mantissa);
      }
      // Once the accumulator is full, a fraction digit no longer moves the
      // value: counting it would divide by a power of ten that overflows (a
      // written-out pi of thousands of digits would read as NaN).
      if (overflow && !point) wide = wide * 10 + digit_value;
      mantissa = mantissa * 10 + digit_value;  // wraps modulo 2^64
      if (point && !overflow) ++frac_digits;
      digit = true;
      ++i;
    } else if (b == '.') {
      if (point) break;
      point = true;
      ++i;
    } else if (b == '-') {
      if (!digit) break;
      ++i;
      while (i < n && (is_digit(d[i]) || d[i] == '-')) ++i;
      break;
    } else {
      break;
    }
  }
  if (!digit) {
    if (negative || point) {
      r.offset = i;
      return Number::integer(0);
    }
    r.offset = start;
    return std::nullopt;
  }
  if (i < n && !is_white_or_delim(d[i])) {
    r.offset = start;
    return std::nullopt;
  }
  r.offset = i;
  if (!point) {
    // Eighteen digits or fewer always fit: the exact accumulator holds them.
    if (digits <= 18)
      return Number::integer(negative ? -static_cast<int64_t>(mantissa)
                                      : static_cast<int64_t>(mantissa));
    // Without a point the digits counted run unbroken from the start, up to
    // the end or a '-' whose tail is skipped.
    if (auto v = integer_token_value(negative, std::span<const uint8_t>(d + digits_start, digits)))
      return Number::integer(*v);
    // Past 64 bits the value wraps modulo 2^64 for those who keep it: repair
    // reads the damaged header "3 18446744073709551616 obj" as generation 0
    // and so keeps that page.
    past_i64 = true;
    int64_t v = static_cast<int64_t>(mantissa);
    if (negative) v = static_cast<int64_t>(0 - mantissa);
    return Number::integer(v);
  }
  double v = overflow ? wide : static_cast<double>(mantissa);
  if (frac_digits >= 1 && frac_digits <= 19) {
    v /= kPowersOf10[frac_digits];
  } else if (frac_digits >= 20) {
    v /= pow10_by_squaring(frac_digits);
  }
  if (negative) v = -v;
  return Number::real(v);
}

}  // namespace

std::optional<Number> read_number(Reader& r) {
  bool past_i64 = false;
  return lex_number(r, past_i64);
}

Lexed<Number> read_number_value(Reader& r, const ReaderContext& ctx) {
  bool past_i64 = false;
  auto n = lex_number(r, past_i64);
  if (!n) return std::unexpected(Unread::Absent);
  if (past_i64 && !ctx.in_content_stream()) return std::unexpected(Unread::Unheld);
  return *n;
}

std::optional<int32_t> read_id_part(Reader& r) {
  const size_t start = r.offset;
  auto n = read_number(r);
  const int64_t v = n ? n->as_i64() : 0;
  if (!n || v < INT32_MIN || v > INT32_MAX) {
    r.offset = start;
    return std::nullopt;
  }
  return static_cast<int32_t>(v);
}

std::optional<ObjectIdentifier> reference_numbers(std::span<const uint8_t> number,
                                                  std::span<const uint8_t> generation) {
  const auto part = [](std::span<const uint8_t> token) -> std::optional<int32_t> {
    const bool sign = !token.empty() && (token[0] == '+' || token[0] == '-');
    auto v = integer_token_value(sign && token[0] == '-', token.subspan(sign ? 1 : 0));
    if (!v || *v < 0 || *v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(*v);
  };
  auto n = part(number), g = part(generation);
  if (!n || !g) return std::nullopt;
  return ObjectIdentifier{*n, *g};
}

std::optional<Number> Number::read(Reader& r, const ReaderContext& ctx) {
  return detail::held(read_number_value(r, ctx));
}

bool Number::skip(Reader& r, bool) {
  const uint8_t* d = r.data.data();
  const size_t n = r.data.size();
  size_t i = r.offset;
  bool sign = false;
  if (i < n && (d[i] == '+' || d[i] == '-')) {
    sign = true;
    ++i;
  }
  if (i >= n) {
    r.offset = i;
    return false;
  }
  auto digits_or_minus = [&] {
    while (i < n && (is_digit(d[i]) || d[i] == '-')) ++i;
  };
  uint8_t b = d[i];
  if (b == '-' || is_digit(b)) {
    ++i;
    digits_or_minus();
    if (i < n && d[i] == '.') {
      ++i;
      digits_or_minus();
    }
  } else if (b == '.') {
    ++i;
    digits_or_minus();
  } else {
    r.offset = i;
    if (sign && (is_white_space(b) || b == '(' || b == '<')) return true;
    return false;
  }
  r.offset = i;
  if (i >= n) return true;
  return is_white_or_delim(d[i]);
}

std::optional<bool> read_bool(Reader& r) {
  if (r.forward_tag("true")) return true;
  if (r.forward_tag("false")) return false;
  return std::nullopt;
}

}  // namespace pdf_syntax
