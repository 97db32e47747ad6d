#include "pdf-interpret/color/icc.hpp"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/log.hpp"
#include "support/siphash.hpp"

namespace pdf_interpret::color {

extern const unsigned char kCmykProfile[];
extern const unsigned long kCmykProfile_size;
extern const unsigned char kLabProfile[];
extern const unsigned long kLabProfile_size;

namespace {

constexpr const char* kTarget = "pdf_interpret::color";

void silent_log(cmsContext, cmsUInt32Number, const char*) {}

// The engine's error log is silenced once, before the first profile is read.
void init_engine() {
  static const bool done = [] {
    cmsSetLogErrorHandler(&silent_log);
    return true;
  }();
  (void)done;
}

struct ProfileHandle {
  cmsHPROFILE h = nullptr;
  explicit ProfileHandle(cmsHPROFILE p) : h(p) {}
  ProfileHandle(const ProfileHandle&) = delete;
  ~ProfileHandle() {
    if (h) cmsCloseProfile(h);
  }
};

cmsHPROFILE srgb_profile() {
  // Shared read-only by every transform built; never freed.
  static cmsHPROFILE p = cmsCreate_sRGBProfile();
  return p;
}

std::string signature_name(cmsColorSpaceSignature sig) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>((static_cast<std::uint32_t>(sig) >> (24 - 8 * i)) & 0xff);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::optional<std::uint32_t> components_of(cmsColorSpaceSignature sig) {
  switch (sig) {
    case cmsSigXYZData:
    case cmsSigLabData:
    case cmsSigLuvData:
    case cmsSigYCbCrData:
    case cmsSigYxyData:
    case cmsSigRgbData:
    case cmsSigHsvData:
    case cmsSigHlsData:
    case cmsSigCmyData:
    case cmsSig3colorData:
      return 3;
    case cmsSigGrayData:
      return 1;
    case cmsSigCmykData:
    case cmsSig4colorData:
      return 4;
    default:
      return std::nullopt;
  }
}

// Building a transform evaluates the profile's curves and tables, which costs
// far more than reading a page's text, and the interpreter's object cache lives
// for one page only. Built profiles are therefore kept per process, keyed by
// the profile bytes (or the Lab white point) and the declared component count,
// a few at a time: documents repeat one or two profiles on every page.
class ProfileMemo {
 public:
  template <typename F>
  std::optional<ICCProfile> get_or_build(support::Hash128 key, F&& build) {
    {
      std::lock_guard lock(mutex_);
      for (const auto& [k, v] : entries_)
        if (k == key) return v;
    }
    std::optional<ICCProfile> built = build();
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kKeptProfiles) entries_.pop_front();
    entries_.emplace_back(key, built);
    return built;
  }

 private:
  std::mutex mutex_;
  std::deque<std::pair<support::Hash128, std::optional<ICCProfile>>> entries_;
};

ProfileMemo& profile_memo() {
  static ProfileMemo memo;
  return memo;
}

}  // namespace

struct ICCColorRepr {
  // Names this representation for the per-thread colour memo; never reused,
  // unlike its address.
  const std::uint64_t serial = [] {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
  }();
  // The byte transform is built at the first byte conversion: its table costs
  // tens of milliseconds to sample, and pages that only fill and stroke in the
  // space never need it. `source` stays open until then.
  mutable std::once_flag u8_once;
  mutable cmsHTRANSFORM transform_u8 = nullptr;
  cmsHTRANSFORM transform_f32 = nullptr;
  mutable cmsHPROFILE source = nullptr;
  cmsUInt32Number in_u8 = 0;
  cmsUInt32Number intent = 0;
  std::uint32_t number_components = 0;
  bool is_srgb = false;
  bool is_lab = false;
  ~ICCColorRepr() {
    if (transform_u8) cmsDeleteTransform(transform_u8);
    if (transform_f32) cmsDeleteTransform(transform_f32);
    if (source) cmsCloseProfile(source);
  }
  // The byte transform, under the intent of the float one when it builds
  // there, else under the next that does; null when none does.
  cmsHTRANSFORM byte_transform() const {
    std::call_once(u8_once, [this] {
      for (cmsUInt32Number i :
           {intent, cmsUInt32Number{INTENT_RELATIVE_COLORIMETRIC},
            cmsUInt32Number{INTENT_PERCEPTUAL}, cmsUInt32Number{INTENT_SATURATION}}) {
        transform_u8 =
            cmsCreateTransform(source, in_u8, srgb_profile(), TYPE_RGB_8, i, cmsFLAGS_NOCACHE);
        if (transform_u8) break;
      }
      cmsCloseProfile(source);
      source = nullptr;
    });
    return transform_u8;
  }
};

struct ICCProfileBuilder {
  // The float transform under the first intent that gives one: relative
  // colorimetric, perceptual, saturation. The float layout carries no colour
  // space, so every profile reads its own channels in the engine's normalised
  // 0..1 scale (not 0..100 for inks, not real L*a*b*). The byte layout names
  // the profile's colour space, which the engine needs to optimise the
  // transform; 8-bit encodings are the same either way. Takes `src`.
  static std::optional<ICCProfile> from_src_profile(cmsHPROFILE src, bool is_srgb, bool is_lab,
                                                    std::uint32_t components) {
    if (components != 1 && components != 3 && components != 4) {
      TW_WARN(kTarget, "unsupported number of components {} for ICC profile", components);
      cmsCloseProfile(src);
      return std::nullopt;
    }
    const auto space = static_cast<cmsUInt32Number>(_cmsLCMScolorSpace(cmsGetColorSpace(src)));
    const cmsUInt32Number in_u8 = COLORSPACE_SH(space) | CHANNELS_SH(components) | BYTES_SH(1);
    const cmsUInt32Number in_f32 = FLOAT_SH(1) | CHANNELS_SH(components) | BYTES_SH(4);
    for (cmsUInt32Number intent :
         {INTENT_RELATIVE_COLORIMETRIC, INTENT_PERCEPTUAL, INTENT_SATURATION}) {
      cmsHTRANSFORM tf =
          cmsCreateTransform(src, in_f32, srgb_profile(), TYPE_RGB_FLT, intent, cmsFLAGS_NOCACHE);
      if (!tf) continue;
      auto repr = std::make_shared<ICCColorRepr>();
      repr->transform_f32 = tf;
      repr->source = src;
      repr->in_u8 = in_u8;
      repr->intent = intent;
      repr->number_components = components;
      repr->is_srgb = is_srgb;
      repr->is_lab = is_lab;
      return ICCProfile(std::move(repr));
    }
    cmsCloseProfile(src);
    return std::nullopt;
  }
};

void quantize_many(std::span<const float> input, std::span<std::uint8_t> output) {
  const std::size_t n = std::min(output.size(), input.size());
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen at a time, quantize()'s arithmetic: the product and the sum
  // rounded apart, then max(x, 0) (which also takes a NaN to 0), min(x, 255)
  // and truncation. Mesh and image rows and shading lattices convert
  // millions of channels a page.
  const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(),
               top = _mm_set1_ps(255.0f);
  auto level = [&](const float* v) {
    const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(v), scale), half);
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(x, zero), top));
  };
  for (; i + 16 <= n; i += 16) {
    const float* v = input.data() + i;
    const __m128i lo = _mm_packs_epi32(level(v), level(v + 4)),
                  hi = _mm_packs_epi32(level(v + 8), level(v + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output.data() + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) output[i] = quantize(input[i]);
}

std::optional<ICCProfile> ICCProfile::from_bytes(std::span<const std::uint8_t> bytes,
                                                 std::uint32_t declared_components) {
  init_engine();
  if (bytes.empty()) return std::nullopt;
  ProfileHandle src(
      cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!src.h) return std::nullopt;
  const cmsColorSpaceSignature space = cmsGetColorSpace(src.h);
  const auto count = components_of(space);
  if (!count) {
    TW_WARN(kTarget, "unsupported ICC profile color space {:?}", signature_name(space));
    return std::nullopt;
  }
  if (*count != declared_components) {
    TW_WARN(kTarget, "ICCBased /N={} does not match embedded ICC profile component count {}",
            declared_components, *count);
  }
  const bool is_srgb = bytes.size() >= 56 && std::memcmp(bytes.data() + 52, "sRGB", 4) == 0;
  // Reading the header is cheap and its warnings belong to every use; only
  // the transforms are shared.
  support::SipHasher13 h;
  h.write_u8(0);
  h.write(bytes);
  return profile_memo().get_or_build(h.finish128(), [&] {
    cmsHPROFILE h = src.h;
    src.h = nullptr;
    return ICCProfileBuilder::from_src_profile(h, is_srgb, space == cmsSigLabData, *count);
  });
}

std::optional<ICCProfile> ICCProfile::lab(double white_x, double white_y, double white_z) {
  init_engine();
  support::SipHasher13 h;
  h.write_u8(1);
  for (double v : {white_x, white_y, white_z}) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    h.write_u64(bits);
  }
  return profile_memo().get_or_build(h.finish128(),
                                     [&] { return build_lab(white_x, white_y, white_z); });
}

std::optional<ICCProfile> ICCProfile::build_lab(double white_x, double white_y, double white_z) {
  const auto bytes = embedded_lab_profile();
  ProfileHandle src(
      cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!src.h) return std::nullopt;
  const cmsCIEXYZ white{white_x, white_y, white_z};
  if (!cmsWriteTag(src.h, cmsSigMediaWhitePointTag, &white)) return std::nullopt;
  cmsHPROFILE h = src.h;
  src.h = nullptr;
  return ICCProfileBuilder::from_src_profile(h, false, false, 3);
}

std::uint32_t ICCProfile::number_components() const { return repr_->number_components; }
bool ICCProfile::is_srgb() const { return repr_->is_srgb; }
bool ICCProfile::is_lab() const { return repr_->is_lab; }

bool ICCProfile::convert_f32(std::span<const float> input, std::span<std::uint8_t> output,
                             bool already_scaled) const {
  const std::size_t n = repr_->number_components;
  std::vector<float> scaled;
  std::span<const float> src = input;
  if (repr_->is_lab && !already_scaled) {
    scaled.reserve(input.size() / 3 * 3);
    for (std::size_t i = 0; i + 3 <= input.size(); i += 3) {
      scaled.push_back(input[i] / 100.0f);
      scaled.push_back((input[i + 1] + 128.0f) / 255.0f);
      scaled.push_back((input[i + 2] + 128.0f) / 255.0f);
    }
    src = scaled;
  }
  const std::size_t pixels = std::min(src.size() / n, output.size() / 3);
  if (!repr_->is_lab && pixels >= kMinByteBatch) {
    // The float pipeline evaluates every curve for every colour; the byte
    // transform runs through tables built once, many times faster; it differs
    // by a level or two, a few more where colours leave the output gamut.
    std::vector<std::uint8_t> in(pixels * n);
    quantize_many(src, in);
    convert_u8(in, output);
    std::fill(output.begin() + std::ptrdiff_t(pixels * 3), output.end(), std::uint8_t{0});
    return true;
  }
  std::vector<float> rgb(output.size(), 0.0f);
  if (pixels > 0)
    cmsDoTransform(repr_->transform_f32, src.data(), rgb.data(),
                   static_cast<cmsUInt32Number>(pixels));
  for (std::size_t i = 0; i < output.size(); ++i) output[i] = quantize(rgb[i]);
  return true;
}

namespace {

// The shared transforms keep no pixel cache (they run on several threads at
// once), so runs of identical pixels, common in flat artwork and scans, are
// collapsed here: each block's distinct runs are converted once and spread.
template <std::size_t N>
void transform_block(cmsHTRANSFORM t, const std::uint8_t* src, std::uint8_t* dst,
                     std::size_t count) {
  constexpr std::size_t kBlock = 1024;
  if (count == 0) return;
  std::array<std::uint8_t, kBlock * N> packed;
  std::array<std::uint8_t, kBlock * 3> converted;
  std::array<std::uint16_t, kBlock> lengths;
  // Photographic content has few repeats: converting it directly is cheaper
  // than collapsing.
  std::size_t repeats = 0;
  for (std::size_t i = 1; i < count; ++i)
    repeats += std::memcmp(src + i * N, src + (i - 1) * N, N) == 0;
  if (repeats * 8 < count) {
    cmsDoTransform(t, src, dst, static_cast<cmsUInt32Number>(count));
    return;
  }
  std::size_t runs = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (runs > 0 && std::memcmp(src + i * N, src + (i - 1) * N, N) == 0) {
      ++lengths[runs - 1];
      continue;
    }
    std::memcpy(&packed[runs * N], src + i * N, N);
    lengths[runs++] = 1;
  }
  cmsDoTransform(t, packed.data(), converted.data(), static_cast<cmsUInt32Number>(runs));
  for (std::size_t r = 0; r < runs; ++r) {
    const std::uint8_t* rgb = &converted[r * 3];
    for (std::uint16_t k = 0; k < lengths[r]; ++k, dst += 3) {
      dst[0] = rgb[0];
      dst[1] = rgb[1];
      dst[2] = rgb[2];
    }
  }
}

// Four-channel colours recur across a page (a shaded mesh converted row by
// row repeats a few thousand colours hundreds of thousands of times; a page
// of function-based shadings of one function repeats tens of thousands), and
// the four-input table interpolation costs several times a memo look-up. So
// each thread keeps the last colours of its transforms, by input: a
// transform without a pixel cache gives an input the same output whatever
// came before, so a hit is exact.
struct ByteMemo {
  // Sets of two entries, the one used last first. An entry: the input in
  // bits 0..31; the RGB bytes, or while a block converts the colour the
  // conversion's index, in 32..55; the transform's tag in 56..62 (0: empty);
  // bit 63 while the block converts it.
  static constexpr std::size_t kSetBits = 16, kSets = std::size_t{1} << kSetBits;
  static constexpr std::uint64_t kPending = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kIdentity = 0x7F000000FFFFFFFFull;  // tag and input
  // A transform of its own tag per thread keeps its colours while others
  // convert; past this many the memo starts afresh.
  static constexpr std::size_t kTags = 127;
  // Looked-up colours are counted in windows of kWindow: after a window
  // with fewer hits than this share, the next kPoorPixels colours of the
  // transform go direct (photographs seldom repeat a colour). Judged by
  // blocks, a shading's rows of new colours would stop the memo for the
  // rows that repeat them; a hit saves about ten misses' look-ups, so the
  // bar is low.
  static constexpr std::size_t kWindow = 4096, kMinHitsPer16 = 2, kPoorPixels = 16 * kWindow;
  std::uint64_t owner = 0;  // serial of the transform whose tag is `tag`
  std::uint64_t tag = 0;
  std::size_t skip = 0;                            // colours still to go direct
  std::size_t looked = 0, hits = 0;                // this window's
  std::array<std::uint64_t, kTags + 1> serials{};  // by tag
  std::size_t tags_used = 0;
  struct Free {
    void operator()(std::uint64_t* p) const { std::free(p); }
  };
  // Zeroed by the system: a thread that converts a few colours touches a
  // few pages of the table, not all of it.
  static std::uint64_t* zeroed(std::size_t n) {
    void* p = std::calloc(n, sizeof(std::uint64_t));
    if (!p) throw std::bad_alloc();
    return static_cast<std::uint64_t*>(p);
  }
  std::unique_ptr<std::uint64_t[], Free> entries{zeroed(2 * kSets)};

  static std::size_t set(std::uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kSetBits); }

  void take(std::uint64_t serial) {
    if (owner == serial) return;
    owner = serial;
    skip = looked = hits = 0;
    for (std::size_t t = 1; t <= tags_used; ++t)
      if (serials[t] == serial) {
        tag = t;
        return;
      }
    if (tags_used == kTags) {
      std::fill(entries.get(), entries.get() + 2 * kSets, std::uint64_t{0});
      tags_used = 0;
    }
    tag = ++tags_used;
    serials[tag] = serial;
  }
};

ByteMemo& byte_memo() {
  thread_local std::unique_ptr<ByteMemo> memo;
  if (!memo) memo = std::make_unique<ByteMemo>();
  return *memo;
}

// A block of four-channel pixels through the memo: false, converting nothing,
// when the memo is resting for this transform (for at least `count` colours). A colour missed is
// converted once for the block: its entry points at the conversion until it is done.
bool transform_block_memo(ByteMemo& m, cmsHTRANSFORM t, const std::uint8_t* src, std::uint8_t* dst,
                          std::size_t count) {
  constexpr std::size_t kBlock = 1024;
  if (m.skip >= count) {
    m.skip -= count;
    return false;
  }
  m.skip = 0;
  std::array<std::uint8_t, kBlock * 4> packed;
  std::array<std::uint8_t, kBlock * 3> converted;
  // Pixel waiting[i] takes conversion of[i].
  std::array<std::uint16_t, kBlock> waiting, of;
  std::size_t misses = 0, waits = 0;
  const std::uint64_t tag = m.tag << 56;
  std::uint64_t* entries = m.entries.get();
  // The table outgrows the nearer caches: sets are fetched a few colours
  // ahead, so their loads overlap.
  constexpr std::size_t kAhead = 16;
  auto fetch = [&](std::size_t i) {
    std::uint32_t key;
    std::memcpy(&key, src + i * 4, 4);
    __builtin_prefetch(entries + 2 * ByteMemo::set(key));
  };
  for (std::size_t i = 0; i < std::min(count, kAhead); ++i) fetch(i);
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) fetch(i + kAhead);
    std::uint32_t key;
    std::memcpy(&key, src + i * 4, 4);
    std::uint64_t* e = entries + 2 * ByteMemo::set(key);
    const std::uint64_t want = tag | key;
    std::uint64_t v;
    if ((e[0] & ByteMemo::kIdentity) == want) {
      v = e[0];
    } else if ((e[1] & ByteMemo::kIdentity) == want) {
      v = e[1];
      e[1] = e[0];
      e[0] = v;
    } else {
      std::memcpy(&packed[misses * 4], &key, 4);
      e[1] = e[0];
      e[0] = ByteMemo::kPending | tag | std::uint64_t{misses} << 32 | key;
      waiting[waits] = static_cast<std::uint16_t>(i);
      of[waits++] = static_cast<std::uint16_t>(misses++);
      continue;
    }
    if (v & ByteMemo::kPending) {
      waiting[waits] = static_cast<std::uint16_t>(i);
      of[waits++] = static_cast<std::uint16_t>(v >> 32);
      continue;
    }
    dst[i * 3] = static_cast<std::uint8_t>(v >> 32);
    dst[i * 3 + 1] = static_cast<std::uint8_t>(v >> 40);
    dst[i * 3 + 2] = static_cast<std::uint8_t>(v >> 48);
  }
  if (misses > 0)
    cmsDoTransform(t, packed.data(), converted.data(), static_cast<cmsUInt32Number>(misses));
  for (std::size_t j = 0; j < misses; ++j) {
    std::uint32_t key;
    std::memcpy(&key, &packed[j * 4], 4);
    // Still held unless later colours of the block pushed it out of its set.
    std::uint64_t* e = entries + 2 * ByteMemo::set(key);
    const std::uint8_t* rgb = &converted[j * 3];
    const std::uint64_t held = tag | std::uint64_t{rgb[0]} << 32 | std::uint64_t{rgb[1]} << 40 |
                               std::uint64_t{rgb[2]} << 48 | key;
    for (int w = 0; w < 2; ++w)
      if ((e[w] & ByteMemo::kIdentity) == (tag | key)) e[w] = held;
  }
  for (std::size_t w = 0; w < waits; ++w) {
    const std::uint8_t* rgb = &converted[std::size_t{of[w]} * 3];
    std::uint8_t* out = dst + std::size_t{waiting[w]} * 3;
    out[0] = rgb[0];
    out[1] = rgb[1];
    out[2] = rgb[2];
  }
  m.looked += count;
  m.hits += count - misses;
  if (m.looked >= ByteMemo::kWindow) {
    if (m.hits * 16 < m.looked * ByteMemo::kMinHitsPer16) m.skip = ByteMemo::kPoorPixels;
    m.looked = m.hits = 0;
  }
  return true;
}

template <std::size_t N>
void transform_runs(cmsHTRANSFORM t, std::uint64_t serial, const std::uint8_t* in,
                    std::uint8_t* out, std::size_t pixels) {
  constexpr std::size_t kBlock = 1024;
  ByteMemo* memo = nullptr;
  if constexpr (N == 4) {
    memo = &byte_memo();
    memo->take(serial);
  }
  for (std::size_t start = 0; start < pixels; start += kBlock) {
    const std::size_t count = std::min(kBlock, pixels - start);
    const std::uint8_t* src = in + start * N;
    std::uint8_t* dst = out + start * 3;
    if (memo && transform_block_memo(*memo, t, src, dst, count)) continue;
    transform_block<N>(t, src, dst, count);
  }
}

}  // namespace

bool ICCProfile::convert_u8(std::span<const std::uint8_t> input,
                            std::span<std::uint8_t> output) const {
  if (repr_->is_srgb && input.size() == output.size()) {
    std::copy(input.begin(), input.end(), output.begin());
    return true;
  }
  const std::size_t pixels = std::min(input.size() / repr_->number_components, output.size() / 3);
  cmsHTRANSFORM t = repr_->byte_transform();
  if (!t) {
    // No byte transform under any intent: the float one, a level or two apart.
    std::vector<float> in(pixels * repr_->number_components);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = float(input[i]) / 255.0f;
    std::vector<float> rgb(pixels * 3, 0.0f);
    if (pixels > 0)
      cmsDoTransform(repr_->transform_f32, in.data(), rgb.data(),
                     static_cast<cmsUInt32Number>(pixels));
    for (std::size_t i = 0; i < rgb.size(); ++i) output[i] = quantize(rgb[i]);
    return true;
  }
  switch (repr_->number_components) {
    case 1:
      transform_runs<1>(t, repr_->serial, input.data(), output.data(), pixels);
      break;
    case 3:
      transform_runs<3>(t, repr_->serial, input.data(), output.data(), pixels);
      break;
    default:
      transform_runs<4>(t, repr_->serial, input.data(), output.data(), pixels);
      break;
  }
  return true;
}

std::span<const std::uint8_t> embedded_cmyk_profile() {
  return {kCmykProfile, static_cast<std::size_t>(kCmykProfile_size)};
}

std::span<const std::uint8_t> embedded_lab_profile() {
  return {kLabProfile, static_cast<std::size_t>(kLabProfile_size)};
}

const std::optional<ICCProfile>& default_cmyk_profile() {
  static const std::optional<ICCProfile> profile =
      ICCProfile::from_bytes(embedded_cmyk_profile(), 4);
  return profile;
}

void cmyk_formula_f32(std::span<const float> input, std::span<std::uint8_t> output) {
  const std::size_t pixels = std::min(output.size() / 3, input.size() / 4);
  for (std::size_t p = 0; p < pixels; ++p) {
    const float* c = &input[4 * p];
    for (int i = 0; i < 3; ++i) output[3 * p + i] = quantize(1.0f - std::min(c[i] + c[3], 1.0f));
  }
}

void cmyk_formula_u8(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
  const std::size_t pixels = std::min(output.size() / 3, input.size() / 4);
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t* c = &input[4 * p];
    for (int i = 0; i < 3; ++i) {
      const int sum = c[i] + c[3];
      output[3 * p + i] = static_cast<std::uint8_t>(sum > 255 ? 0 : 255 - sum);
    }
  }
}

}  // namespace pdf_interpret::color
