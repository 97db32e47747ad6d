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

// Deciphers `n` bytes of `in` into `out`, advancing the key. The key's step
// r' = (c + r) K + C (mod 2^16) is serial, a multiply a byte; taken four
// bytes at a time, r_j = r_0 K^j + e_j where e_j depends on the ciphertext
// alone, so a block waits on the one before for one multiply and one add.
// All of it is done mod 2^32, which agrees with mod 2^16 in the bits used.
void decipher(const std::uint8_t* in, std::size_t n, std::uint16_t& key, std::uint8_t* out) {
  constexpr std::uint32_t kK = 52845, kC = 22719;
  constexpr std::uint32_t kK2 = kK * kK, kK3 = kK2 * kK, kK4 = kK3 * kK;
  std::uint32_t r = key;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::uint32_t c0 = in[i], c1 = in[i + 1], c2 = in[i + 2], c3 = in[i + 3];
    const std::uint32_t e1 = c0 * kK + kC;
    const std::uint32_t e2 = (c1 + e1) * kK + kC;
    const std::uint32_t e3 = (c2 + e2) * kK + kC;
    const std::uint32_t e4 = (c3 + e3) * kK + kC;
    out[i] = static_cast<std::uint8_t>(c0 ^ (r >> 8));
    out[i + 1] = static_cast<std::uint8_t>(c1 ^ ((r * kK + e1) >> 8));
    out[i + 2] = static_cast<std::uint8_t>(c2 ^ ((r * kK2 + e2) >> 8));
    out[i + 3] = static_cast<std::uint8_t>(c3 ^ ((r * kK3 + e3) >> 8));
    r = (r * kK4 + e4) & 0xFFFF;
  }
  Cipher c{static_cast<std::uint16_t>(r)};
  for (; i < n; ++i) out[i] = c.next(in[i]);
  key = c.r;
}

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
    for (std::size_t k = 0; k < 4; ++k) c.next(data[k]);
    out.resize(data.size() - 4);
    decipher(data.data() + 4, out.size(), c.r, out.data());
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
  for (std::size_t i = 0; i < k; ++i) c.next(data[i]);
  out.resize(data.size() - k);
  decipher(data.data() + k, out.size(), c.r, out.data());
  return out;
}

}  // namespace pdf_font::font::type1
