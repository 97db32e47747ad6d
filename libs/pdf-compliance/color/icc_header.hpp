// The ICC profile header fields the colour checks read raw: no colour engine
// is involved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pdf_compliance::check {

using ProfileBytes = std::span<const uint8_t>;

inline constexpr size_t kIccVersionOffset = 8;
inline constexpr size_t kIccIdOffset = 84;
inline constexpr size_t kIccIdEnd = 100;

// Bytes 0 to 3, big-endian; the profile holds at least 4 bytes.
uint32_t icc_declared_size(ProfileBytes p);
// Bytes 12 to 15 and 16 to 19; the profile holds at least 16 or 20 bytes.
ProfileBytes icc_device_class(ProfileBytes p);
ProfileBytes icc_color_space(ProfileBytes p);

// The data colour space signatures ICC.1 lists: none when not listed, a
// listed signature without a count gives 0.
std::optional<unsigned> icc_signature_components(ProfileBytes sig);

// The same profile as ICC.1 (7.2.18) identifies one: by its Profile ID
// (bytes 84 to 99), or, where that is all zero, by the MD5 digest the ID
// would hold (the whole profile with the flags, rendering intent and ID
// fields zeroed). Two copies of one profile whose stored IDs differ are two
// profiles. Profiles too short for a header compare byte for byte.
bool same_profile_by_id(ProfileBytes a, ProfileBytes b);

}  // namespace pdf_compliance::check
