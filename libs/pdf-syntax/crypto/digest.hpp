// One-shot message digest through the cipher library (shared by md5/sha*).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pdf_syntax::crypto::detail {

enum class DigestKind { Md5, Sha256, Sha384, Sha512 };

// Writes the digest of `data` into `out`, whose size is the digest's size.
// On an internal failure of the library (not reachable from input data) `out`
// is zero-filled, which no password check or key can match by accident.
void digest(DigestKind kind, std::span<const std::uint8_t> data, std::span<std::uint8_t> out);

}  // namespace pdf_syntax::crypto::detail
