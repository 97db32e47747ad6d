#include "pdf-syntax/filter/dct_clear.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string_view>

#include "pdf-syntax/filter/dct_library.hpp"

namespace pdf_syntax::filter::dct {
namespace {

using namespace library;

// Both library objects report to one error manager, so one jump serves both. Everything
// that changes after setjmp lives here, whose address the library holds.
struct Transcoder {
  jpeg_decompress_struct in{};  // zeroed: destroying it before creation is a no-op
  jpeg_compress_struct out{};
  ErrorManager err{};
  jpeg_progress_mgr progress{};
  unsigned char* buffer = nullptr;  // the library's output, ours to free
  unsigned long size = 0;
  std::vector<std::vector<std::uint8_t>> marks;  // a flag a block, per component
  std::vector<std::uint8_t> fill;                // stored values, a component each
  jpeg_saved_marker_ptr adobe = nullptr;         // the Adobe marker the frame was read by
  ~Transcoder() {
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    std::free(buffer);
  }
};

void open(Transcoder& t, std::span<const std::uint8_t> input) {
  t.in.err = jpeg_std_error(&t.err.pub);
  t.err.pub.error_exit = on_error;
  t.err.pub.emit_message = on_message;
  t.err.pub.output_message = on_output;
  jpeg_create_decompress(&t.in);
  t.in.mem->max_memory_to_use = kMaxLibraryMemory;
  t.progress.progress_monitor = on_progress;
  t.in.progress = &t.progress;
  jpeg_mem_src(&t.in, input.data(), static_cast<unsigned long>(input.size()));
}

// What the library allocates for the coefficients of a frame whose header has been read.
std::uint64_t coefficient_bytes(const jpeg_decompress_struct& in) {
  std::uint64_t total = 0;
  for (int c = 0; c < in.num_components; ++c) {
    const jpeg_component_info& comp = in.comp_info[c];
    const auto round_up = [](std::uint64_t v, std::uint64_t m) { return (v + m - 1) / m * m; };
    total += round_up(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor)) *
             round_up(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor)) *
             sizeof(JBLOCK);
  }
  return total;
}

bool starts_with(const jpeg_marker_struct& m, std::string_view id) {
  return m.data_length >= id.size() && std::equal(id.begin(), id.end(), m.data);
}

// The Adobe marker's fields: name, version, two flag words and the transform. Readers
// take nothing after them.
constexpr unsigned kAdobeFields = 12;

// As the library recognises them: an Adobe marker holds at least its fields, an ICC chunk
// its identifier, sequence number and count.
bool is_adobe(const jpeg_marker_struct& m) {
  return m.marker == JPEG_APP0 + 14 && m.data_length >= kAdobeFields && starts_with(m, "Adobe");
}
bool is_icc(const jpeg_marker_struct& m) {
  using namespace std::string_view_literals;
  return m.marker == JPEG_APP0 + 2 && m.data_length >= 14 && starts_with(m, "ICC_PROFILE\0"sv);
}

// Which conversion `decode` applies to the frame's components.
enum class Transform { None, YccToRgb, YcckToCmyk };

Transform transform_of(FrameSpace space, const DctParams& params,
                       const ImageDecodeOptions& options) {
  const std::uint8_t n = options.num_components.value_or(1);
  if (n == 2 || n >= 5) return Transform::None;
  if (space == FrameSpace::YCbCr && (!params.color_transform || *params.color_transform == 1))
    return Transform::YccToRgb;
  if (space == FrameSpace::Ycck) return Transform::YcckToCmyk;
  return Transform::None;
}

std::uint8_t to_byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// The stored components that `decode` hands on as `fill`.
std::vector<std::uint8_t> stored_fill(std::span<const std::uint8_t> fill, Transform transform) {
  std::vector<std::uint8_t> out(fill.begin(), fill.end());
  if (transform == Transform::None) return out;
  double r = fill[0], g = fill[1], b = fill[2];
  if (transform == Transform::YcckToCmyk) r = 255 - r, g = 255 - g, b = 255 - b;
  out[0] = to_byte(0.299 * r + 0.587 * g + 0.114 * b);
  out[1] = to_byte(-0.168735892 * r - 0.331264108 * g + 0.5 * b + 128);
  out[2] = to_byte(0.5 * r - 0.418687589 * g - 0.081312411 * b + 128);
  return out;
}

// The quantised DC coefficient of a flat block of `value`; the extremes round outward, so
// the library's clamping lands on them exactly.
JCOEF flat_dc(std::uint8_t value, std::uint16_t quant) {
  const double dc = (value - 128.0) * 8.0 / std::max<std::uint16_t>(quant, 1);
  const double q = value == 0 ? std::floor(dc) : value == 255 ? std::ceil(dc) : std::round(dc);
  return static_cast<JCOEF>(std::clamp(q, -1024.0, 1023.0));
}

// Marks the blocks that hold a pixel of `spans`. Each component is marked in its own
// sampling, unless `together`: then whole MCUs are, in every component, so that a pixel
// keeps all its components or loses all of them. Where components are colour channels
// (no transform), a subsampled one flattened alone would tint the pixels around the area.
void mark_blocks(Transcoder& t, std::span<const PixelSpan> spans, bool together) {
  const jpeg_decompress_struct& in = t.in;
  const std::uint64_t hmax = static_cast<std::uint64_t>(in.max_h_samp_factor);
  const std::uint64_t vmax = static_cast<std::uint64_t>(in.max_v_samp_factor);
  // Per component, or for MCUs: the grid, and each cell's side in pixels.
  const auto mark = [&](std::vector<std::uint8_t>& marks, std::uint64_t wb, std::uint64_t hb,
                        std::uint64_t h, std::uint64_t v) {
    marks.assign(wb * hb, 0);
    for (const PixelSpan& s : spans) {
      if (s.x1 <= s.x0 || s.row >= in.image_height || s.x0 >= in.image_width) continue;
      const std::uint64_t x1 = std::min<std::uint64_t>(s.x1, in.image_width);
      const std::uint64_t by = std::uint64_t{s.row} * v / vmax / 8;
      const std::uint64_t bx0 = std::uint64_t{s.x0} * h / hmax / 8;
      const std::uint64_t bx1 = std::min(wb - 1, (x1 - 1) * h / hmax / 8);
      if (by >= hb || bx0 >= wb) continue;
      std::fill(marks.begin() + static_cast<std::ptrdiff_t>(by * wb + bx0),
                marks.begin() + static_cast<std::ptrdiff_t>(by * wb + bx1 + 1), 1);
    }
  };
  t.marks.resize(static_cast<std::size_t>(in.num_components));
  std::vector<std::uint8_t> mcus;
  const std::uint64_t wm = (std::uint64_t{in.image_width} + 8 * hmax - 1) / (8 * hmax);
  const std::uint64_t hm = (std::uint64_t{in.image_height} + 8 * vmax - 1) / (8 * vmax);
  if (together) mark(mcus, wm, hm, 1, 1);
  for (int c = 0; c < in.num_components; ++c) {
    const jpeg_component_info& comp = in.comp_info[c];
    const std::uint64_t wb = comp.width_in_blocks, hb = comp.height_in_blocks;
    const std::uint64_t h = static_cast<std::uint64_t>(comp.h_samp_factor);
    const std::uint64_t v = static_cast<std::uint64_t>(comp.v_samp_factor);
    std::vector<std::uint8_t>& marks = t.marks[static_cast<std::size_t>(c)];
    if (!together) {
      mark(marks, wb, hb, h, v);
      continue;
    }
    // An MCU holds h x v blocks of the component.
    marks.assign(wb * hb, 0);
    for (std::uint64_t by = 0; by < hb && by / v < hm; ++by)
      for (std::uint64_t bx = 0; bx < wb && bx / h < wm; ++bx)
        marks[by * wb + bx] = mcus[(by / v) * wm + bx / h];
  }
}

// Reads and writes with the library. No object with a destructor is created between
// setjmp and the end.
std::optional<std::vector<std::uint8_t>> run(Transcoder& t, std::span<const std::uint8_t> input,
                                             const DctParams& params,
                                             const ImageDecodeOptions& options,
                                             std::span<const PixelSpan> spans,
                                             std::span<const std::uint8_t> fill,
                                             std::uint64_t max_bytes) {
  if (setjmp(t.err.jump) != 0) return std::nullopt;
  open(t, input);
  // The new JPEG keeps only what decides how its samples draw: the colour profile and the
  // Adobe marker, copied, and a JFIF header the library writes afresh. Comments, Exif,
  // XMP, thumbnails and every other marker may hold what was cleared, and are not read.
  jpeg_save_markers(&t.in, JPEG_APP0 + 2, 0xFFFF);
  jpeg_save_markers(&t.in, JPEG_APP0 + 14, 0xFFFF);
  jpeg_read_header(&t.in, TRUE);
  jpeg_decompress_struct& in = t.in;
  // The library takes the last Adobe marker before the first scan; so does the copy.
  for (jpeg_saved_marker_ptr m = in.marker_list; m; m = m->next)
    if (is_adobe(*m)) t.adobe = m;
  const FrameSpace space = classify(in);
  in.jpeg_color_space = library_space(space);
  if (in.data_precision != 8 || fill.size() != static_cast<std::size_t>(in.num_components))
    return std::nullopt;
  // The adapter rewrites a frame larger than its image: left to the decoding road.
  if (options.width != 0 && options.height != 0 &&
      std::uint64_t{in.image_width} * in.image_height >
          std::uint64_t{options.width} * options.height)
    return std::nullopt;
  if (coefficient_bytes(in) > max_bytes) return std::nullopt;
  const std::uint64_t blocks =
      ((std::uint64_t{in.image_width} + 7) / 8) * ((std::uint64_t{in.image_height} + 7) / 8);
  if (!in.arith_code && blocks > kMaxBlocksPerInputByte * input.size()) return std::nullopt;

  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
  const Transform transform = transform_of(space, params, options);
  t.fill = stored_fill(fill, transform);
  mark_blocks(t, spans, transform == Transform::None && in.num_components > 1);
  for (int c = 0; c < in.num_components; ++c) {
    const jpeg_component_info& comp = in.comp_info[c];
    // A component no scan holds has no table latched, and its number is unchecked.
    const int table_no = comp.quant_tbl_no;
    const JQUANT_TBL* table = comp.quant_table ? comp.quant_table
                              : table_no >= 0 && table_no < NUM_QUANT_TBLS
                                  ? in.quant_tbl_ptrs[table_no]
                                  : nullptr;
    if (!table) return std::nullopt;
    const JCOEF dc = flat_dc(t.fill[static_cast<std::size_t>(c)], table->quantval[0]);
    const std::vector<std::uint8_t>& marks = t.marks[static_cast<std::size_t>(c)];
    for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
      const auto row = marks.begin() + static_cast<std::ptrdiff_t>(by * comp.width_in_blocks);
      if (std::find(row, row + comp.width_in_blocks, 1) == row + comp.width_in_blocks) continue;
      JBLOCKARRAY blocks_row = (*in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&in),
                                                             coefficients[c], by, 1, TRUE);
      for (JDIMENSION bx = 0; bx < comp.width_in_blocks; ++bx) {
        if (!row[bx]) continue;
        std::fill(std::begin(blocks_row[0][bx]), std::end(blocks_row[0][bx]), JCOEF{0});
        blocks_row[0][bx][0] = dc;
      }
    }
  }

  jpeg_compress_struct& out = t.out;
  out.err = &t.err.pub;
  jpeg_create_compress(&out);
  jpeg_mem_dest(&out, &t.buffer, &t.size);
  jpeg_copy_critical_parameters(&in, &out);
  out.optimize_coding = TRUE;
  if (in.progressive_mode) jpeg_simple_progression(&out);
  out.arith_code = in.arith_code;
  out.restart_interval = in.restart_interval;
  // The same classification for every reader: the JFIF header without its thumbnail, and
  // the Adobe marker's fields as they were, never a marker the library would write for its
  // own reading of the transform.
  out.write_JFIF_header = in.saw_JFIF_marker;
  out.write_Adobe_marker = FALSE;
  if (in.saw_JFIF_marker) {
    out.JFIF_major_version = in.JFIF_major_version;
    out.JFIF_minor_version = in.JFIF_minor_version;
    out.density_unit = in.density_unit;
    out.X_density = in.X_density;
    out.Y_density = in.Y_density;
  }
  jpeg_write_coefficients(&out, coefficients);
  // The Adobe marker without what may run on after its fields.
  for (jpeg_saved_marker_ptr m = in.marker_list; m; m = m->next)
    if (m == t.adobe || is_icc(*m))
      jpeg_write_marker(&out, static_cast<int>(m->marker), m->data,
                        m == t.adobe ? kAdobeFields : m->data_length);
  jpeg_finish_compress(&out);
  jpeg_finish_decompress(&in);
  return std::vector<std::uint8_t>(t.buffer, t.buffer + t.size);
}

}  // namespace

std::optional<FrameLayout> frame_layout(std::span<const std::uint8_t> input) {
  Transcoder t;
  if (setjmp(t.err.jump) != 0) return std::nullopt;
  open(t, input);
  jpeg_read_header(&t.in, TRUE);
  return FrameLayout{t.in.image_width, t.in.image_height, t.in.num_components,
                     coefficient_bytes(t.in)};
}

std::optional<std::vector<std::uint8_t>> clear_blocks(
    std::span<const std::uint8_t> input, const DctParams& params, const ImageDecodeOptions& options,
    std::span<const PixelSpan> spans, std::span<const std::uint8_t> fill, std::uint64_t max_bytes) {
  if (!find_frame_header(input)) return std::nullopt;
  try {
    Transcoder t;
    return run(t, input, params, options, spans, fill, max_bytes);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace pdf_syntax::filter::dct
