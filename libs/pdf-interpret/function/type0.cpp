#include "pdf-interpret/function/type0.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "pdf-interpret/function/read.hpp"
#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"

namespace pdf_interpret::function::type0 {

namespace {

constexpr const char* kTarget = "pdf_interpret::function::type0";

bool valid_bits(std::uint8_t b) {
  switch (b) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 12:
    case 16:
    case 24:
    case 32:
      return true;
    default:
      return false;
  }
}

// Truncates toward the float's integer value, saturating into u32; NaN and
// negatives give 0.
std::uint32_t to_u32_saturating(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::uint32_t Table::sample(std::uint64_t index) const {
  const std::uint64_t bit = index * bits_;
  const std::uint8_t* p = bytes_.data() + bit / 8;
  switch (bits_) {
    case 8:
      return p[0];
    case 16:
      return (std::uint32_t{p[0]} << 8) | p[1];
    case 24:
      return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    case 32:
      return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
             (std::uint32_t{p[2]} << 8) | p[3];
    case 12:
      return bit % 8 == 0 ? (std::uint32_t{p[0]} << 4) | (p[1] >> 4)
                          : (std::uint32_t{p[0] & 0x0Fu} << 8) | p[1];
    default: {  // 1, 2, 4: never straddle a byte
      const unsigned shift = 8 - bits_ - static_cast<unsigned>(bit % 8);
      return (p[0] >> shift) & ((1u << bits_) - 1u);
    }
  }
}

std::optional<Values> Table::lookup(const Sizes& size, const Coords& coords) const {
  // Mixed-radix index, first coordinate fastest. A stride past the point count
  // is capped: any non-zero coordinate on such an axis is past the data.
  unsigned __int128 index = 0;
  unsigned __int128 stride = 1;
  for (std::size_t i = 0; i < size.size(); ++i) {
    if (coords[i] >= size[i]) return std::nullopt;
    index += stride * coords[i];
    if (index >= points_) return std::nullopt;
    stride *= size[i];
    if (stride > points_) stride = static_cast<unsigned __int128>(points_) + 1;
  }
  if (index >= points_) return std::nullopt;
  Values out;
  out.reserve(n_);
  const auto first = static_cast<std::uint64_t>(index) * n_;
  for (std::uint32_t j = 0; j < n_; ++j) out.push_back(static_cast<float>(sample(first + j)));
  return out;
}

Table build_table(std::span<const std::uint8_t> data, std::uint8_t bits_per_sample,
                  const Sizes& size, std::uint32_t n) {
  const std::uint64_t available = data.size() * std::uint64_t{8} / bits_per_sample;
  std::uint64_t product = 1;
  for (std::uint32_t s : size) product *= s;  // wraps, as the sample count check expects
  const std::uint64_t expected = product * n;
  if (available != expected)
    TW_WARN(kTarget, "Type0 function didn't have the expected number of sample entries.");
  // Points never exceed the true grid size: a wrapped product only arises for
  // grids far larger than any data.
  const std::uint64_t points = std::min(available, expected) / n;
  const std::uint64_t bits_used = points * n * bits_per_sample;
  std::vector<std::uint8_t> bytes(data.begin(),
                                  data.begin() + static_cast<std::ptrdiff_t>((bits_used + 7) / 8));
  return Table(std::move(bytes), bits_per_sample, points, n);
}

bool Type0::params_usable(const Type0Params& p) {
  if (!p.bits_per_sample) return false;
  if (!valid_bits(*p.bits_per_sample)) {
    TW_ERROR(kTarget, "invalid bits per sample: {}", *p.bits_per_sample);
    return false;
  }
  if (!p.domain || !p.range) return false;
  if (p.range->empty()) {
    TW_WARN(kTarget, "encountered Type0 function with invalid range length 0.");
    return false;
  }
  if (!p.size) return false;
  if (p.size->size() > kMaxInputs) {
    TW_WARN(kTarget, "sampled function with {} inputs is not supported", p.size->size());
    return false;
  }
  return true;
}

Type0 Type0::build(Type0Params p, std::span<const std::uint8_t> data) {
  Type0 f;
  f.bits_per_sample = *p.bits_per_sample;
  f.size = std::move(*p.size);
  f.clamper.domain = std::move(*p.domain);
  f.clamper.range = *p.range;
  f.range = std::move(*p.range);
  if (p.encode) {
    f.encode = std::move(*p.encode);
  } else {
    for (std::uint32_t s : f.size) f.encode.push_back({0.0f, static_cast<float>(s - 1u)});
  }
  f.decode = p.decode ? std::move(*p.decode) : f.range;
  const auto n = static_cast<std::uint32_t>(f.range.size());
  f.table = build_table(data, f.bits_per_sample, f.size, n);
  // Widened only when every grid point has its samples (a short stream keeps
  // the generic lookup, which answers nothing past the data).
  std::uint64_t product = 1;
  for (std::uint32_t s : f.size) {
    if (s == 0 || product > kMaxWidenedSamples / s) {
      product = 0;
      break;
    }
    product *= s;
  }
  const std::uint64_t packed = (product * n * f.bits_per_sample + 7) / 8;
  if (product != 0 && !f.size.empty() && f.table.points() == product &&
      product * n <= kMaxWidenedSamples &&
      product * n * sizeof(float) <= 4 * std::max(packed, kMinWidenedAllowance)) {
    f.widened.resize(product * n);
    for (std::uint64_t i = 0; i < product * n; ++i)
      f.widened[i] = static_cast<float>(f.table.sample(i));
    std::uint32_t stride = 1;
    for (std::uint32_t s : f.size) {
      f.strides.push_back(stride);
      stride *= s;
    }
  }
  return f;
}

void Type0::blend_widened(std::size_t d, std::uint64_t offset, const Values& encoded,
                          const Coords& lower, const Coords& upper, Values& out) const {
  const auto n = static_cast<std::uint32_t>(range.size());
  if (d == size.size()) {
    const float* p = widened.data() + offset * n;
    out = Values(std::span<const float>(p, n));
    return;
  }
  // As interpolate_inner: axis d is blended after the axes above it.
  if (lower[d] == upper[d])
    return blend_widened(d + 1, offset + std::uint64_t{lower[d]} * strides[d], encoded, lower,
                         upper, out);
  Values b;
  blend_widened(d + 1, offset + std::uint64_t{lower[d]} * strides[d], encoded, lower, upper, out);
  blend_widened(d + 1, offset + std::uint64_t{upper[d]} * strides[d], encoded, lower, upper, b);
  const float lo = static_cast<float>(lower[d]);
  const float hi = static_cast<float>(upper[d]);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = ((b[i] - out[i]) * (encoded[d] - lo)) / (hi - lo) + out[i];
}

std::optional<Values> Type0::interpolate_widened(const Values& encoded) const {
  Coords lower, upper;
  for (std::size_t d = 0; d < size.size(); ++d) {
    lower.push_back(to_u32_saturating(std::floor(encoded[d])));
    upper.push_back(to_u32_saturating(std::ceil(encoded[d])));
    if (upper[d] >= size[d]) return std::nullopt;
  }
  Values out;
  blend_widened(0, 0, encoded, lower, upper, out);
  return out;
}

namespace {

// The value of axis `d` (lower[d] to upper[d]) at `e`, from the values at its
// two ends: interpolate_widened's blend, term for term.
inline float blend_axis(float a, float b, float e, std::uint32_t lower, std::uint32_t upper) {
  const float lo = static_cast<float>(lower), hi = static_cast<float>(upper);
  return ((b - a) * (e - lo)) / (hi - lo) + a;
}

}  // namespace

bool Type0::eval_many(std::span<const float> inputs, std::size_t n_in, std::span<float> out,
                      std::size_t n_out, std::span<std::uint8_t> ok) const {
  const std::size_t dims = size.size();
  if (n_in != dims || range.size() != n_out) return false;
  const auto n = static_cast<std::uint32_t>(range.size());
  const Pairs& domain = clamper.domain;
  if (widened.empty() || (dims != 1 && dims != 2) || domain.size() != dims ||
      encode.size() < dims || decode.size() != n || !clamper.range || clamper.range->size() != n ||
      n == 0 || n > 32)
    return false;
  const std::size_t count = ok.size();
  if (inputs.size() < count * dims || out.size() < count * n) return false;
  const float max_sample = static_cast<float>(
      bits_per_sample == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << bits_per_sample) - 1u);
  const Pairs& r = *clamper.range;
  // blend_axis over the n outputs. Neighbouring samples are one apart, and a
  // division by one changes nothing, so it is left out then.
  auto blend_all = [n](const float* a, const float* b, float* out, float e, std::uint32_t lower,
                       std::uint32_t upper) {
    const float lo = static_cast<float>(lower), hi = static_cast<float>(upper);
    if (hi - lo == 1.0f) {
      for (std::uint32_t i = 0; i < n; ++i) out[i] = (b[i] - a[i]) * (e - lo) + a[i];
      return;
    }
    for (std::uint32_t i = 0; i < n; ++i) out[i] = blend_axis(a[i], b[i], e, lower, upper);
  };
  // A domain whose width is a power of two divides as a multiplication by
  // its exact reciprocal: both round the same quotient.
  float reciprocal[2] = {0.0f, 0.0f};
  for (std::size_t d = 0; d < dims; ++d) {
    const float width = domain[d].max - domain[d].min;
    int exp = 0;
    if (std::isfinite(width) && std::frexp(width, &exp) == 0.5f && exp > -125 && exp < 126)
      reciprocal[d] = std::ldexp(1.0f, 1 - exp);
  }
  // Axis d's input clamped and encoded as eval() does; false when it lies
  // past the grid.
  auto encode_axis = [&](std::size_t d, float input, float& e, std::uint32_t& lower,
                         std::uint32_t& upper) {
    const float x = clamp_to(input, domain[d]);
    const float scaled = (encode[d].max - encode[d].min) * (x - domain[d].min);
    float v = (reciprocal[d] != 0.0f ? scaled * reciprocal[d]
                                     : scaled / (domain[d].max - domain[d].min)) +
              encode[d].min;
    v = max_of(v, 0.0f);
    v = min_of(v, static_cast<float>(size[d]) - 1.0f);
    e = v;
    lower = to_u32_saturating(std::floor(v));
    upper = to_u32_saturating(std::ceil(v));
    return upper < size[d];
  };
  // The decode and range pairs by output, apart. Without a NaN among the
  // range's bounds clamp_to is a plain min then max (a NaN value, failing
  // both tests, still takes the bounds).
  std::array<float, 32> span, low, r_max, r_min;
  bool plain_bounds = true;
  for (std::uint32_t j = 0; j < n; ++j) {
    span[j] = decode[j].max - decode[j].min;
    low[j] = decode[j].min;
    r_max[j] = r[j].max;
    r_min[j] = r[j].min;
    if (std::isnan(r[j].max) || std::isnan(r[j].min)) plain_bounds = false;
  }
  // Lattices hand in rows of points that share their last input. Its
  // encoding, and the blends along it at first-axis grid coordinates (two
  // slots by parity: a point's lower and upper ones), are kept while it
  // repeats bit for bit: the same input gives the same floats.
  std::uint32_t last_bits = 0;
  bool last_known = false, last_inside = false;
  float last_e = 0.0f;
  std::uint32_t last_lower = 0, last_upper = 0;
  std::array<std::array<float, 32>, 2> kept;
  std::array<std::uint32_t, 2> kept_at{};
  std::array<bool, 2> kept_valid{};
  const std::size_t last = dims - 1;
  // The values at `offset` blended along the last axis (its kept encoding).
  auto along_last = [&](std::uint64_t offset, float* values) {
    const float* a = widened.data() + (offset + std::uint64_t{last_lower} * strides[last]) * n;
    if (last_lower == last_upper) {
      std::copy(a, a + n, values);
      return;
    }
    const float* b = widened.data() + (offset + std::uint64_t{last_upper} * strides[last]) * n;
    blend_all(a, b, values, last_e, last_lower, last_upper);
  };
  // along_last at first-axis coordinate c, from its slot when kept.
  auto across = [&](std::uint32_t c) -> const float* {
    const std::size_t s = c & 1u;
    if (!kept_valid[s] || kept_at[s] != c) {
      along_last(std::uint64_t{c} * strides[0], kept[s].data());
      kept_at[s] = c;
      kept_valid[s] = true;
    }
    return kept[s].data();
  };
#if defined(__SSE2__)
  // Four points of a row at once, lanes by point, when their first inputs
  // fall in one grid cell: the scalar road's operations in each lane. The
  // bounds must be free of NaN for the lanes' min and max to pick what
  // min_of and max_of pick; the grid small enough for truncation to floor.
  const bool lanes = dims == 2 && plain_bounds && !std::isnan(domain[0].min) &&
                     !std::isnan(domain[0].max) && size[0] >= 2 && size[0] <= (1u << 23);
  const __m128 d_min = _mm_set1_ps(domain[0].min), d_max = _mm_set1_ps(domain[0].max),
               enc_width = _mm_set1_ps(encode[0].max - encode[0].min),
               enc_min = _mm_set1_ps(encode[0].min),
               divisor = _mm_set1_ps(domain[0].max - domain[0].min),
               grid_end = _mm_set1_ps(static_cast<float>(size[0]) - 1.0f),
               v_max_sample = _mm_set1_ps(max_sample);
  // Whether points k..k+3 were done as a group: false leaves them to the
  // scalar road, which also sets the row's kept state.
  auto group = [&](std::size_t k) {
    if (!last_known || !last_inside) return false;
    const float* in = inputs.data() + k * 2;
    for (std::size_t l = 0; l < 4; ++l)
      if (std::bit_cast<std::uint32_t>(in[2 * l + 1]) != last_bits) return false;
    const __m128 input = _mm_setr_ps(in[0], in[2], in[4], in[6]);
    const __m128 x = _mm_max_ps(_mm_min_ps(input, d_max), d_min);
    const __m128 scaled = _mm_mul_ps(enc_width, _mm_sub_ps(x, d_min));
    __m128 v = _mm_add_ps(reciprocal[0] != 0.0f ? _mm_mul_ps(scaled, _mm_set1_ps(reciprocal[0]))
                                                : _mm_div_ps(scaled, divisor),
                          enc_min);
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), grid_end);
    // v lies in [0, size - 1]: truncation is floor, and ceil one more
    // where that falls short.
    const __m128i lower = _mm_cvttps_epi32(v);
    alignas(16) std::int32_t lo[4], hi[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lo), lower);
    _mm_store_si128(
        reinterpret_cast<__m128i*>(hi),
        _mm_sub_epi32(lower, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(lower), v))));
    if (hi[0] != lo[0] + 1 || lo[1] != lo[0] || lo[2] != lo[0] || lo[3] != lo[0] ||
        hi[1] != hi[0] || hi[2] != hi[0] || hi[3] != hi[0])
      return false;
    const float* a = across(std::uint32_t(lo[0]));
    const float* b = across(std::uint32_t(hi[0]));
    const __m128 t = _mm_sub_ps(v, _mm_set1_ps(static_cast<float>(lo[0])));
    float* o = out.data() + k * n;
    // Output j of the four points into r[q].
    __m128 r[4];
    const auto output = [&](std::uint32_t j, std::size_t q) __attribute__((always_inline)) {
      const __m128 blended = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(b[j] - a[j]), t), _mm_set1_ps(a[j]));
      const __m128 decoded = _mm_add_ps(
          _mm_div_ps(_mm_mul_ps(_mm_set1_ps(span[j]), blended), v_max_sample), _mm_set1_ps(low[j]));
      r[q] = _mm_max_ps(_mm_min_ps(decoded, _mm_set1_ps(r_max[j])), _mm_set1_ps(r_min[j]));
    };
    std::uint32_t j = 0;
    // Four outputs at a time turned to four points' runs of them.
    for (; j + 4 <= n; j += 4) {
      for (std::size_t q = 0; q < 4; ++q) output(j + std::uint32_t(q), q);
      _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
      for (std::size_t l = 0; l < 4; ++l) _mm_storeu_ps(o + l * n + j, r[l]);
    }
    alignas(16) float lane[4];
    for (; j < n; ++j) {
      output(j, 0);
      _mm_store_ps(lane, r[0]);
      for (std::size_t l = 0; l < 4; ++l) o[l * n + j] = lane[l];
    }
    for (std::size_t l = 0; l < 4; ++l) ok[k + l] = 1;
    return true;
  };
#endif
  for (std::size_t k = 0; k < count; ++k) {
#if defined(__SSE2__)
    if (lanes && k + 4 <= count && group(k)) {
      k += 3;
      continue;
    }
#endif
    float e0 = 0.0f;
    std::uint32_t lower0 = 0, upper0 = 0;
    const float last_input = inputs[k * dims + last];
    if (!last_known || std::bit_cast<std::uint32_t>(last_input) != last_bits) {
      last_bits = std::bit_cast<std::uint32_t>(last_input);
      last_known = true;
      last_inside = encode_axis(last, last_input, last_e, last_lower, last_upper);
      kept_valid = {};
    }
    bool inside = last_inside;
    if (dims == 2 && !encode_axis(0, inputs[k * dims], e0, lower0, upper0)) inside = false;
    ok[k] = inside ? 1 : 0;
    if (!inside) continue;
    float* o = out.data() + k * n;
    // The last axis is blended first, then the first across it.
    if (dims == 1) {
      along_last(0, o);
    } else if (lower0 == upper0) {
      const float* v = across(lower0);
      std::copy(v, v + n, o);
    } else if (((lower0 ^ upper0) & 1u) != 0) {  // neighbours: slots apart
      const float* a = across(lower0);
      const float* b = across(upper0);
      blend_all(a, b, o, e0, lower0, upper0);
    } else {
      std::array<float, 32> a, b;
      along_last(std::uint64_t{lower0} * strides[0], a.data());
      along_last(std::uint64_t{upper0} * strides[0], b.data());
      blend_all(a.data(), b.data(), o, e0, lower0, upper0);
    }
    if (plain_bounds) {
      for (std::uint32_t j = 0; j < n; ++j) {
        const float v = span[j] * o[j] / max_sample + low[j];
        const float below = v < r_max[j] ? v : r_max[j];
        o[j] = below > r_min[j] ? below : r_min[j];
      }
    } else {
      for (std::uint32_t j = 0; j < n; ++j)
        o[j] = clamp_to(span[j] * o[j] / max_sample + low[j], r[j]);
    }
  }
  return true;
}

std::optional<Type0> Type0::from_params(Type0Params params, std::span<const std::uint8_t> data) {
  if (!params_usable(params)) return std::nullopt;
  return build(std::move(params), data);
}

std::optional<Type0> Type0::create(const pdf_syntax::Stream& stream,
                                   const interpret::WarningSink& sink) {
  const pdf_syntax::Dict& dict = stream.dict();
  Type0Params p;
  p.bits_per_sample = dict.get<std::uint8_t>("BitsPerSample");
  p.domain = detail::read_pairs(dict, "Domain");
  p.range = detail::read_pairs(dict, "Range");
  if (auto array = dict.get<pdf_syntax::Array>("Size")) {
    Sizes size;
    auto it = array->iter<std::uint32_t>();
    while (auto v = it.next()) size.push_back(*v);
    p.size = std::move(size);
  }
  p.encode = detail::read_pairs(dict, "Encode");
  p.decode = detail::read_pairs(dict, "Decode");
  // Order is not read: interpolation is always multilinear.
  if (!params_usable(p)) return std::nullopt;
  auto data = decode_or_warn(stream, sink);
  if (!data) return std::nullopt;
  return build(std::move(p), *data);
}

std::optional<Values> Interpolator::interpolate_inner(Coords c, std::size_t d,
                                                      const Table& table) const {
  const bool last = d + 1 == size->size();
  auto at = [&](const Coords& cc) {
    return last ? table.lookup(*size, cc) : interpolate_inner(cc, d + 1, table);
  };
  if (lower[d] == upper[d]) {
    c[d] = lower[d];
    return at(c);
  }
  c[d] = lower[d];
  auto a = at(c);
  if (!a) return std::nullopt;
  c[d] = upper[d];
  auto b = at(c);
  if (!b) return std::nullopt;
  const float lo = static_cast<float>(lower[d]);
  const float hi = static_cast<float>(upper[d]);
  for (std::size_t i = 0; i < n; ++i)
    (*a)[i] = (((*b)[i] - (*a)[i]) * (encoded[d] - lo)) / (hi - lo) + (*a)[i];
  return a;
}

std::optional<Values> Type0::eval(Values x) const {
  if (x.size() != size.size()) {
    TW_WARN(kTarget, "wrong number of arguments for sampled function");
    return std::nullopt;
  }
  clamper.clamp_input(x);
  const auto n = static_cast<std::uint32_t>(range.size());

  std::optional<Values> v;
  if (size.empty()) {
    // No input axis: the one point stored under the empty coordinates.
    v = table.lookup(size, Coords{});
  } else {
    const Pairs& domain = clamper.domain;
    const std::size_t count = std::min({x.size(), domain.size(), encode.size(), size.size()});
    for (std::size_t i = 0; i < count; ++i) {
      float e = ((encode[i].max - encode[i].min) * (x[i] - domain[i].min)) /
                    (domain[i].max - domain[i].min) +
                encode[i].min;
      e = std::fmax(e, 0.0f);
      e = std::fmin(e, static_cast<float>(size[i]) - 1.0f);
      x[i] = e;
    }
    if (!widened.empty() && count == size.size()) {
      v = interpolate_widened(x);
    } else {
      Interpolator interp{x, &size, {}, {}, n};
      for (float e : x) {
        interp.lower.push_back(to_u32_saturating(std::floor(e)));
        interp.upper.push_back(to_u32_saturating(std::ceil(e)));
      }
      v = interp.interpolate_inner(Coords(size.size(), 0u), 0, table);
    }
  }
  if (!v) return std::nullopt;

  const float max_sample = static_cast<float>(
      bits_per_sample == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << bits_per_sample) - 1u);
  const std::size_t outputs = std::min<std::size_t>(n, decode.size());
  Values out;
  out.reserve(outputs);
  for (std::size_t j = 0; j < outputs; ++j)
    out.push_back((decode[j].max - decode[j].min) * (*v)[j] / max_sample + decode[j].min);
  clamper.clamp_output(out);
  return out;
}

}  // namespace pdf_interpret::function::type0
