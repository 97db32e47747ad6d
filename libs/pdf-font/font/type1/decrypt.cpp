#include "pdf-font/font/type1/decrypt.hpp"

#include "pdf-font/font/type1/stream.hpp"

namespace pdf_font::font::type1 {
namespace {

constexpr std::uint16_t kEexecKey = 55665;
constexpr std::uint16_t kCharstringKey = 4330;

struct Cipher {
  std::uint16_t r;
  std::uint8_t next(std::uint8_t c) {
    std::uint8_t p = c ^ static_cast<std::uint8_t>(r >> 8);
    r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    return p;
  }
};

bool is_hex(std::uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
}
std::uint8_t hex_val(std::uint8_t b) {
  if (b <= '9') return b - '0';
  return (b | 0x20) - 'a' + 10;
}

}  // namespace

namespace decrypt {

std::optional<std::uint8_t> hex_to_byte(std::uint8_t high, std::uint8_t low) {
  if (!is_hex(high) || !is_hex(low)) return std::nullopt;
  return static_cast<std::uint8_t>(hex_val(high) * 16 + hex_val(low));
}

std::optional<std::vector<std::uint8_t>> decrypt(std::span<const std::uint8_t> data) {
  std::size_t i = 0;
  while (i < data.size() && is_white_space(data[i])) ++i;
  data = data.subspan(i);
  if (data.size() < 4) return std::nullopt;

  Cipher c{kEexecKey};
  std::vector<std::uint8_t> out;
  const bool hex = is_hex(data[0]) && is_hex(data[1]) && is_hex(data[2]) && is_hex(data[3]);
  if (!hex) {
    out.reserve(data.size() - 4);
    for (std::size_t k = 0; k < data.size(); ++k) {
      std::uint8_t p = c.next(data[k]);
      if (k >= 4) out.push_back(p);
    }
    return out;
  }

  c.next(*hex_to_byte(data[0], data[1]));
  c.next(*hex_to_byte(data[2], data[3]));
  // The rest: hex digits with white space between them, up to the first other byte.
  std::vector<std::uint8_t> digits;
  digits.reserve(data.size() - 4);
  for (std::size_t k = 4; k < data.size(); ++k) {
    std::uint8_t b = data[k];
    if (is_hex(b)) {
      digits.push_back(hex_val(b));
    } else if (!is_white_space(b)) {
      break;
    }
  }
  out.reserve(digits.size() / 2);
  std::size_t pairs = digits.size() / 2;
  for (std::size_t k = 0; k < pairs; ++k) {
    std::uint8_t p = c.next(static_cast<std::uint8_t>(digits[2 * k] * 16 + digits[2 * k + 1]));
    if (k >= 2) out.push_back(p);
  }
  if (digits.size() % 2 == 1 && digits.size() >= 5) {
    out.push_back(static_cast<std::uint8_t>((digits.back() * 16) ^ (c.r >> 8)));
  }
  return out;
}

}  // namespace decrypt

std::optional<std::vector<std::uint8_t>> decrypt_charstring(std::span<const std::uint8_t> data,
                                                            std::int64_t len_iv, bool encrypted) {
  if (len_iv < 0) len_iv = 0;
  const auto k = static_cast<std::uint64_t>(len_iv);
  if (k > data.size()) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(data.size() - k);
  if (!encrypted) {
    out.assign(data.begin() + static_cast<std::ptrdiff_t>(k), data.end());
    return out;
  }
  Cipher c{kCharstringKey};
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::uint8_t p = c.next(data[i]);
    if (i >= k) out.push_back(p);
  }
  return out;
}

}  // namespace pdf_font::font::type1
