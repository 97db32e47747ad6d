// JBIG2 helpers for tests and bench programs: whole files through the
// decoder, and the MQ encoder the decoder inverts for round trips. Users link
// the JBIG2 decoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "sokel-jbig2/arithmetic_decoder.hpp"
#include "sokel-jbig2/jbig2.hpp"
#include "sokel-jbig2/reader.hpp"
#include "sokel-jbig2/segment.hpp"

namespace test_support {

// Decodes a JBIG2 file (with its file header, sequential or random-access organisation).
inline std::expected<tarnwick_jbig2::Image, tarnwick_jbig2::DecodeError> decode_file(
    std::span<const std::uint8_t> file) {
  using namespace tarnwick_jbig2;
  if (file.size() < 9) return std::unexpected(DecodeError(ParseError::UnexpectedEof));
  const bool sequential = file[8] & 1;
  const std::size_t start = (file[8] & 2) ? 9 : 13;
  if (file.size() < start) return std::unexpected(DecodeError(ParseError::UnexpectedEof));
  const std::span<const std::uint8_t> body = file.subspan(start);
  if (sequential) return decode_embedded(body, std::nullopt);
  // Random access: every header first, then the data of each in the same order.
  Reader reader(body);
  std::vector<segment::Segment> segments;
  for (;;) {
    auto h = segment::parse_segment_header(reader);
    if (!h) return std::unexpected(h.error());
    segments.push_back(*h);
    if (h->type == segment::SegmentType::EndOfFile || reader.at_end()) break;
  }
  for (auto& s : segments) {
    auto full = segment::parse_segment_data(reader, s);
    if (!full) return std::unexpected(full.error());
    s = *full;
  }
  std::stable_sort(segments.begin(), segments.end(),
                   [](const auto& a, const auto& b) { return a.number < b.number; });
  return decode_with_segments(segments);
}

// A plain MQ encoder (the coder the decoder inverts) for round trips.
class Encoder {
 public:
  void encode(std::uint32_t d, tarnwick_jbig2::ContextState& cx) {
    const auto& row = tarnwick_jbig2::QE_TABLE[cx.i];
    const std::uint32_t qe = row.qe;
    if (d == cx.mps) {
      a_ -= qe;
      if ((a_ & 0x8000) == 0) {
        if (a_ < qe) {
          a_ = qe;
        } else {
          c_ += qe;
        }
        cx.i = row.nmps;
        renorm();
      } else {
        c_ += qe;
      }
    } else {
      a_ -= qe;
      if (a_ < qe) {
        c_ += qe;
      } else {
        a_ = qe;
      }
      if (row.switch_mps) cx.mps = 1 - cx.mps;
      cx.i = row.nlps;
      renorm();
    }
  }
  std::vector<std::uint8_t> finish() {
    const std::uint32_t temp = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= temp) c_ -= 0x8000;
    c_ <<= ct_;
    byte_out();
    c_ <<= ct_;
    byte_out();
    std::vector<std::uint8_t> out(out_.begin() + 1, out_.end());  // drop the byte before the start
    if (!out.empty() && out.back() == 0xFF) out.pop_back();
    out.push_back(0xFF);
    out.push_back(0xAC);
    return out;
  }

 private:
  void renorm() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) byte_out();
    } while ((a_ & 0x8000) == 0);
  }
  void byte_out() {
    if (out_.back() == 0xFF) {
      out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
      c_ &= 0xFFFFF;
      ct_ = 7;
    } else if (c_ < 0x8000000) {
      out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
      c_ &= 0x7FFFF;
      ct_ = 8;
    } else {
      ++out_.back();
      if (out_.back() == 0xFF) {
        c_ &= 0x7FFFFFF;
        out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
        c_ &= 0xFFFFF;
        ct_ = 7;
      } else {
        out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
        c_ &= 0x7FFFF;
        ct_ = 8;
      }
    }
  }
  std::uint32_t a_ = 0x8000, c_ = 0, ct_ = 12;
  std::vector<std::uint8_t> out_{0};
};

}  // namespace test_support
