// PDF numbers and the typed scalar readers built on them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "pdf-syntax/reader.hpp"

namespace pdf_syntax {

class Number {
 public:
  enum class Kind : uint8_t { Real, Integer };

  static Number real(double v) { return Number(Kind::Real, v, 0); }
  static Number integer(int64_t v) { return Number(Kind::Integer, 0, v); }

  Kind kind() const { return kind_; }
  bool is_real() const { return kind_ == Kind::Real; }
  bool is_integer() const { return kind_ == Kind::Integer; }
  double real_value() const { return real_; }
  int64_t integer_value() const { return int_; }

  // The integer value; a real is truncated toward zero with saturation.
  int64_t as_i64() const;
  double as_f64() const { return is_real() ? real_ : static_cast<double>(int_); }
  float as_f32() const { return static_cast<float>(as_f64()); }
  // The value as the editable model holds a real (see held_f32).
  float as_held_f32() const;

  static std::optional<Number> read(Reader& r, const ReaderContext& ctx);
  static bool skip(Reader& r, bool in_content_stream);

  friend bool operator==(const Number& a, const Number& b) {
    if (a.kind_ != b.kind_) return false;
    return a.is_real() ? a.real_ == b.real_ : a.int_ == b.int_;
  }

 private:
  Number(Kind k, double r, int64_t i) : real_(r), int_(i), kind_(k) {}
  double real_;
  int64_t int_;
  Kind kind_;
};

// The value of an integer token, an optional sign and then decimal digits,
// when a signed 64-bit integer holds it. Both models decide by it: an
// object's value that no 64-bit integer holds reads as null in each. Leading
// zeros count for nothing; the cost is linear in the digits.
std::optional<int64_t> integer_token_value(bool negative, std::span<const uint8_t> digits);

// A real as a 32-bit float: past the float range, infinity included, the
// largest float of its sign (an infinity could not be written back as a
// number), so a real too large keeps its magnitude as nearly as a float
// can. The editable model holds reals so; the read side keeps its doubles.
float held_f32(double v);

// Lexes one number at the cursor (shared by the number reader and the
// content tokenizer); the cursor stays at its start on failure. An integer
// that no signed 64-bit integer holds wraps modulo 2^64: content operands
// keep that value.
std::optional<Number> read_number(Reader& r);
// A number as a value of an object outside content streams: an integer
// past 64 bits is Unheld (its token consumed; the object reads as null).
Lexed<Number> read_number_value(Reader& r, const ReaderContext& ctx);
// An object header's number or generation: wraps as read_number does (a
// damaged header "3 18446744073709551616 obj" is generation 0 in both
// models); none, the cursor where it was, outside the signed 32-bit range.
std::optional<int32_t> read_id_part(Reader& r);
// The numbers of a reference "N G R" from their integer tokens (a sign, then
// digits), read exactly, never wrapped: none where either is negative or
// past 2^31 - 1, the most an object identifier holds. Both models read
// references by it, so that such a reference is null in each.
std::optional<ObjectIdentifier> reference_numbers(std::span<const uint8_t> number,
                                                  std::span<const uint8_t> generation);
std::optional<bool> read_bool(Reader& r);

namespace detail {
// Unheld also for a number outside [lo, hi]: its token is consumed.
template <class T>
Lexed<T> read_ranged(Reader& r, const ReaderContext& ctx, int64_t lo, int64_t hi) {
  auto n = read_number_value(r, ctx);
  if (!n) return std::unexpected(n.error());
  int64_t v = n->as_i64();
  if (v < lo || v > hi) return std::unexpected(Unread::Unheld);
  return static_cast<T>(v);
}
template <class T>
std::optional<T> held(Lexed<T> v) {
  if (!v) return std::nullopt;
  return std::move(*v);
}
}  // namespace detail

template <>
struct ReadImpl<bool> {
  static std::optional<bool> read(Reader& r, const ReaderContext&) { return read_bool(r); }
};
template <>
struct ReadImpl<uint8_t> {
  static std::optional<uint8_t> read(Reader& r, const ReaderContext& ctx) {
    return detail::held(detail::read_ranged<uint8_t>(r, ctx, 0, 255));
  }
};
template <>
struct ReadImpl<uint16_t> {
  static std::optional<uint16_t> read(Reader& r, const ReaderContext& ctx) {
    return detail::held(detail::read_ranged<uint16_t>(r, ctx, 0, 65535));
  }
};
template <>
struct ReadImpl<uint32_t> {
  static std::optional<uint32_t> read(Reader& r, const ReaderContext& ctx) {
    return detail::held(detail::read_ranged<uint32_t>(r, ctx, 0, 4294967295LL));
  }
};
template <>
struct ReadImpl<int32_t> {
  static std::optional<int32_t> read(Reader& r, const ReaderContext& ctx) {
    return detail::held(detail::read_ranged<int32_t>(r, ctx, INT32_MIN, INT32_MAX));
  }
};
template <>
struct ReadImpl<int64_t> {
  static std::optional<int64_t> read(Reader& r, const ReaderContext& ctx) {
    auto n = read_number_value(r, ctx);
    if (!n) return std::nullopt;
    return n->as_i64();
  }
};
// The unsigned machine size: 0 to 2^63 - 1.
template <>
struct ReadImpl<uint64_t> {
  static std::optional<uint64_t> read(Reader& r, const ReaderContext& ctx) {
    return detail::held(detail::read_ranged<uint64_t>(r, ctx, 0, INT64_MAX));
  }
};
template <>
struct ReadImpl<float> {
  static std::optional<float> read(Reader& r, const ReaderContext& ctx) {
    auto n = read_number_value(r, ctx);
    if (!n) return std::nullopt;
    return n->as_f32();
  }
};
template <>
struct ReadImpl<double> {
  static std::optional<double> read(Reader& r, const ReaderContext& ctx) {
    auto n = read_number_value(r, ctx);
    if (!n) return std::nullopt;
    return n->as_f64();
  }
};

}  // namespace pdf_syntax
