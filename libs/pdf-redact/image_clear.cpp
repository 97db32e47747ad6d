/*
 * Clears the parts of an image that lie under given areas, in the image data itself. rect_in_image
 * first carries a page rectangle into the image's unit square, and row_span and rows_of turn that
 * region into samples. cleared_image handles image streams: it runs clear_checked, tries a JPEG
 * through its coefficients, and otherwise decodes, clears and stores the samples, blanking the
 * image whole if they cannot be read. It then gives the image cleared copies of its masks.
 * cleared_inline_image does the same work on the bytes of an inline image and writes them back as
 * hexadecimal.
 */
#include "pdf-redact/image_clear.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "mardo/filters/names.hpp"
#include "mardo/parser/parser.hpp"
#include "pdf-redact/image_black.hpp"
#include "pdf-redact/objects.hpp"
#include "pdf-redact/redact.hpp"
#include "pdf-syntax/filter/ccitt.hpp"
#include "pdf-syntax/filter/dct.hpp"
#include "pdf-syntax/filter/dct_clear.hpp"

namespace pdf_redact::image_clear {

namespace {

using error::RedactError;
using tarnwick_mardo::Array;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

using objects::name_is;
using objects::number;
using objects::resolve;
using tarnwick_mardo::filter_names;

// The full key wins when a dictionary holds both forms.
const Object* entry(const Dictionary& d, std::string_view key, std::string_view abbreviation = {}) {
  if (const Object* o = d.find(key)) return o;
  return abbreviation.empty() ? nullptr : d.find(abbreviation);
}

// A missing or malformed side is 0: the image has no shape to clear.
std::uint64_t dimension(const Document& doc, const Dictionary& d, std::string_view key,
                        std::string_view abbreviation = {}) {
  return objects::dimension(doc, entry(d, key, abbreviation)).value_or(0);
}

}  // namespace

// Returns 0 for a colour space it cannot read, which shape_of takes as no shape. `named` holds the
// resource colour spaces a bare name may refer to.
std::uint64_t colour_components(const Document& doc, const Object* cs, const Dictionary* named,
                                int depth) {
  cs = resolve(doc, cs);
  if (!cs || depth > 8) return 0;
  if (const auto* n = cs->name()) {
    const std::string& s = n->bytes;
    if (s == "DeviceGray" || s == "CalGray" || s == "G" || s == "Indexed" || s == "I") return 1;
    if (s == "DeviceRGB" || s == "CalRGB" || s == "RGB" || s == "Lab") return 3;
    if (s == "DeviceCMYK" || s == "CMYK") return 4;
    // The lookup passes no names on, so a resource name that leads to another resource name is not
    // followed further.
    if (named)
      if (const Object* found = named->find(s))
        return colour_components(doc, found, nullptr, depth + 1);
    return 0;
  }
  const auto* a = cs->array();
  if (!a || a->empty()) return 0;
  const Object* family = resolve(doc, &(*a)[0]);
  // A palette image stores one index per sample, whatever its base has.
  if (name_is(family, "Indexed") || name_is(family, "I") || name_is(family, "Separation")) return 1;
  if (name_is(family, "DeviceN") && a->size() >= 2) {
    const Object* names = resolve(doc, &(*a)[1]);
    return names && names->array() ? names->array()->size() : 0;
  }
  if (name_is(family, "ICCBased") && a->size() >= 2) {
    const Object* profile = resolve(doc, &(*a)[1]);
    if (profile && profile->stream()) {
      const auto n = number(doc, profile->stream()->dict.find("N"));
      // A missing or unusable /N falls back to the component count of /Alternate.
      if (n && *n >= 1 && *n <= 32) return static_cast<std::uint64_t>(*n);
      return colour_components(doc, profile->stream()->dict.find("Alternate"), named, depth + 1);
    }
    return 0;
  }
  // Arrays such as [/CalRGB <<...>>] count by their family name, here 3.
  if (family) return colour_components(doc, family, named, depth + 1);
  return 0;
}

namespace {

// The layout that decoding, clearing and storing must agree on. Rows start on whole bytes, and the
// samples of a pixel lie side by side.
struct Shape {
  std::uint64_t width = 0, height = 0;
  std::uint64_t n = 0;    // components
  std::uint64_t bpc = 8;  // bits per component
  bool stencil = false;
  bool dct = false;  // the last filter is DCT: samples come out at 8 bits
  // Rounds a row up to whole bytes: 10 one-bit samples take 2. The limits in shape_of keep the
  // product far inside 64 bits.
  std::uint64_t stride() const { return (width * n * bpc + 7) / 8; }
  // The samples' bytes; none past what 64 bits hold.
  std::optional<std::uint64_t> bytes() const {
    std::uint64_t bits = 0, total = 0;
    if (__builtin_mul_overflow(width, n * bpc, &bits) || bits > UINT64_MAX - 7 ||
        __builtin_mul_overflow((bits + 7) / 8, height, &total))
      return std::nullopt;
    return total;
  }
  // A size that overflowed counts as too large.
  bool within(std::uint64_t bound) const {
    const auto b = bytes();
    return b && *b <= bound;
  }
};

// With at most 32 components of 16 bits, a row stays within 2^33 bits, and both sides fit the
// 32-bit decoder options.
constexpr std::uint64_t kMaxSide = std::uint64_t{1} << 24;

std::optional<Shape> shape_of(const Document& doc, const Dictionary& d, const Dictionary* named) {
  Shape s;
  s.width = dimension(doc, d, "Width", "W");
  s.height = dimension(doc, d, "Height", "H");
  const Object* im = resolve(doc, entry(d, "ImageMask", "IM"));
  s.stencil = im && im->boolean() && *im->boolean();
  // A stencil is one bit a sample by definition, so its colour space and depth entries are not
  // consulted.
  if (s.stencil) {
    s.n = 1;
    s.bpc = 1;
  } else {
    s.n = colour_components(doc, entry(d, "ColorSpace", "CS"), named);
    const auto b = number(doc, entry(d, "BitsPerComponent", "BPC"));
    // Without a valid depth there is no shape, and cleared_image then blanks the image whole.
    if (!b || !(*b == 1 || *b == 2 || *b == 4 || *b == 8 || *b == 16)) return std::nullopt;
    s.bpc = static_cast<std::uint64_t>(*b);
  }
  const auto names = filter_names(doc, d);
  s.dct = !names.empty() && names.back() == "DCTDecode";
  // The decoder's depth replaces the dictionary's, which must still have been valid above.
  if (s.dct) s.bpc = 8;
  if (s.width == 0 || s.height == 0 || s.n == 0 || s.width > kMaxSide || s.height > kMaxSide ||
      s.n > 32)
    return std::nullopt;
  return s;
}

// A stencil /Mask of an image: one bit a sample whatever its dictionary says.
std::optional<Shape> stencil_shape(const Document& doc, const Dictionary& d) {
  Shape s;
  s.width = dimension(doc, d, "Width");
  s.height = dimension(doc, d, "Height");
  s.n = 1;
  s.bpc = 1;
  s.stencil = true;
  const auto names = filter_names(doc, d);
  s.dct = !names.empty() && names.back() == "DCTDecode";
  if (s.width == 0 || s.height == 0 || s.width > kMaxSide || s.height > kMaxSide)
    return std::nullopt;
  return s;
}

// The DecodeParms of the last filter, the one that gives the samples.
const Dictionary* last_params(const Document& doc, const Dictionary& d) {
  // The parameters may be one dictionary or an array with one for each filter, of which the last
  // belongs to the last filter.
  const Object* dp = resolve(doc, entry(d, "DecodeParms", "DP"));
  if (dp && dp->array() && !dp->array()->empty()) dp = resolve(doc, &dp->array()->back());
  return dp ? dp->dict() : nullptr;
}

pdf_syntax::filter::dct::DctParams dct_params(const Document& doc, const Dictionary& d) {
  pdf_syntax::filter::dct::DctParams params;
  // A value outside one byte is ignored, leaving the decoder's default.
  if (const Dictionary* p = last_params(doc, d))
    if (const auto ct = number(doc, p->find("ColorTransform")); ct && *ct >= 0 && *ct <= 255)
      params.color_transform = static_cast<std::uint8_t>(*ct);
  return params;
}

pdf_syntax::filter::ImageDecodeOptions dct_options(const Shape& s) {
  pdf_syntax::filter::ImageDecodeOptions options;
  // The casts lose nothing: the shape's sides are at most 2^24 and it has at most 32 components.
  options.width = static_cast<std::uint32_t>(s.width);
  options.height = static_cast<std::uint32_t>(s.height);
  options.bits_per_component = 8;
  options.num_components = static_cast<std::uint8_t>(s.n);
  return options;
}

// The decoded samples, rows padded or cut to the shape; none when the data
// does not decode.
// Fax data goes through the decoder the renderer uses, so the samples are
// the ones drawn.
std::optional<Bytes> fax_samples(const Document& doc, const Stream& image, const Shape& s) {
  // The stored content goes straight to the fax decoder, so an earlier filter would leave it still
  // encoded. With several filters decode_samples takes its general way.
  if (filter_names(doc, image.dict).size() != 1) return std::nullopt;
  pdf_syntax::filter::ccitt::FaxParams params;
  const Object* dp = resolve(doc, entry(image.dict, "DecodeParms", "DP"));
  // With a single filter the first dictionary is the one that applies.
  if (dp && dp->array() && !dp->array()->empty()) dp = resolve(doc, &dp->array()->front());
  if (const Dictionary* d = dp ? dp->dict() : nullptr) {
    const auto integer = [&](std::string_view key) -> std::optional<std::int64_t> {
      const Object* v = resolve(doc, d->find(key));
      return v && v->integer() ? std::optional(*v->integer()) : std::nullopt;
    };
    const auto flag = [&](std::string_view key) -> std::optional<bool> {
      const Object* v = resolve(doc, d->find(key));
      return v && v->boolean() ? std::optional(*v->boolean()) : std::nullopt;
    };
    // Numbers of the wrong type or outside the target's range leave the parameter at its default.
    if (const auto k = integer("K"); k && *k >= INT32_MIN && *k <= INT32_MAX)
      params.k = static_cast<std::int32_t>(*k);
    if (const auto c = integer("Columns"); c && *c > 0 && *c <= UINT32_MAX)
      params.columns = static_cast<std::uint32_t>(*c);
    if (const auto r = integer("Rows"); r && *r >= 0 && *r <= UINT32_MAX)
      params.rows = static_cast<std::uint32_t>(*r);
    params.end_of_block = flag("EndOfBlock");
    params.end_of_line = flag("EndOfLine");
    params.encoded_byte_align = flag("EncodedByteAlign");
    params.black_is_1 = flag("BlackIs1");
  }
  pdf_syntax::filter::ImageDecodeOptions options;
  options.width = static_cast<std::uint32_t>(s.width);
  options.height = static_cast<std::uint32_t>(s.height);
  auto decoded = pdf_syntax::filter::ccitt::decode(image.content, params, options);
  if (!decoded) return std::nullopt;
  // Rows as wide as the columns say: re-packed when those differ from /Width.
  const std::uint64_t columns = params.columns.value_or(1728);
  // Without /Columns a fax row is 1728 samples, or 216 bytes.
  const std::uint64_t in_stride = (columns + 7) / 8;
  // Starts as zeros, so rows the data does not reach keep that value.
  Bytes samples(s.stride() * s.height, 0);
  for (std::uint64_t row = 0; row < s.height; ++row) {
    if ((row + 1) * in_stride > decoded->data.size()) break;
    const std::uint64_t n = std::min(in_stride, s.stride());
    // With 20 columns and a /Width of 16, the first 2 of each 3 decoded bytes are kept. A decoded
    // row narrower than the image leaves zeros at its right.
    std::copy_n(decoded->data.begin() + static_cast<std::ptrdiff_t>(row * in_stride), n,
                samples.begin() + static_cast<std::ptrdiff_t>(row * s.stride()));
  }
  return samples;
}

// Gives exactly stride times height bytes, which clear_regions relies on. A fax image that
// fax_samples declines still gets a try through the model's filters.
std::optional<Bytes> decode_samples(const Document& doc, const Stream& image, const Shape& s) {
  const auto names = filter_names(doc, image.dict);
  if (!names.empty() && names.back() == "CCITTFaxDecode" && s.bpc == 1 && s.n == 1)
    if (auto fax = fax_samples(doc, image, s)) return fax;
  auto data =
      names.empty() ? tarnwick_mardo::Result<Bytes>(image.content) : image.decompressed_content();
  if (!data) return std::nullopt;
  Bytes samples;
  if (s.dct) {
    auto decoded =
        pdf_syntax::filter::dct::decode(*data, dct_params(doc, image.dict), dct_options(s));
    // The sample layout comes from the dictionary, so a JPEG frame of another size would put the
    // regions on the wrong samples.
    if (!decoded || decoded->info.width != s.width || decoded->info.height != s.height)
      return std::nullopt;
    samples = std::move(decoded->data);
    if (samples.size() != s.stride() * s.height) return std::nullopt;  // other components
  } else {
    samples = std::move(*data);
  }
  // Short data is padded with zeros, and data beyond the last row is dropped.
  samples.resize(s.stride() * s.height, 0);
  return samples;
}

// The encoding entries are rewritten together with the content. /Width, /Height, /ColorSpace and
// /Decode stay, so the samples must keep their old meaning.
void store_samples(Stream& out, const Bytes& samples, const Shape& s) {
  out.content = pdf_manip::content_editor::compress_flate(samples);
  out.dict.set("Filter", Object("FlateDecode"));
  out.dict.remove("DecodeParms");
  out.dict.set("Length", Object(static_cast<std::int64_t>(out.content.size())));
  // A JPEG's samples were decoded at 8 bits, whatever depth the dictionary gave.
  if (s.dct && !s.stencil) out.dict.set("BitsPerComponent", Object(std::int64_t{8}));
}

// A 1 first in /Decode: its samples read inverted, so "painted" and "opaque" flip.
bool decode_inverted(const Document& doc, const Dictionary& d) {
  const Object* decode = resolve(doc, entry(d, "Decode", "D"));
  if (!decode || !decode->array() || decode->array()->size() < 2) return false;
  const auto first = number(doc, &(*decode->array())[0]);
  // Only a first value of exactly 1 counts, as in [1 0]; a partial range such as [0.2 1] reads as
  // not inverted.
  return first && *first == 1;
}

// The rows a region may clear, of `height`: a sample beyond its extent.
std::pair<std::uint64_t, std::uint64_t> rows_of(const UnitRect& region, std::uint64_t height) {
  // The unit square's v runs up and rows run down, hence 1 - v. For v from 0.5 to 0.6 at height
  // 100, y runs from 40 to 50 and rows 38 to 51 are offered; row_span then decides for each row.
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& c : region.corner) {
    const double y = (1 - c[1]) * static_cast<double>(height);
    lo = std::min(lo, y), hi = std::max(hi, y);
  }
  const double first = std::max(0.0, std::floor(lo - 1.5));
  const double last = std::min(static_cast<double>(height), std::ceil(hi + 0.5) + 1);
  // The second number is exclusive. A region above or below the image gives an empty range.
  if (!(first < last)) return {0, 0};
  return {static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last)};
}

// A cleared copy of the mask under `key`, added to `doc`; the image then
// names it. A mask this cannot clear (too large, unreadable) becomes one
// sample that hides the whole image, since its shape must not stay readable
// under an area; it adds to `blanked`.
void clear_mask(Document& doc, Stream& image, std::string_view key,
                std::span<const UnitRect> regions, std::size_t& blanked) {
  const Object* target = resolve(doc, image.dict.find(key));
  // A colour-key /Mask is an array, not a stream, and stays as it is.
  if (!target || !target->stream()) return;
  const Stream& mask = *target->stream();
  const bool soft = key == "SMask";
  const auto s = soft ? shape_of(doc, mask.dict, nullptr) : stencil_shape(doc, mask.dict);
  const bool inverted = decode_inverted(doc, mask.dict);
  // Opaque (soft mask) or painted (stencil): the region keeps no shape.
  const bool ones = soft ? !inverted : inverted;
  std::optional<Bytes> samples;
  // The size is tested before decoding, so an oversized mask never has its samples allocated.
  if (s && s->within(kMaxClearBytes)) samples = decode_samples(doc, mask, *s);
  // Changes go to a copy: another image naming the same mask object keeps its own.
  Stream out = mask;
  if (samples) {
    clear_regions(*samples, s->width, s->height, s->n * s->bpc, regions, ones);
    Shape stored = *s;
    if (stored.dct) stored.stencil = false;
    store_samples(out, *samples, stored);
  } else {
    // Transparent (soft mask) or masked out (stencil) throughout.
    ++blanked;
    Shape one;
    one.width = one.height = one.n = 1;
    one.bpc = soft ? 8 : 1;
    // The copy keeps the mask's /Decode, so the byte depends on it. A soft mask stores 0x00 for
    // transparent, or 0xFF under [1 0]; a stencil stores 0xFF for masked out, or 0x00 under [1 0].
    store_samples(out, Bytes(1, ones ? 0x00 : 0xFF), one);
    out.dict.set("Width", Object(std::int64_t{1}));
    out.dict.set("Height", Object(std::int64_t{1}));
    out.dict.set("BitsPerComponent", Object(static_cast<std::int64_t>(one.bpc)));
  }
  const ObjectId id = doc.add_object(Object(std::move(out)));
  image.dict.set(key, Object(id));
}

// Clears a JPEG's blocks under `regions` to black, keeping it a JPEG; false
// when the data does not go through the coefficient road.
bool clear_dct(const Document& doc, Stream& out, const Shape& s,
               std::span<const UnitRect> regions) {
  namespace dct = pdf_syntax::filter::dct;
  // `out` is changed only after everything has succeeded, so on false the caller can go on to the
  // sample way with the image intact.
  auto data = out.decompressed_content();
  if (!data) return false;
  const auto layout = dct::frame_layout(*data);
  const auto fill = image_black::black_samples(doc, out.dict);
  // Without a readable colour space there is no black to fill with, so the blocks cannot be
  // cleared here.
  if (!layout || !fill || layout->width == 0 || layout->height == 0) return false;
  // The frame stretches over the unit square at its own size.
  std::vector<dct::PixelSpan> spans;
  // Spans are measured in the frame's own size, which may differ from /Width and /Height.
  // row_span's last column is inclusive, while a span ends one past it.
  for (const UnitRect& r : regions)
    for (auto [row, end] = rows_of(r, layout->height); row < end; ++row)
      if (const auto span = row_span(r, layout->width, layout->height, row))
        spans.push_back({static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(span->first),
                         static_cast<std::uint32_t>(span->second + 1)});
  const Dictionary* params = last_params(doc, out.dict);
  auto cleared = dct::clear_blocks(*data, dct_params(doc, out.dict), dct_options(s), spans, *fill,
                                   kMaxClearBytes);
  if (!cleared) return false;
  // The content now has the filters before the JPEG undone, so naming them again would make it
  // unreadable. `params` points into the dictionary and must be copied before /DecodeParms is
  // removed.
  if (filter_names(doc, out.dict).size() > 1) {
    // Only the JPEG's own filter stays.
    const std::optional<Object> kept = params ? std::optional(Object(*params)) : std::nullopt;
    out.dict.set("Filter", Object("DCTDecode"));
    out.dict.remove("DecodeParms");
    if (kept) out.dict.set("DecodeParms", *kept);
  }
  out.content = std::move(*cleared);
  out.dict.set("Length", Object(static_cast<std::int64_t>(out.content.size())));
  return true;
}

// Sets or clears bits [from, to), the highest bit of a byte first. Setting 3 to 18 ORs 0x1F into
// byte 0, fills byte 1 and ORs 0xC0 into byte 2, leaving the neighbours' bits alone.
void set_bits(std::span<std::uint8_t> row, std::uint64_t from, std::uint64_t to, bool ones) {
  while (from < to && (from % 8) != 0) {
    const auto bit = static_cast<std::uint8_t>(0x80 >> (from % 8));
    row[from / 8] = ones ? (row[from / 8] | bit) : (row[from / 8] & ~bit);
    ++from;
  }
  // The first loop has stopped on a byte boundary or at `to`, so the difference cannot go below
  // zero.
  const std::uint64_t whole = (to - from) / 8;
  std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(from / 8), whole, ones ? 0xFF : 0x00);
  from += whole * 8;
  while (from < to) {
    const auto bit = static_cast<std::uint8_t>(0x80 >> (from % 8));
    row[from / 8] = ones ? (row[from / 8] | bit) : (row[from / 8] & ~bit);
    ++from;
  }
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2 + 1);
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  // The > is the end-of-data mark of hexadecimal data.
  out += '>';
  return out;
}

}  // namespace

std::optional<UnitRect> rect_in_image(const std::array<double, 4>& rect, const Matrix& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  // A matrix without an inverse squeezes the image into a line or a point, so no region can be
  // computed.
  if (!std::isfinite(det) || det == 0) return std::nullopt;
  UnitRect out;
  double u0 = INFINITY, v0 = INFINITY, u1 = -INFINITY, v1 = -INFINITY;
  // The corners go round the rectangle, and row_span depends on that order when it joins each to
  // the next as an edge.
  const std::array<std::array<double, 2>, 4> corners = {
      {{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[2], rect[3]}, {rect[0], rect[3]}}};
  for (std::size_t i = 0; i < 4; ++i) {
    const double dx = corners[i][0] - m[4], dy = corners[i][1] - m[5];
    // This is the inverse of the image matrix. With [200 0 0 100 50 60], the page point (150, 85)
    // gives dx = 100 and dy = 25, so u = 0.5 and v = 0.25.
    const double u = (m[3] * dx - m[2] * dy) / det;
    const double v = (-m[1] * dx + m[0] * dy) / det;
    if (!std::isfinite(u) || !std::isfinite(v)) return std::nullopt;
    out.corner[i] = {u, v};
    u0 = std::min(u0, u), u1 = std::max(u1, u);
    v0 = std::min(v0, v), v1 = std::max(v1, v);
  }
  // Only the bounding box is tested, so a slanted region may pass here and still meet no sample.
  // The corners are returned unclipped.
  if (!(u1 >= 0 && u0 <= 1 && v1 >= 0 && v0 <= 1)) return std::nullopt;
  return out;
}

// Returns the first and last column to clear, both inclusive, or none when the row is not touched.
std::optional<std::pair<std::uint64_t, std::uint64_t>> row_span(const UnitRect& region,
                                                                std::uint64_t width,
                                                                std::uint64_t height,
                                                                std::uint64_t row) {
  if (width == 0 || row >= height) return std::nullopt;
  // The parallelogram in sample space: x right, y down, a sample a unit.
  std::array<std::array<double, 2>, 4> p;
  double y_min = INFINITY, y_max = -INFINITY;
  for (std::size_t i = 0; i < 4; ++i) {
    p[i] = {region.corner[i][0] * static_cast<double>(width),
            (1 - region.corner[i][1]) * static_cast<double>(height)};
    y_min = std::min(y_min, p[i][1]), y_max = std::max(y_max, p[i][1]);
  }
  // A centre within one sample of the shape: the shape widened by a sample on
  // each side meets the centre's line. The widened shape's extent on that line
  // is the shape's extent over the band a sample above and below, widened.
  const double centre = static_cast<double>(row) + 0.5;
  // The band is cut to the shape's own height, so both its ends lie on the shape and extent_at
  // finds edges there.
  const double t0 = std::max(centre - 1, y_min), t1 = std::min(centre + 1, y_max);
  if (!(t0 <= t1)) return std::nullopt;
  double lo = INFINITY, hi = -INFINITY;
  const auto extent_at = [&](double t) {
    for (std::size_t i = 0; i < 4; ++i) {
      const auto& a = p[i];
      const auto& b = p[(i + 1) % 4];
      if (t < std::min(a[1], b[1]) || t > std::max(a[1], b[1])) continue;
      // A level edge has no single crossing and would divide by zero below; both its ends count
      // instead.
      if (a[1] == b[1]) {
        lo = std::min({lo, a[0], b[0]}), hi = std::max({hi, a[0], b[0]});
      } else {
        const double x = a[0] + (t - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
        lo = std::min(lo, x), hi = std::max(hi, x);
      }
    }
  };
  // Extents are piecewise linear in t: their extremes lie at the band's ends
  // or at corners inside it.
  extent_at(t0);
  extent_at(t1);
  // A slanted shape can be widest at a corner between the band's ends, which sampling only those
  // ends would miss.
  for (const auto& c : p)
    if (c[1] > t0 && c[1] < t1) extent_at(c[1]);
  // A column's centre lies at its number plus 0.5 and may be up to 1 outside the shape. For an
  // extent of 10 to 20 this gives columns 9 to 20, with centres 9.5 to 20.5.
  const double first = std::ceil(lo - 1.5), last = std::floor(hi + 0.5);
  const double w = static_cast<double>(width);
  if (!(first <= last) || last < 0 || first >= w) return std::nullopt;
  // Clamped before the cast, since converting a negative or oversized double to an unsigned
  // integer is undefined.
  return std::pair{first <= 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(first),
                   last >= w - 1 ? width - 1 : static_cast<std::uint64_t>(last)};
}

// `bits` is the size of a whole pixel, all components together. The samples must hold every row at
// the padded stride, or nothing is changed; decode_samples sizes them so.
void clear_regions(std::span<std::uint8_t> samples, std::uint64_t width, std::uint64_t height,
                   std::uint64_t bits, std::span<const UnitRect> regions, bool ones) {
  std::uint64_t row_bits = 0, size = 0;
  if (__builtin_mul_overflow(width, bits, &row_bits) || row_bits > UINT64_MAX - 7) return;
  const std::uint64_t stride = (row_bits + 7) / 8;
  if (stride == 0 || __builtin_mul_overflow(stride, height, &size) || samples.size() < size) return;
  // Columns become bit positions within the row: at 24 bits, columns 2 to 4 cover bits 48 to 120,
  // which are bytes 6 to 14. Overlapping regions simply write the same value again.
  for (const UnitRect& r : regions)
    for (auto [row, end] = rows_of(r, height); row < end; ++row)
      if (const auto span = row_span(r, width, height, row))
        set_bits(samples.subspan(row * stride, stride), span->first * bits,
                 (span->second + 1) * bits, ones);
}

std::optional<std::string> unreplaceable_filter(const Document& doc, const Dictionary& d) {
  // One such filter anywhere in the chain is enough, and the first found is reported.
  for (std::string& name : filter_names(doc, d))
    if (name == "Crypt" || name == "JPXDecode" || name == "JBIG2Decode") return std::move(name);
  return std::nullopt;
}

// Changes nothing and gives the bytes the clearing will need, or the reason it is refused. An
// image without a shape is measured by the limit for blanking instead.
std::expected<std::uint64_t, RedactError> clear_checked(const Document& doc, const Stream& image) {
  if (auto name = unreplaceable_filter(doc, image.dict))
    return std::unexpected(RedactError{RedactError::UnsupportedImageFilter{std::move(*name)}});
  const auto s = shape_of(doc, image.dict, nullptr);
  if (!s) return redact::whole_blank_size_checked(doc, image);  // blanked whole
  const auto too_large = [&] {
    return std::unexpected(
        RedactError::other(fmt::format("image too large to redact: {}x{}", s->width, s->height)));
  };
  // The lambda reads the shape, so it may be called only after the missing-shape case has
  // returned.
  if (!s->within(kMaxClearBytes)) return too_large();
  // A JPEG is cleared through its coefficients, which may take more than its samples.
  if (s->dct)
    if (const auto data = image.decompressed_content())
      if (const auto frame = pdf_syntax::filter::dct::frame_layout(*data);
          frame && frame->coefficient_bytes > kMaxClearBytes)
        return too_large();
  // within() has already shown that the size exists.
  return *s->bytes();
}

std::expected<Stream, RedactError> cleared_image(Document& doc, const Stream& image,
                                                 std::span<const UnitRect> regions,
                                                 std::size_t& blanked) {
  if (auto checked = clear_checked(doc, image); !checked)
    return std::unexpected(std::move(checked.error()));
  Stream out = image;
  const auto s = shape_of(doc, image.dict, nullptr);
  // The JPEG way comes first because it keeps the image a JPEG; if it declines, `out` still equals
  // the source image.
  if (!s || !(s->dct && clear_dct(doc, out, *s, regions))) {
    std::optional<Bytes> samples;
    if (s) samples = decode_samples(doc, image, *s);
    if (!s || !samples) {
      // Data this cannot read goes whole.
      ++blanked;
      std::uint64_t budget = redact::kMaxBlankBytes;
      if (auto r = redact::blank_stream(doc, out, budget); !r)
        return std::unexpected(std::move(r.error()));
      return out;
    }
    clear_regions(*samples, s->width, s->height, s->n * s->bpc, regions);
    // Stored with the shape used for decoding, so the depth written matches the samples.
    store_samples(out, *samples, *s);
  }
  // The masks are handled for both ways of clearing, since an untouched mask would still show the
  // outline of what was removed. Each may add an object to `doc` and raise `blanked`.
  clear_mask(doc, out, "SMask", regions, blanked);
  clear_mask(doc, out, "Mask", regions, blanked);
  // Other versions of the image would show what was cleared.
  out.dict.remove("Alternates");
  out.dict.remove("OPI");
  return out;
}

// `bytes` is the whole inline image from BI to EI. None means it could not be cleared, and nothing
// has been changed.
std::optional<Bytes> cleared_inline_image(const Document& doc, std::span<const std::uint8_t> bytes,
                                          const Dictionary* resources,
                                          std::span<const UnitRect> regions) {
  namespace parser = tarnwick_mardo::parser;
  // The three two-letter markers alone take six bytes.
  if (bytes.size() < 6) return std::nullopt;
  parser::Cursor c{bytes, 2};  // past "BI"
  Dictionary dict;
  parser::space(c);
  parser::dictionary_entries(c, dict);
  parser::space(c);
  if (!c.tag("ID")) return std::nullopt;
  // Exactly one white-space byte separates ID from the data; skipping more could eat samples.
  if (!c.at_end() && parser::is_white(c.peek())) ++c.pos;
  std::size_t end = bytes.size() - 2;  // before "EI"
  while (end > c.pos && parser::is_white(bytes[end - 1])) --end;
  if (end < c.pos) return std::nullopt;
  const Dictionary* named =
      resources ? objects::as_dict(doc, resources->find("ColorSpace")) : nullptr;
  // An inline image may name a colour space from the resources, so those are passed along, unlike
  // for image streams.
  const auto s = shape_of(doc, dict, named);
  if (!s || !s->within(kMaxClearBytes)) return std::nullopt;
  if (unreplaceable_filter(doc, dict)) return std::nullopt;
  Stream image;
  image.dict = dict;
  if (const Object* f = entry(dict, "Filter", "F")) {
    // The model's filters read full names.
    Array names;
    // The abbreviated entry goes once the full one is set, so the decoders see a single filter
    // list.
    for (const std::string& n : filter_names(doc, dict)) names.emplace_back(n);
    image.dict.set("Filter", Object(std::move(names)));
    image.dict.remove("F");
    (void)f;
  }
  // fax_samples and last_params accept either key, but the model's filters are given the full one.
  if (const Object* dp = dict.find("DP")) image.dict.set("DecodeParms", *dp);
  // Data ends at "EI" unless the samples say longer: unfiltered data may hold it.
  image.content.assign(bytes.begin() + static_cast<std::ptrdiff_t>(c.pos),
                       bytes.begin() + static_cast<std::ptrdiff_t>(end));
  auto samples = decode_samples(doc, image, *s);
  if (!samples) return std::nullopt;
  clear_regions(*samples, s->width, s->height, s->n * s->bpc, regions);
  // Written back as hexadecimal: no byte of it can read as the end marker.
  Bytes out{'B', 'I'};
  for (const auto& [key, value] : dict) {
    // These describe the old encoding and are left out; depth and filter are written anew below.
    // The rest, such as size, colour space and /Decode, is copied, so the cleared samples are read
    // as before.
    if (key == "F" || key == "Filter" || key == "DP" || key == "DecodeParms" || key == "L" ||
        key == "Length" || key == "BPC" || key == "BitsPerComponent")
      continue;
    out.push_back(' ');
    out.push_back('/');
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(' ');
    pdf_manip::content_editor::write_inline_value(out, value);
  }
  // The depth comes from the shape, not the dictionary: 8 for a JPEG and 1 for a stencil, matching
  // the samples just written.
  const std::string tail = fmt::format(" /BPC {} /F /AHx ID\n{}\nEI", s->bpc, hex_of(*samples));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace pdf_redact::image_clear
