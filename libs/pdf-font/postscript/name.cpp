/*
 * Decodes the '#' escapes of a scanned name into a byte buffer, or views its raw bytes as text
 * without decoding them.
 */
#include "pdf-font/postscript/name.hpp"

#include "pdf-font/postscript/reader.hpp"
#include "pdf-font/postscript/utf8.hpp"

namespace pdf_font::postscript::name {

std::optional<std::vector<std::uint8_t>> Name::decode() const {
  std::vector<std::uint8_t> out;
  if (!decode_into(out)) return std::nullopt;
  return out;
}

bool Name::decode_into(std::vector<std::uint8_t>& out) const {
  // `out` must not be the storage that `bytes` points into, because it is emptied before the bytes
  // are read. After a failure it holds the part decoded so far.
  out.clear();
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  // Copy runs without '#' in one piece.
  while (i < n) {
    std::size_t run = i;
    while (run < n && bytes[run] != '#') ++run;
    out.insert(out.end(), bytes.begin() + i, bytes.begin() + run);
    i = run;
    if (i == n) break;
    // The length test comes first and guards the two reads after it. "A#20B" gives 'A', 2 * 16 + 0
    // = 32, 'B', while a name ending in "#2" fails.
    if (n - i < 3 || !is_hex_digit(bytes[i + 1]) || !is_hex_digit(bytes[i + 2])) return false;
    out.push_back(
        static_cast<std::uint8_t>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2])));
    i += 3;
  }
  return true;
}

std::optional<std::string_view> Name::as_str() const {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace pdf_font::postscript::name
