// ICC profiles made by the colour management library for the colour tests.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace interpret_test {

// The bytes of a profile; the profile is closed.
inline std::vector<std::uint8_t> profile_bytes(cmsHPROFILE h) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(h, nullptr, &size);
  std::vector<std::uint8_t> out(size);
  cmsSaveProfileToMem(h, out.data(), &size);
  cmsCloseProfile(h);
  return out;
}

}  // namespace interpret_test
