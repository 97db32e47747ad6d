/*
 * Reduces parsed PDF values to cache keys: cache_key picks the bytes that stand for a value, and
 * the key_of functions feed them to a fresh KeyBuilder, so no key depends on an earlier one.
 */
#include "pdf-interpret/cache.hpp"

#include <bit>
#include <type_traits>
#include <variant>

#include "pdf-syntax/object/object.hpp"

namespace pdf_interpret::cache {

// Hashes the bit pattern, so 0.0 and -0.0 get different keys although they compare equal.
KeyBuilder& KeyBuilder::number(double v) {
  h_.write_u64(std::bit_cast<std::uint64_t>(v));
  return *this;
}

Key key_of_null() { return KeyBuilder().finish(); }
Key key_of_bool(bool b) { return KeyBuilder().boolean(b).finish(); }
Key key_of_number(double v) { return KeyBuilder().number(v).finish(); }
Key key_of_bytes(std::span<const std::uint8_t> bytes) {
  return KeyBuilder().bytes_with_length(bytes).finish();
}
// The length before each part fixes where the dictionary ends: "ab" with "c" and "a" with "bc"
// make different messages.
Key key_of_stream(std::span<const std::uint8_t> dict_text, std::span<const std::uint8_t> raw_data) {
  return KeyBuilder().bytes_with_length(dict_text).bytes_with_length(raw_data).finish();
}

Key cache_key(const pdf_syntax::Dict& dict) { return key_of_bytes(dict.data()); }

Key cache_key(const pdf_syntax::Stream& stream) {
  return key_of_stream(stream.dict().data(), stream.raw_view());
}

Key cache_key(const pdf_syntax::Object& object) {
  using Kind = pdf_syntax::Object::Kind;
  // The accessors are dereferenced unchecked, so each case must call the one matching its kind.
  switch (object.kind()) {
    case Kind::Null:
      return key_of_null();
    case Kind::Boolean:
      return key_of_bool(*object.as_bool());
    case Kind::Number:
      return key_of_number(object.as_number()->as_f64());
    case Kind::String:
      return key_of_bytes(object.as_string()->as_bytes());
    case Kind::Name:
      return key_of_bytes(object.as_name()->as_bytes());
    case Kind::Dict:
      return cache_key(*object.as_dict());
    case Kind::Array:
      return key_of_bytes(object.as_array()->data());
    case Kind::Stream:
      return cache_key(*object.as_stream());
  }
  // A kind without a case would end here and share null's key.
  return key_of_null();
}

}  // namespace pdf_interpret::cache
