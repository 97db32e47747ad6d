// PDF numbers and the typed scalar readers built on them.
#pragma once

#include <cstdint>
#include <optional>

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

// Lexes one number at the cursor (shared by the number reader and the
// object dispatcher); the cursor stays at its start on failure.
std::optional<Number> read_number(Reader& r);
std::optional<bool> read_bool(Reader& r);

namespace detail {
template <class T>
std::optional<T> read_ranged(Reader& r, int64_t lo, int64_t hi) {
  auto n = read_number(r);
  if (!n) return std::nullopt;
  int64_t v = n->as_i64();
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<T>(v);
}
}  // namespace detail

template <>
struct ReadImpl<bool> {
  static std::optional<bool> read(Reader& r, const ReaderContext&) { return read_bool(r); }
};
template <>
struct ReadImpl<uint8_t> {
  static std::optional<uint8_t> read(Reader& r, const ReaderContext&) {
    return detail::read_ranged<uint8_t>(r, 0, 255);
  }
};
template <>
struct ReadImpl<uint16_t> {
  static std::optional<uint16_t> read(Reader& r, const ReaderContext&) {
    return detail::read_ranged<uint16_t>(r, 0, 65535);
  }
};
template <>
struct ReadImpl<uint32_t> {
  static std::optional<uint32_t> read(Reader& r, const ReaderContext&) {
    return detail::read_ranged<uint32_t>(r, 0, 4294967295LL);
  }
};
template <>
struct ReadImpl<int32_t> {
  static std::optional<int32_t> read(Reader& r, const ReaderContext&) {
    return detail::read_ranged<int32_t>(r, INT32_MIN, INT32_MAX);
  }
};
template <>
struct ReadImpl<int64_t> {
  static std::optional<int64_t> read(Reader& r, const ReaderContext&) {
    auto n = read_number(r);
    if (!n) return std::nullopt;
    return n->as_i64();
  }
};
// The unsigned machine size: 0 to 2^63 - 1.
template <>
struct ReadImpl<uint64_t> {
  static std::optional<uint64_t> read(Reader& r, const ReaderContext&) {
    return detail::read_ranged<uint64_t>(r, 0, INT64_MAX);
  }
};
template <>
struct ReadImpl<float> {
  static std::optional<float> read(Reader& r, const ReaderContext&) {
    auto n = read_number(r);
    if (!n) return std::nullopt;
    return n->as_f32();
  }
};
template <>
struct ReadImpl<double> {
  static std::optional<double> read(Reader& r, const ReaderContext&) {
    auto n = read_number(r);
    if (!n) return std::nullopt;
    return n->as_f64();
  }
};

}  // namespace pdf_syntax
