/*
 * Undoes the colour transform of the first three planes in place, with the reversible or
 * irreversible kernel chosen by component 0's transform value; further planes stay as they are.
 */
#include "sokel-jpeg2000/j2c/decode.hpp"
#include "sokel-jpeg2000/j2c/simd.hpp"

namespace tarnwick_jpeg2000::j2c {

Result<void> mct_apply_inverse(TileDecodeContext& ctx, const Header& header) {
  auto& p = ctx.planes;
  const auto failure = fail(DecodeError::Kind::Color, 0);
  // Too few planes is an error only in strict mode; the mismatches below fail in either mode.
  if (p.size() < 3 || ctx.tile->components.size() < 3) {
    if (header.strict) return failure;
    return {};
  }
  const auto& comps = ctx.tile->components;
  const std::uint8_t t = comps[0].coding_style.transform;
  if (comps[1].coding_style.transform != t || comps[2].coding_style.transform != t) return failure;
  const std::size_t n = p[0].samples.size();
  if (p[1].samples.size() != n || p[2].samples.size() != n) return failure;
  if (t) {
    simd::inverse_rct(p[0].samples.data(), p[1].samples.data(), p[2].samples.data(), n);
  } else {
    simd::inverse_ict(p[0].samples.data(), p[1].samples.data(), p[2].samples.data(), n);
  }
  return {};
}

}  // namespace tarnwick_jpeg2000::j2c
