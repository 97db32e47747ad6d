// What the DCT adapter and the block clearing share of the JPEG library: its error
// handling, bounds and the classification of frames. Only for the filter's own files.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

// The JPEG library's header needs FILE and size_t declared first.
#include <jpeglib.h>

namespace pdf_syntax::filter::dct::library {

// Bounds on what a hostile stream can make the JPEG library do.
inline constexpr long kMaxLibraryMemory = 1L << 30;  // coefficient buffers of progressive frames
inline constexpr int kMaxScans = 500;
// Luminance blocks a frame may have per input byte: eight times what a complete
// Huffman-coded scan could hold, so truncated images keep decoding.
inline constexpr std::uint64_t kMaxBlocksPerInputByte = 64;

inline std::uint32_t read_be16(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 8) | b[at + 1];
}

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Every fatal library error comes back here instead of ending the process.
[[noreturn]] inline void on_error(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
// Warnings (a truncated scan among them) leave the decoded rows as the library fills them.
inline void on_message(j_common_ptr, int) {}
inline void on_output(j_common_ptr) {}

inline void on_progress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
    on_error(cinfo);
  }
}

// The frame as the adapter classifies it.
enum class FrameSpace { Gray, YCbCr, Ycck, Cmyk, CmykThree, Other };

// As other readers built on this library take the Adobe marker's transform, so a frame
// draws the same colours everywhere: on three components only 0 means untransformed (RGB);
// on four, any transform but 0 means YCCK.
inline FrameSpace classify(const jpeg_decompress_struct& cinfo) {
  const bool adobe = cinfo.saw_Adobe_marker;
  switch (cinfo.num_components) {
    case 1:
      return FrameSpace::Gray;
    case 3:
      return adobe && cinfo.Adobe_transform == 0 ? FrameSpace::CmykThree : FrameSpace::YCbCr;
    case 4:
      return adobe && cinfo.Adobe_transform != 0 ? FrameSpace::Ycck : FrameSpace::Cmyk;
    default:
      return FrameSpace::Other;
  }
}

inline J_COLOR_SPACE library_space(FrameSpace space) {
  switch (space) {
    case FrameSpace::Gray:
      return JCS_GRAYSCALE;
    case FrameSpace::YCbCr:
      return JCS_YCbCr;
    case FrameSpace::Ycck:
      return JCS_YCCK;
    case FrameSpace::Cmyk:
      return JCS_CMYK;
    case FrameSpace::CmykThree:
      return JCS_RGB;
    case FrameSpace::Other:
      return JCS_UNKNOWN;
  }
  return JCS_UNKNOWN;
}

}  // namespace pdf_syntax::filter::dct::library
