// Numbers as values of a file's objects: one table of rows that both
// document models are tested on, so that they read the same value. An
// integer no 64-bit integer holds is null in each, never a wrapped value; a
// real past the float range keeps its magnitude as the editable model holds
// reals (the largest float of its sign). A reference whose numbers no
// object identifier holds names no object that can be: it is null too,
// never a reference to a wrapped or truncated number.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace test_support {

struct NumberValue {
  std::string text;  // a dictionary value, outside content streams
  enum class Kind { Null, Integer, Real, Reference, Dangling } kind;
  std::int64_t integer = 0;  // a Reference's object number
  float real = 0;            // as a 32-bit float
  std::int32_t generation = 0;
};

inline std::vector<NumberValue> number_values() {
  using K = NumberValue::Kind;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr float kHuge = std::numeric_limits<float>::max();
  return {
      {"9223372036854775807", K::Integer, kMax},
      {"-9223372036854775808", K::Integer, kMin},
      {"+" + std::string(30, '0') + "9223372036854775807", K::Integer, kMax},
      {std::string(400, '0') + "42", K::Integer, 42},
      {"9223372036854775808", K::Null},
      {"-9223372036854775809", K::Null},
      {"18446744073709551616", K::Null},
      {"99999999999999999999", K::Null},
      {"1" + std::string(45, '0'), K::Null},
      {std::string(401, '9'), K::Null},
      {"-" + std::string(1'000'000, '7'), K::Null},
      {"99999999999999999999-5", K::Null},  // digits run into a '-' go with it
      {std::string(40, '1') + ".5", K::Real, 0, kHuge},
      {"-" + std::string(40, '3') + ".0", K::Real, 0, -kHuge},
      {std::string(401, '9') + ".", K::Real, 0, kHuge},
      {"340282346638528859811704183484516925440.0", K::Real, 0, kHuge},
      {"0." + std::string(60, '0') + "1", K::Real, 0, 0.0f},
      {"2147483647 0 R", K::Reference, 2147483647},
      {"0007 00065535 R", K::Reference, 7, 0, 65535},
      {"+7 +0 R", K::Reference, 7},
      {"-3 0 R", K::Dangling},
      {"3 -1 R", K::Dangling},
      {"18446744073709551620 0 R", K::Dangling},
      {"4 18446744073709551616 R", K::Dangling},
      {std::string(400, '9') + " 0 R", K::Dangling},
      {"4294967300 0 R", K::Dangling},
      {"2147483648 0 R", K::Dangling},
      {"1 4294967296 R", K::Dangling},
  };
}

}  // namespace test_support
