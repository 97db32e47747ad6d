// eexec and charstring decryption of Type 1 font programs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdf_font::font::type1 {

namespace decrypt {

// Deciphers the bytes that follow `eexec`, in hexadecimal or binary form, and
// drops the four random leading bytes. None when fewer than four bytes remain
// after white space.
std::optional<std::vector<std::uint8_t>> decrypt(std::span<const std::uint8_t> data);

std::optional<std::uint8_t> hex_to_byte(std::uint8_t high, std::uint8_t low);

}  // namespace decrypt

// One Subrs or CharStrings entry: deciphered (key 4330) when `encrypted`, with
// its first `len_iv` bytes dropped. None when len_iv exceeds the entry.
std::optional<std::vector<std::uint8_t>> decrypt_charstring(std::span<const std::uint8_t> data,
                                                            std::int64_t len_iv, bool encrypted);

}  // namespace pdf_font::font::type1
