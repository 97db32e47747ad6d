// Colour spaces: object 3 of the input's document (see object_document) read
// as a colour space, then its initial colour, default decode and conversions
// of a few pixels, as floats and as bytes.
#include <array>
#include <cstdint>

#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/color/color_space.hpp"
#include "walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pdf_syntax;
  using pdf_interpret::color::ColorSpace;
  auto pdf = fuzz::object_document(data, size);
  if (!pdf) return 0;
  auto o = pdf->xref().get<Object>(ObjectIdentifier{3, 0});
  if (!o) return 0;
  auto cs = ColorSpace::create(*o, pdf_interpret::cache::Cache{}, {});
  if (!cs) return 0;
  const size_t n = cs->num_components();
  (void)cs->initial_color();
  for (float bits : {1.0f, 8.0f, 16.0f}) (void)cs->default_decode_arr(bits);
  // Four pixels of components in and out of range; 32 slots cover any n <= 8.
  std::array<float, 4 * 32> in{};
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(int(i % 7) - 1) / 4.0f;
  std::array<uint8_t, 4 * 3> out{};
  const size_t count = std::min<size_t>(n * 4, in.size());
  (void)cs->convert_f32(std::span<const float>(in.data(), count), out, false);
  (void)cs->convert_f32(std::span<const float>(in.data(), count), out, true);
  std::array<uint8_t, 4 * 32> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37);
  (void)cs->convert_u8(
      std::span<const uint8_t>(bytes.data(), std::min<size_t>(n * 4, bytes.size())), out);
  (void)cs->to_rgba(std::span<const float>(in.data(), std::min<size_t>(n, in.size())), false, 0.5f);
  return 0;
}
