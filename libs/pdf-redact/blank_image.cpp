// Blanking an image XObject whole: it becomes one zero sample, which the
// placement stretches over the same square, and its masks go. The fallback
// for data that does not decode: its declared size is checked as before, but
// the file does not grow with it.
#include <fmt/core.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf-redact/image_clear.hpp"
#include "pdf-redact/objects.hpp"
#include "pdf-redact/redact.hpp"

namespace pdf_redact::redact {

namespace {

using error::RedactError;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Stream;

using objects::name_is;
using objects::number;
using objects::resolve;

// A missing side counts as one sample: the zeros are sized for what a reader
// would assume.
std::uint64_t dimension(const Document& doc, const Dictionary& d, std::string_view key) {
  return objects::dimension(doc, d.find(key)).value_or(1);
}

// The components the samples are counted with by default: 1 for gray, 4 for
// CMYK and 3 for everything else.
std::uint64_t default_components(const Object* cs) {
  if (name_is(cs, "DeviceGray") || name_is(cs, "CalGray")) return 1;
  if (name_is(cs, "DeviceCMYK")) return 4;
  return 3;
}

bool mul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_mul_overflow(a, b, &out);
}

// The zero samples' byte count, or none beyond what can be blanked.
std::optional<std::uint64_t> blank_size(const Document& doc, const Dictionary& d, std::uint64_t w,
                                        std::uint64_t h) {
  const Object* cs = d.find("ColorSpace");
  std::uint64_t by_default = 0;
  if (!mul(w, h, by_default) || !mul(by_default, default_components(resolve(doc, cs)), by_default))
    return std::nullopt;
  // What a reader needs: rows of w samples of n components at bpc bits,
  // each row padded to a byte.
  const Object* mask = resolve(doc, d.find("ImageMask"));
  const bool stencil = mask && mask->boolean() && *mask->boolean();
  std::uint64_t bpc = 8;
  if (const auto b = number(doc, d.find("BitsPerComponent"));
      b && (*b == 1 || *b == 2 || *b == 4 || *b == 8 || *b == 16))
    bpc = static_cast<std::uint64_t>(*b);
  const std::uint64_t n =
      stencil ? 1 : std::max<std::uint64_t>(1, image_clear::colour_components(doc, cs));
  if (stencil) bpc = 1;
  std::uint64_t bits = 0, needed = 0;
  if (!mul(w, n, bits) || !mul(bits, bpc, bits) ||
      bits > std::numeric_limits<std::uint64_t>::max() - 7 || !mul((bits + 7) / 8, h, needed))
    return std::nullopt;
  const std::uint64_t size = std::max(by_default, needed);
  if (size > kMaxBlankBytes) return std::nullopt;
  return size;
}

constexpr std::size_t kZeroChunk = std::size_t{1} << 20;

// One deflate call's output appended to `out`; false when zlib fails.
bool deflate_into(z_stream& z, const std::uint8_t* in, std::size_t n, int flush, Bytes& out) {
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(n);
  while (true) {
    std::uint8_t buffer[16384];
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    const int status = deflate(&z, flush);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    if (status == Z_STREAM_END) return true;
    if (status != Z_OK && status != Z_BUF_ERROR) return false;
    if (z.avail_in == 0 && z.avail_out != 0) return true;
  }
}

// zlib's form of `n` zero bytes at level 6. After a full flush the
// compressor starts afresh, so every further megabyte of zeros compresses to
// the same bytes as the second one: those are repeated instead of computed,
// and the checksum, which for zeros is 1 + (n mod 65521) << 16, is written
// at the end. Where zlib does not repeat itself the zeros are fed through.
Bytes compress_zeros(std::uint64_t n) {
  static const Bytes chunk(kZeroChunk, 0);
  z_stream z{};
  if (deflateInit(&z, 6) != Z_OK) return {};
  Bytes out;
  std::uint64_t left = n;
  bool ok = true;
  if (left > 2 * kZeroChunk) {
    Bytes second;
    ok = deflate_into(z, chunk.data(), kZeroChunk, Z_FULL_FLUSH, out) &&
         deflate_into(z, chunk.data(), kZeroChunk, Z_FULL_FLUSH, second);
    left -= 2 * kZeroChunk;
    // The first piece is the second one behind the two header bytes.
    const bool repeats = ok && out.size() == second.size() + 2 &&
                         std::equal(second.begin(), second.end(), out.begin() + 2);
    out.insert(out.end(), second.begin(), second.end());
    while (ok && left > kZeroChunk) {
      if (repeats) {
        out.insert(out.end(), second.begin(), second.end());
      } else {
        ok = deflate_into(z, chunk.data(), kZeroChunk, Z_FULL_FLUSH, out);
      }
      left -= kZeroChunk;
    }
  }
  for (; ok && left > kZeroChunk; left -= kZeroChunk)
    ok = deflate_into(z, chunk.data(), kZeroChunk, Z_NO_FLUSH, out);
  ok = ok && deflate_into(z, chunk.data(), static_cast<std::size_t>(left), Z_FINISH, out);
  deflateEnd(&z);
  if (!ok || out.size() < 6) return {};
  const std::uint32_t adler = static_cast<std::uint32_t>((n % 65521) << 16 | 1);
  for (int i = 0; i < 4; ++i)
    out[out.size() - 4 + i] = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
  return out;
}

}  // namespace

std::expected<std::uint64_t, RedactError> clear_size_checked(const Document& doc, ObjectId id) {
  auto object = doc.get_object(id);
  if (!object || !(*object)->stream()) return 0;
  return image_clear::clear_checked(doc, *(*object)->stream());
}

std::expected<std::uint64_t, RedactError> whole_blank_size_checked(const Document& doc,
                                                                   const Stream& image) {
  const Dictionary& d = image.dict;
  const std::uint64_t width = dimension(doc, d, "Width");
  const std::uint64_t height = dimension(doc, d, "Height");
  const auto size = blank_size(doc, d, width, height);
  if (!size)
    return std::unexpected(
        RedactError::other(fmt::format("image too large to blank: {}x{}", width, height)));
  return *size;
}

std::expected<void, RedactError> blank_stream(const Document& doc, Stream& s,
                                              std::uint64_t& budget) {
  const Dictionary& d = s.dict;
  const std::uint64_t width = dimension(doc, d, "Width");
  const std::uint64_t height = dimension(doc, d, "Height");
  if (auto name = image_clear::unreplaceable_filter(doc, d))
    return std::unexpected(RedactError{RedactError::UnsupportedImageFilter{std::move(*name)}});
  const auto size = blank_size(doc, d, width, height);
  const auto one = blank_size(doc, d, 1, 1);
  if (!size || !one || *one > budget)
    return std::unexpected(
        RedactError::other(fmt::format("image too large to blank: {}x{}", width, height)));
  budget -= *one;
  Bytes zeros = compress_zeros(*one);
  if (zeros.empty())
    return std::unexpected(
        RedactError::other(fmt::format("image too large to blank: {}x{}", width, height)));
  const auto length = static_cast<std::int64_t>(zeros.size());
  s.content = std::move(zeros);
  s.dict.set("Width", Object(std::int64_t{1}));
  s.dict.set("Height", Object(std::int64_t{1}));
  s.dict.set("Filter", Object("FlateDecode"));
  s.dict.set("Length", Object(length));
  s.dict.remove("DecodeParms");
  // A mask would keep the shape of what was there (a signature, say) visible,
  // and another version of the image what was there itself.
  for (const char* key : {"SMask", "Mask", "SMaskInData", "Alternates", "OPI"}) s.dict.remove(key);
  return {};
}

}  // namespace pdf_redact::redact
