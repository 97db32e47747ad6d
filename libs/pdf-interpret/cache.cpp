#include "pdf-interpret/cache.hpp"

#include <bit>

namespace pdf_interpret::cache {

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
Key key_of_stream(std::span<const std::uint8_t> dict_text, std::span<const std::uint8_t> raw_data) {
  return KeyBuilder().bytes_with_length(dict_text).bytes_with_length(raw_data).finish();
}

}  // namespace pdf_interpret::cache
