// ICC profiles made ready for conversion to sRGB (built once per process for
// each distinct profile, a few kept), and the process-wide
// default CMYK profile. The colour-management engine stays behind this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace pdf_interpret::color {

// Built profiles (each with its two transforms) kept per process; the oldest
// goes first.
inline constexpr std::size_t kKeptProfiles = 16;
// Float conversions of at least this many colours (Lab aside) quantise to bytes
// and take the byte transform.
inline constexpr std::size_t kMinByteBatch = 16;

struct ICCColorRepr;

// Float to byte: integer part of v × 255 + 0.5, limited to 0..255; NaN gives 0.
inline std::uint8_t quantize(float v) {
  const float x = v * 255.0f + 0.5f;
  if (!(x > 0.0f)) return 0;  // also NaN
  if (x >= 255.0f) return 255;
  return static_cast<std::uint8_t>(x);
}

// quantize() of each of `input` into `output` (as many as both hold).
void quantize_many(std::span<const float> input, std::span<std::uint8_t> output);

class ICCProfile {
 public:
  // Parses `bytes`; the profile's own component count wins over `declared_components`.
  static std::optional<ICCProfile> from_bytes(std::span<const std::uint8_t> bytes,
                                              std::uint32_t declared_components);
  // The identity Lab profile with the given white point (X, Y, Z).
  static std::optional<ICCProfile> lab(double white_x, double white_y, double white_z);

  std::uint32_t number_components() const;
  bool is_srgb() const;
  bool is_lab() const;

  // Floats in (Lab in real units unless `already_scaled`), RGB bytes out.
  // Writes the whole output: pixels the input does not cover become black.
  bool convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                   bool already_scaled) const;
  // Bytes in, RGB bytes out; an sRGB profile with equal lengths copies.
  bool convert_u8(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) const;

  // Identity of the shared representation (for cache keys and tests).
  const void* id() const { return repr_.get(); }

 private:
  explicit ICCProfile(std::shared_ptr<const ICCColorRepr> repr) : repr_(std::move(repr)) {}
  static std::optional<ICCProfile> build_lab(double white_x, double white_y, double white_z);
  friend struct ICCProfileBuilder;
  std::shared_ptr<const ICCColorRepr> repr_;
};

// The embedded CMYK profile, built once per process on first use; absent when
// it cannot be built, and then DeviceCMYK uses the formulas below.
const std::optional<ICCProfile>& default_cmyk_profile();

// The embedded profiles' bytes.
std::span<const std::uint8_t> embedded_cmyk_profile();
std::span<const std::uint8_t> embedded_lab_profile();

// DeviceCMYK without a profile: R = 1 − min(C + K, 1) and likewise.
void cmyk_formula_f32(std::span<const float> input, std::span<std::uint8_t> output);
void cmyk_formula_u8(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

}  // namespace pdf_interpret::color
