/*
 * Works out, for an image's colour space, the 8-bit sample of each component that draws black.
 * target_of turns the colour space into black's values and their default ranges, calling itself
 * for wrapped device names and going through indexed for palettes. black_samples then lets the
 * image's own /Decode replace those ranges and inverts the mapping. A colour space that cannot be
 * read gives no result at any stage, and the caller must do without a fill.
 */
#include "pdf-redact/image_black.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "pdf-redact/image_clear.hpp"
#include "pdf-redact/objects.hpp"

namespace pdf_redact::image_black {

namespace {

using tarnwick_mardo::Array;
using tarnwick_mardo::Bytes;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;

using objects::name_is;
using objects::number;
using objects::resolve;

// Black in a colour space's own values, with the default /Decode range of each.
struct Target {
  // In the units of the colour space, not samples: 0 to 1 for device colours, the entry number for
  // a palette.
  std::vector<double> value;
  std::vector<double> range;  // min max, a pair a component
};

Target uniform(std::size_t n, double value) {
  Target t;
  for (std::size_t i = 0; i < n; ++i) {
    t.value.push_back(value);
    t.range.insert(t.range.end(), {0.0, 1.0});
  }
  return t;
}

// Darkness of a colour of a device family: the lower, the darker.
double lightness(std::size_t n, std::span<const std::uint8_t> colour) {
  double sum = 0;
  for (const std::uint8_t c : colour) sum += c;
  // With four components more ink is darker, so the sum is negated: full ink gives -1020, below
  // the 0 of bare paper.
  return n == 4 ? -sum : sum;
}

// Declared ahead because indexed and target_of call each other; `depth` ends colour spaces that
// nest in themselves.
std::optional<Target> target_of(const Document& doc, const Object* cs, int depth);

// The palette entry that is darkest, for a base of 1, 3 or 4 components; entry 0 else.
std::optional<Target> indexed(const Document& doc, const Array& a, int depth) {
  if (a.size() < 4) return std::nullopt;
  const auto hival = number(doc, &a[2]);
  // Written as a negated range so that NaN fails too. The highest index is inclusive: 255 means
  // 256 entries.
  if (!hival || !(*hival >= 0 && *hival <= 255)) return std::nullopt;
  const std::size_t entries = static_cast<std::size_t>(*hival) + 1;
  const std::uint64_t n = image_clear::colour_components(doc, &a[1]);
  Bytes table;
  const Object* lookup = resolve(doc, &a[3]);
  if (lookup && lookup->str())
    table.assign(lookup->str()->bytes.begin(), lookup->str()->bytes.end());
  if (lookup && lookup->stream()) table = lookup->stream()->decoded_or_stored();
  std::size_t best = 0;
  // target_of serves only as a test here: a base it cannot read leaves entry 0.
  if ((n == 1 || n == 3 || n == 4) && target_of(doc, &a[1], depth + 1)) {
    double darkest = INFINITY;
    // A table cut short ends the search at its last whole entry. For RGB entries FFFFFF and 202020
    // the sums are 765 and 96, so entry 1 wins.
    for (std::size_t i = 0; i < entries && (i + 1) * n <= table.size(); ++i) {
      const double l = lightness(n, std::span(table).subspan(i * n, n));
      if (l < darkest) darkest = l, best = i;
    }
  }
  Target t;
  t.value = {static_cast<double>(best)};
  // With this range the sample equals the index: entry 1 gives 1 / 255 * 255 = 1.
  t.range = {0, 255};  // at 8 bits a sample
  return t;
}

std::optional<Target> target_of(const Document& doc, const Object* cs, int depth) {
  cs = resolve(doc, cs);
  if (!cs || depth > 8) return std::nullopt;
  if (const auto* n = cs->name()) {
    const std::string& s = n->bytes;
    if (s == "DeviceGray" || s == "CalGray" || s == "G") return uniform(1, 0);
    if (s == "DeviceRGB" || s == "CalRGB" || s == "RGB") return uniform(3, 0);
    if (s == "DeviceCMYK" || s == "CMYK") return uniform(4, 1);
    return std::nullopt;
  }
  const Array* a = cs->array();
  if (!a || a->empty()) return std::nullopt;
  const Object* family = resolve(doc, &(*a)[0]);
  if (name_is(family, "Indexed") || name_is(family, "I")) return indexed(doc, *a, depth);
  if (name_is(family, "Separation") || name_is(family, "DeviceN")) {
    const std::uint64_t n = image_clear::colour_components(doc, cs);
    if (n == 0) return std::nullopt;
    // A tint of 1 is full ink, the opposite end from gray and RGB.
    return uniform(n, 1);
  }
  if (name_is(family, "Lab")) {
    Target t;
    t.value = {0, 0, 0};
    t.range = {0, 100, -100, 100, -100, 100};
    const Dictionary* d = a->size() > 1 ? objects::as_dict(doc, &(*a)[1]) : nullptr;
    const Object* range = d ? resolve(doc, d->find("Range")) : nullptr;
    // Only the a and b ranges can be replaced; L keeps 0 to 100. An entry that is no number leaves
    // its default.
    if (range && range->array() && range->array()->size() >= 4)
      for (std::size_t i = 0; i < 4; ++i)
        t.range[2 + i] = number(doc, &(*range->array())[i]).value_or(t.range[2 + i]);
    return t;
  }
  if (name_is(family, "ICCBased")) {
    const std::uint64_t n = image_clear::colour_components(doc, cs);
    if (n != 1 && n != 3 && n != 4) return std::nullopt;
    return uniform(n, n == 4 ? 1 : 0);
  }
  // An array such as [/CalRGB <<...>>] is read by its family name alone.
  if (name_is(family, "CalGray") || name_is(family, "CalRGB") || name_is(family, "DeviceGray") ||
      name_is(family, "DeviceRGB") || name_is(family, "DeviceCMYK"))
    return target_of(doc, family, depth + 1);
  return std::nullopt;
}

}  // namespace

std::optional<Bytes> black_samples(const Document& doc, const Dictionary& image) {
  auto target = target_of(doc, image.find("ColorSpace"), 0);
  if (!target) return std::nullopt;
  // /Decode maps each sample's 0..255 onto [min, max]: the sample for a value inverts that.
  const Object* decode = resolve(doc, image.find("Decode"));
  const std::size_t n = target->value.size();
  // An array too short for all components is ignored whole, keeping the default ranges.
  if (decode && decode->array() && decode->array()->size() >= 2 * n)
    for (std::size_t i = 0; i < 2 * n; ++i)
      target->range[i] = number(doc, &(*decode->array())[i]).value_or(target->range[i]);
  Bytes out;
  for (std::size_t i = 0; i < n; ++i) {
    const double lo = target->range[2 * i], hi = target->range[2 * i + 1];
    // For DeviceGray with /Decode [1 0], black is (0 - 1) / (0 - 1) * 255 = 255. An empty range
    // would divide by zero, so it takes 0.
    const double s = hi == lo ? 0 : (target->value[i] - lo) / (hi - lo) * 255;
    if (!std::isfinite(s)) return std::nullopt;
    // Clamped because /Decode may not reach black at all. Lab's a and b of 0 fall on 127.5 and
    // round to 128.
    out.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(s), 0L, 255L)));
  }
  return out;
}

}  // namespace pdf_redact::image_black
