#include "pdf-redact/image_clear.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "mardo/parser/parser.hpp"
#include "pdf-redact/objects.hpp"
#include "pdf-redact/redact.hpp"
#include "pdf-syntax/filter/ccitt.hpp"
#include "pdf-syntax/filter/dct.hpp"

namespace pdf_redact::image_clear {

namespace {

using error::RedactError;
using tarnwick_mardo::Array;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

using objects::name_is;
using objects::number;
using objects::resolve;

const Object* entry(const Dictionary& d, std::string_view key, std::string_view abbreviation = {}) {
  if (const Object* o = d.find(key)) return o;
  return abbreviation.empty() ? nullptr : d.find(abbreviation);
}

std::uint64_t dimension(const Document& doc, const Dictionary& d, std::string_view key,
                        std::string_view abbreviation = {}) {
  const auto n = number(doc, entry(d, key, abbreviation));
  if (!n || std::isnan(*n) || *n <= 0) return 0;
  if (*n >= 1e15) return std::uint64_t{1} << 50;
  return static_cast<std::uint64_t>(*n);
}

std::vector<std::string> filter_names(const Document& doc, const Dictionary& d) {
  std::vector<std::string> out;
  const Object* f = resolve(doc, entry(d, "Filter", "F"));
  if (f && f->name()) {
    out.push_back(f->name()->bytes);
  } else if (f && f->array()) {
    for (const Object& e : *f->array())
      if (const Object* n = resolve(doc, &e); n && n->name()) out.push_back(n->name()->bytes);
  }
  // Inline images abbreviate.
  for (std::string& n : out) {
    if (n == "Fl") n = "FlateDecode";
    if (n == "A85") n = "ASCII85Decode";
    if (n == "AHx") n = "ASCIIHexDecode";
    if (n == "LZW") n = "LZWDecode";
    if (n == "RL") n = "RunLengthDecode";
    if (n == "CCF") n = "CCITTFaxDecode";
    if (n == "DCT") n = "DCTDecode";
  }
  return out;
}

}  // namespace

std::uint64_t colour_components(const Document& doc, const Object* cs, const Dictionary* named,
                                int depth) {
  cs = resolve(doc, cs);
  if (!cs || depth > 8) return 0;
  if (const auto* n = cs->name()) {
    const std::string& s = n->bytes;
    if (s == "DeviceGray" || s == "CalGray" || s == "G" || s == "Indexed" || s == "I") return 1;
    if (s == "DeviceRGB" || s == "CalRGB" || s == "RGB" || s == "Lab") return 3;
    if (s == "DeviceCMYK" || s == "CMYK") return 4;
    if (named)
      if (const Object* found = named->find(s))
        return colour_components(doc, found, nullptr, depth + 1);
    return 0;
  }
  const auto* a = cs->array();
  if (!a || a->empty()) return 0;
  const Object* family = resolve(doc, &(*a)[0]);
  if (name_is(family, "Indexed") || name_is(family, "I") || name_is(family, "Separation")) return 1;
  if (name_is(family, "DeviceN") && a->size() >= 2) {
    const Object* names = resolve(doc, &(*a)[1]);
    return names && names->array() ? names->array()->size() : 0;
  }
  if (name_is(family, "ICCBased") && a->size() >= 2) {
    const Object* profile = resolve(doc, &(*a)[1]);
    if (profile && profile->stream()) {
      const auto n = number(doc, profile->stream()->dict.find("N"));
      if (n && *n >= 1 && *n <= 32) return static_cast<std::uint64_t>(*n);
      return colour_components(doc, profile->stream()->dict.find("Alternate"), named, depth + 1);
    }
    return 0;
  }
  if (family) return colour_components(doc, family, named, depth + 1);
  return 0;
}

namespace {

struct Shape {
  std::uint64_t width = 0, height = 0;
  std::uint64_t n = 0;    // components
  std::uint64_t bpc = 8;  // bits per component
  bool stencil = false;
  bool dct = false;  // the last filter is DCT: samples come out at 8 bits
  std::uint64_t stride() const { return (width * n * bpc + 7) / 8; }
};

std::optional<Shape> shape_of(const Document& doc, const Dictionary& d, const Dictionary* named) {
  Shape s;
  s.width = dimension(doc, d, "Width", "W");
  s.height = dimension(doc, d, "Height", "H");
  const Object* im = resolve(doc, entry(d, "ImageMask", "IM"));
  s.stencil = im && im->boolean() && *im->boolean();
  if (s.stencil) {
    s.n = 1;
    s.bpc = 1;
  } else {
    s.n = colour_components(doc, entry(d, "ColorSpace", "CS"), named);
    const auto b = number(doc, entry(d, "BitsPerComponent", "BPC"));
    if (!b || !(*b == 1 || *b == 2 || *b == 4 || *b == 8 || *b == 16)) return std::nullopt;
    s.bpc = static_cast<std::uint64_t>(*b);
  }
  const auto names = filter_names(doc, d);
  s.dct = !names.empty() && names.back() == "DCTDecode";
  if (s.dct) s.bpc = 8;
  if (s.width == 0 || s.height == 0 || s.n == 0 || s.width > (std::uint64_t{1} << 24) ||
      s.height > (std::uint64_t{1} << 24) || s.n > 32)
    return std::nullopt;
  return s;
}

// The decoded samples, rows padded or cut to the shape; none when the data
// does not decode.
// Fax data goes through the decoder the renderer uses, so the samples are
// the ones drawn.
std::optional<Bytes> fax_samples(const Document& doc, const Stream& image, const Shape& s) {
  if (filter_names(doc, image.dict).size() != 1) return std::nullopt;
  pdf_syntax::filter::ccitt::FaxParams params;
  const Object* dp = resolve(doc, entry(image.dict, "DecodeParms", "DP"));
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
  const std::uint64_t in_stride = (columns + 7) / 8;
  Bytes samples(s.stride() * s.height, 0);
  for (std::uint64_t row = 0; row < s.height; ++row) {
    if ((row + 1) * in_stride > decoded->data.size()) break;
    const std::uint64_t n = std::min(in_stride, s.stride());
    std::copy_n(decoded->data.begin() + static_cast<std::ptrdiff_t>(row * in_stride), n,
                samples.begin() + static_cast<std::ptrdiff_t>(row * s.stride()));
  }
  return samples;
}

std::optional<Bytes> decode_samples(const Document& doc, const Stream& image, const Shape& s) {
  const auto names = filter_names(doc, image.dict);
  if (!names.empty() && names.back() == "CCITTFaxDecode" && s.bpc == 1 && s.n == 1)
    if (auto fax = fax_samples(doc, image, s)) return fax;
  auto data =
      names.empty() ? tarnwick_mardo::Result<Bytes>(image.content) : image.decompressed_content();
  if (!data) return std::nullopt;
  Bytes samples;
  if (s.dct) {
    pdf_syntax::filter::dct::DctParams params;
    const Object* dp = resolve(doc, entry(image.dict, "DecodeParms", "DP"));
    if (dp && dp->dict())
      if (const auto ct = number(doc, dp->dict()->find("ColorTransform")))
        params.color_transform = static_cast<std::uint8_t>(*ct);
    pdf_syntax::filter::ImageDecodeOptions options;
    options.width = static_cast<std::uint32_t>(s.width);
    options.height = static_cast<std::uint32_t>(s.height);
    options.bits_per_component = 8;
    options.num_components = static_cast<std::uint8_t>(s.n);
    auto decoded = pdf_syntax::filter::dct::decode(*data, params, options);
    if (!decoded || decoded->info.width != s.width || decoded->info.height != s.height)
      return std::nullopt;
    samples = std::move(decoded->data);
    if (samples.size() != s.stride() * s.height) return std::nullopt;  // other components
  } else {
    samples = std::move(*data);
  }
  samples.resize(s.stride() * s.height, 0);
  return samples;
}

void store_samples(Stream& out, const Bytes& samples, const Shape& s) {
  out.content = pdf_manip::content_editor::compress_flate(samples);
  out.dict.set("Filter", Object("FlateDecode"));
  out.dict.remove("DecodeParms");
  out.dict.set("Length", Object(static_cast<std::int64_t>(out.content.size())));
  if (s.dct && !s.stencil) out.dict.set("BitsPerComponent", Object(std::int64_t{8}));
}

// A 1 first in /Decode: its samples read inverted, so "painted" and "opaque" flip.
bool decode_inverted(const Document& doc, const Dictionary& d) {
  const Object* decode = resolve(doc, entry(d, "Decode", "D"));
  if (!decode || !decode->array() || decode->array()->size() < 2) return false;
  const auto first = number(doc, &(*decode->array())[0]);
  return first && *first == 1;
}

// A cleared copy of the mask under `key`, added to `doc`; the image then names it.
void clear_mask(Document& doc, Stream& image, std::string_view key,
                std::span<const UnitRect> regions) {
  const Object* value = image.dict.find(key);
  const Object* target = resolve(doc, value);
  if (!target || !target->stream()) return;
  const Stream& mask = *target->stream();
  Shape s;
  const bool soft = key == "SMask";
  if (soft) {
    auto shape = shape_of(doc, mask.dict, nullptr);
    if (!shape) return;
    s = *shape;
  } else {
    s.width = dimension(doc, mask.dict, "Width");
    s.height = dimension(doc, mask.dict, "Height");
    s.n = 1;
    s.bpc = 1;
    s.stencil = true;
    const auto names = filter_names(doc, mask.dict);
    s.dct = !names.empty() && names.back() == "DCTDecode";
    if (s.width == 0 || s.height == 0) return;
  }
  Stream out = mask;
  if (s.stride() * s.height > kMaxClearBytes) return;
  auto samples = decode_samples(doc, mask, s);
  const bool inverted = decode_inverted(doc, mask.dict);
  // Opaque (soft mask) or painted (stencil): the region keeps no shape.
  const bool ones = soft ? !inverted : inverted;
  if (!samples) {
    samples = Bytes(s.stride() * s.height, ones ? 0xFF : 0x00);
  } else {
    clear_regions(*samples, s.width, s.height, s.n * s.bpc, regions, ones);
  }
  if (s.dct) s.stencil = false;
  store_samples(out, *samples, s);
  const ObjectId id = doc.add_object(Object(std::move(out)));
  image.dict.set(key, Object(id));
}

void set_bits(std::span<std::uint8_t> row, std::uint64_t from, std::uint64_t to, bool ones) {
  while (from < to && (from % 8) != 0) {
    const auto bit = static_cast<std::uint8_t>(0x80 >> (from % 8));
    row[from / 8] = ones ? (row[from / 8] | bit) : (row[from / 8] & ~bit);
    ++from;
  }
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
  out += '>';
  return out;
}

}  // namespace

std::optional<UnitRect> rect_in_image(const std::array<double, 4>& rect, const Matrix& m) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!std::isfinite(det) || det == 0) return std::nullopt;
  double u0 = INFINITY, v0 = INFINITY, u1 = -INFINITY, v1 = -INFINITY;
  for (const double x : {rect[0], rect[2]}) {
    for (const double y : {rect[1], rect[3]}) {
      const double dx = x - m[4], dy = y - m[5];
      const double u = (m[3] * dx - m[2] * dy) / det;
      const double v = (-m[1] * dx + m[0] * dy) / det;
      u0 = std::min(u0, u), u1 = std::max(u1, u);
      v0 = std::min(v0, v), v1 = std::max(v1, v);
    }
  }
  if (!(u1 >= 0 && u0 <= 1 && v1 >= 0 && v0 <= 1)) return std::nullopt;
  return UnitRect{std::max(u0, 0.0), std::max(v0, 0.0), std::min(u1, 1.0), std::min(v1, 1.0)};
}

void clear_regions(std::span<std::uint8_t> samples, std::uint64_t width, std::uint64_t height,
                   std::uint64_t bits, std::span<const UnitRect> regions, bool ones) {
  const std::uint64_t stride = (width * bits + 7) / 8;
  if (stride == 0 || samples.size() < stride * height) return;
  const auto clamp = [](double v, std::uint64_t hi) -> std::uint64_t {
    if (!(v > 0)) return 0;
    return v >= static_cast<double>(hi) ? hi : static_cast<std::uint64_t>(v);
  };
  for (const UnitRect& r : regions) {
    const double w = static_cast<double>(width), h = static_cast<double>(height);
    // One sample more on every side: a sample only partly under the area goes too.
    const std::uint64_t c0 = clamp(std::floor(r[0] * w) - 1, width);
    const std::uint64_t c1 = clamp(std::ceil(r[2] * w) + 1, width);
    const std::uint64_t r0 = clamp(std::floor((1 - r[3]) * h) - 1, height);
    const std::uint64_t r1 = clamp(std::ceil((1 - r[1]) * h) + 1, height);
    for (std::uint64_t row = r0; row < r1; ++row)
      set_bits(samples.subspan(row * stride, stride), c0 * bits, c1 * bits, ones);
  }
}

std::expected<std::uint64_t, RedactError> clear_checked(const Document& doc, const Stream& image) {
  for (const std::string& name : filter_names(doc, image.dict))
    if (name == "Crypt" || name == "JPXDecode" || name == "JBIG2Decode")
      return std::unexpected(RedactError{RedactError::UnsupportedImageFilter{name}});
  const auto s = shape_of(doc, image.dict, nullptr);
  if (!s) return redact::blank_size_checked(doc, image);  // blanked whole
  const std::uint64_t size = s->stride() * s->height;
  if (size > kMaxClearBytes)
    return std::unexpected(
        RedactError::other(fmt::format("image too large to redact: {}x{}", s->width, s->height)));
  return size;
}

std::expected<Stream, RedactError> cleared_image(Document& doc, const Stream& image,
                                                 std::span<const UnitRect> regions) {
  if (auto checked = clear_checked(doc, image); !checked)
    return std::unexpected(std::move(checked.error()));
  Stream out = image;
  const auto s = shape_of(doc, image.dict, nullptr);
  std::optional<Bytes> samples;
  if (s) samples = decode_samples(doc, image, *s);
  if (!s || !samples) {
    // Data this cannot read goes whole: zero samples of its declared size.
    std::uint64_t budget = redact::kMaxBlankBytes;
    if (auto r = redact::blank_stream(doc, out, budget); !r)
      return std::unexpected(std::move(r.error()));
    return out;
  }
  clear_regions(*samples, s->width, s->height, s->n * s->bpc, regions);
  store_samples(out, *samples, *s);
  clear_mask(doc, out, "SMask", regions);
  clear_mask(doc, out, "Mask", regions);
  return out;
}

std::optional<Bytes> cleared_inline_image(const Document& doc, std::span<const std::uint8_t> bytes,
                                          const Dictionary* resources,
                                          std::span<const UnitRect> regions) {
  namespace parser = tarnwick_mardo::parser;
  if (bytes.size() < 6) return std::nullopt;
  parser::Cursor c{bytes, 2};  // past "BI"
  Dictionary dict;
  parser::space(c);
  parser::dictionary_entries(c, dict);
  parser::space(c);
  if (!c.tag("ID")) return std::nullopt;
  if (!c.at_end() && parser::is_white(c.peek())) ++c.pos;
  std::size_t end = bytes.size() - 2;  // before "EI"
  while (end > c.pos && parser::is_white(bytes[end - 1])) --end;
  if (end < c.pos) return std::nullopt;
  const Dictionary* named =
      resources ? objects::as_dict(doc, resources->find("ColorSpace")) : nullptr;
  const auto s = shape_of(doc, dict, named);
  if (!s || s->stride() * s->height > kMaxClearBytes) return std::nullopt;
  for (const std::string& name : filter_names(doc, dict))
    if (name == "JPXDecode" || name == "JBIG2Decode" || name == "Crypt") return std::nullopt;
  Stream image;
  image.dict = dict;
  if (const Object* f = entry(dict, "Filter", "F")) {
    // The model's filters read full names.
    Array names;
    for (const std::string& n : filter_names(doc, dict)) names.emplace_back(n);
    image.dict.set("Filter", Object(std::move(names)));
    image.dict.remove("F");
    (void)f;
  }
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
    if (key == "F" || key == "Filter" || key == "DP" || key == "DecodeParms" || key == "L" ||
        key == "Length" || key == "BPC" || key == "BitsPerComponent")
      continue;
    out.push_back(' ');
    out.push_back('/');
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(' ');
    pdf_manip::content_editor::write_inline_value(out, value);
  }
  const std::string tail = fmt::format(" /BPC {} /F /AHx ID\n{}\nEI", s->bpc, hex_of(*samples));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace pdf_redact::image_clear
