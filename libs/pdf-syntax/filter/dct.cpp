#include "pdf-syntax/filter/dct.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "pdf-syntax/filter/dct_library.hpp"
#include "support/reciprocal.hpp"

namespace pdf_syntax::filter::dct {
namespace {

using namespace library;

struct Plan {
  J_COLOR_SPACE out = JCS_UNKNOWN;
  int bytes_per_pixel = 0;
  ImageColorKind kind = ImageColorKind::NotReported;
};

Plan choose_output(FrameSpace space, int frame_components, const DctParams& params,
                   const ImageDecodeOptions& options) {
  const J_COLOR_SPACE in = library_space(space);
  const std::uint8_t n = options.num_components.value_or(1);
  if (n == 2 || n >= 5) {
    if (space == FrameSpace::CmykThree) return {JCS_RGB, 3, ImageColorKind::Rgb};
    return {in, frame_components, ImageColorKind::NotReported};
  }
  switch (space) {
    case FrameSpace::YCbCr:
      if (!params.color_transform || *params.color_transform == 1)
        return {JCS_RGB, 3, ImageColorKind::RgbFromYcbcr};
      return {JCS_YCbCr, 3, ImageColorKind::Rgb};
    case FrameSpace::Gray:
      return {JCS_GRAYSCALE, 1, ImageColorKind::Gray};
    case FrameSpace::Ycck:
      // The library's conversion gives the same polarity as a CMYK frame.
      return {JCS_CMYK, 4, ImageColorKind::Cmyk};
    case FrameSpace::CmykThree:
      return {JCS_RGB, 3, ImageColorKind::Rgb};
    case FrameSpace::Cmyk:
      // As stored: an inverted frame (Adobe's habit) comes with /Decode [1 0 ...].
      return {JCS_CMYK, 4, ImageColorKind::Cmyk};
    case FrameSpace::Other:
      break;
  }
  return {JCS_RGB, 3, ImageColorKind::Rgb};
}

// Everything that changes after setjmp lives here, in one object whose address the library
// holds, so no value is cached in a register across a longjmp.
struct Decompressor {
  jpeg_decompress_struct cinfo{};  // zeroed: destroying it before creation is a no-op
  ErrorManager err{};
  jpeg_progress_mgr progress{};
  Plan plan;
  DecodedImage out;
  std::vector<std::uint8_t> row;    // one decoded row, when averaging blocks
  std::vector<std::uint64_t> sums;  // a block row's sums, per output sample
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

// The largest DCT-domain reduction (1/2, 1/4, 1/8) that keeps the frame at or above the
// caller's target size on both axes; 1 (exact) without a usable target.
unsigned reduction(std::uint32_t width, std::uint32_t height,
                   const std::optional<std::pair<std::uint32_t, std::uint32_t>>& target) {
  if (!target || target->first == 0 || target->second == 0) return 1;
  const auto [tw, th] = *target;
  for (unsigned denom : {8u, 4u, 2u}) {
    if ((std::uint64_t{width} + denom - 1) / denom >= tw &&
        (std::uint64_t{height} + denom - 1) / denom >= th)
      return denom;
  }
  return 1;
}

// Rows decoded past the last one that can show, of `n` in all: the caller
// filters across its rows, and its rounding of the clip may reach them.
constexpr std::uint32_t kShownMargin = 4;

// Of `n` output rows standing for the image's, those to decode: the ones the caller
// can show, with a margin; all without a bound.
std::uint32_t rows_to_decode(const ImageDecodeOptions& options, std::uint32_t n) {
  if (options.rows_shown == 0 || options.height == 0 || options.rows_shown >= options.height)
    return n;
  const std::uint64_t shown =
      (std::uint64_t{options.rows_shown} * n + options.height - 1) / options.height;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, shown + kShownMargin));
}

// Block sides to average the scaled frame by while it is read: only for samples that are
// already the caller's colours (gray or RGB, no conversion after), when the caller asks.
std::pair<std::uint32_t, std::uint32_t> block_sides(const Decompressor& d,
                                                    const ImageDecodeOptions& options) {
  const Plan& plan = d.plan;
  const bool linear = plan.kind == ImageColorKind::Gray || plan.kind == ImageColorKind::Rgb ||
                      plan.kind == ImageColorKind::RgbFromYcbcr;
  if (!options.box_average || !options.target_size || !linear) return {1, 1};
  return {box_factor(d.cinfo.output_width, options.target_size->first),
          box_factor(d.cinfo.output_height, options.target_size->second)};
}

// Adds a row of w pixels of C samples to the sums of its blocks of kx pixels. A block is
// summed in registers (at most 65535 × 255 a sample) and added to the row of sums once.
template <std::size_t C>
void add_row(const std::uint8_t* src, std::uint32_t w, std::uint32_t kx, std::uint64_t* sums) {
  static_assert(C == 1 || C == 3);
  for (std::uint32_t x0 = 0; x0 < w; x0 += kx, sums += C) {
    const std::uint32_t n = std::min(kx, w - x0);
    std::uint32_t a0 = 0, a1 = 0, a2 = 0;
    for (std::uint32_t i = 0; i < n; ++i, src += C) {
      a0 += src[0];
      if constexpr (C == 3) a1 += src[1], a2 += src[2];
    }
    sums[0] += a0;
    if constexpr (C == 3) sums[1] += a1, sums[2] += a2;
  }
}

// Reads the scanlines of the first `blocks` block rows into one row and writes the rounded
// mean of each kx × ky block (smaller at the right and bottom edges); rows past a truncated
// scan or those blocks read as 0, as the full-size frame's unwritten rows do. Reports the
// averaged size.
void read_averaged(Decompressor& d, std::uint32_t kx, std::uint32_t ky, std::uint32_t blocks) {
  const std::uint32_t w = d.cinfo.output_width, h = d.cinfo.output_height;
  const std::size_t c = static_cast<std::size_t>(d.plan.bytes_per_pixel);
  const std::uint32_t ow = (w + kx - 1) / kx, oh = (h + ky - 1) / ky;
  d.out.data.resize(std::size_t{ow} * oh * c);
  d.row.resize(std::size_t{w} * c);
  d.sums.assign(std::size_t{ow} * c, 0);
  bool ended = false;
  std::uint8_t* dst = d.out.data.data();
  const std::uint64_t last = std::uint64_t{blocks} * ky;
  for (std::uint32_t y = 0; y < h; ++y) {
    if (y >= last) ended = true;
    if (!ended) {
      JSAMPROW row = d.row.data();
      ended = jpeg_read_scanlines(&d.cinfo, &row, 1) != 1;
    }
    if (!ended) {
      if (c == 1)
        add_row<1>(d.row.data(), w, kx, d.sums.data());
      else
        add_row<3>(d.row.data(), w, kx, d.sums.data());
    }
    if ((y + 1) % ky != 0 && y + 1 != h) continue;
    const std::uint32_t rows = y % ky + 1;
    // Whole blocks share one count: divided through its reciprocal while it fits.
    const std::uint64_t whole = std::uint64_t{kx} * rows;
    const bool by_reciprocal = support::byte_sums_fit(whole);
    const support::Reciprocal reciprocal(by_reciprocal ? whole : 2);
    for (std::uint32_t ox = 0; ox < ow; ++ox) {
      // Up to 255 × 65535² in a sum: 64 bits.
      const std::uint64_t n = std::uint64_t{std::min(kx, w - ox * kx)} * rows;
      const bool fast = by_reciprocal && n == whole;
      for (std::size_t k = 0; k < c; ++k, ++dst) {
        std::uint64_t& s = d.sums[std::size_t{ox} * c + k];
        *dst = static_cast<std::uint8_t>(fast ? reciprocal.divide(s + n / 2) : (s + n / 2) / n);
        s = 0;
      }
    }
  }
  d.out.info.width = ow;
  d.out.info.height = oh;
  d.out.info.width_in_blocks = double(w) / kx;
  d.out.info.height_in_blocks = double(h) / ky;
}

// Runs the library. No object with a destructor is created between setjmp and the end.
std::optional<DecodedImage> run(std::span<const std::uint8_t> bytes, const DctParams& params,
                                const ImageDecodeOptions& options) {
  Decompressor d;
  d.cinfo.err = jpeg_std_error(&d.err.pub);
  d.err.pub.error_exit = on_error;
  d.err.pub.emit_message = on_message;
  d.err.pub.output_message = on_output;
  if (setjmp(d.err.jump) != 0) return std::nullopt;

  jpeg_create_decompress(&d.cinfo);
  d.cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
  d.progress.progress_monitor = on_progress;
  d.cinfo.progress = &d.progress;
  jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d.cinfo, TRUE);

  const FrameSpace space = classify(d.cinfo);
  d.cinfo.jpeg_color_space = library_space(space);
  d.plan = choose_output(space, d.cinfo.num_components, params, options);
  const Plan& plan = d.plan;
  DecodedImage& out = d.out;
  d.cinfo.out_color_space = plan.out;

  const std::uint64_t row_bytes = std::uint64_t{d.cinfo.image_width} * plan.bytes_per_pixel;
  const std::uint64_t size = row_bytes * d.cinfo.image_height;
  if (plan.bytes_per_pixel <= 0 || size > kMaxOutputBytes) return std::nullopt;
  // A Huffman-coded scan spends at least one bit on every 8x8 block, so a
  // frame far larger than its data could cover is nearly all fill: refuse it
  // rather than spend time and memory proportional to its declared size.
  const std::uint64_t blocks = ((std::uint64_t{d.cinfo.image_width} + 7) / 8) *
                               ((std::uint64_t{d.cinfo.image_height} + 7) / 8);
  if (!d.cinfo.arith_code && blocks > kMaxBlocksPerInputByte * bytes.size()) return std::nullopt;

  d.cinfo.scale_num = 1;
  d.cinfo.scale_denom = reduction(d.cinfo.image_width, d.cinfo.image_height, options.target_size);
  jpeg_calc_output_dimensions(&d.cinfo);
  const unsigned denom = d.cinfo.scale_denom;
  const std::uint64_t out_width = (std::uint64_t{d.cinfo.image_width} + denom - 1) / denom;
  const std::uint64_t out_height = (std::uint64_t{d.cinfo.image_height} + denom - 1) / denom;
  const std::uint64_t out_row = out_width * plan.bytes_per_pixel;

  jpeg_start_decompress(&d.cinfo);
  if (d.cinfo.output_width != out_width || d.cinfo.output_height != out_height ||
      d.cinfo.output_components != plan.bytes_per_pixel) {
    return std::nullopt;
  }
  // A reduced frame reports its own size: the caller scales it back to the image's.
  out.info.width = d.cinfo.output_width;
  out.info.height = d.cinfo.output_height;
  const auto [kx, ky] = block_sides(d, options);
  if (kx == 1 && ky == 1) {
    out.data.assign(static_cast<std::size_t>(out_row * out_height), 0);
    const std::uint32_t last = rows_to_decode(options, d.cinfo.output_height);
    while (d.cinfo.output_scanline < last) {
      JSAMPROW row = out.data.data() + d.cinfo.output_scanline * out_row;
      if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1) break;
    }
  } else {
    const std::uint32_t blocks = (d.cinfo.output_height + ky - 1) / ky;
    read_averaged(d, kx, ky, rows_to_decode(options, blocks));
  }
  out.info.color_kind = plan.kind;
  out.info.bits_per_component = 8;
  return std::move(out);
}

}  // namespace

std::optional<std::size_t> find_frame_header(std::span<const std::uint8_t> input) {
  const std::size_t n = input.size();
  std::size_t i = 0;
  while (i < n) {
    if (input[i] != 0xFF) {
      ++i;
      continue;
    }
    if (i + 1 >= n) return std::nullopt;
    const std::uint8_t m = input[i + 1];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      if (i + 8 >= n) return std::nullopt;
      return i;
    }
    if (m == 0x00 || m == 0x01 || m == 0xD8 || m == 0xD9) {
      i += 2;
    } else if (m == 0xFF) {
      i += 1;
    } else {
      if (i + 3 >= n) return std::nullopt;
      i += 2 + read_be16(input, i + 2);
    }
  }
  return std::nullopt;
}

std::optional<DecodedImage> decode(std::span<const std::uint8_t> input, const DctParams& params,
                                   const ImageDecodeOptions& options) {
  if (options.width >= 65536 || options.height >= 65536) return std::nullopt;
  const auto sof = find_frame_header(input);
  if (!sof) return std::nullopt;
  if (options.num_components && *options.num_components == 0) return std::nullopt;

  try {
    // Never decode a frame larger, in pixels, than the image dictionary declares; without
    // a declared size (a stream decoded without image context) the frame is left alone.
    const std::uint64_t lines = read_be16(input, *sof + 5);
    const std::uint64_t samples = read_be16(input, *sof + 7);
    if (options.width != 0 && options.height != 0 &&
        lines * samples > std::uint64_t{options.width} * options.height) {
      std::vector<std::uint8_t> patched(input.begin(), input.end());
      patched[*sof + 5] = static_cast<std::uint8_t>(options.height >> 8);
      patched[*sof + 6] = static_cast<std::uint8_t>(options.height);
      patched[*sof + 7] = static_cast<std::uint8_t>(options.width >> 8);
      patched[*sof + 8] = static_cast<std::uint8_t>(options.width);
      return run(patched, params, options);
    }
    return run(input, params, options);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace pdf_syntax::filter::dct
