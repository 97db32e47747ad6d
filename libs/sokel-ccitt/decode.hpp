// The fax row decoder, generic over its pixel sink so that each sink type gets its own
// statically bound instance (the JBIG2 MMR path uses a final sink class).
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "sokel-ccitt/bit_reader.hpp"
#include "sokel-ccitt/ccitt.hpp"
#include "sokel-ccitt/codes.hpp"

namespace tarnwick_ccitt {

// Consumes the end-of-line codes at the read position and tells whether decoding ends.
bool group3_check_eob(const FaxDecodeSettings& settings, std::uint32_t rows_completed,
                      BitReader& reader);

// Length of an end-of-line code (11 to 24 zeros, then a one) at the read position, or 0.
unsigned end_of_line_length(const BitReader& reader);

// A changing element: the position where a run starts and the run's colour (1 black).
struct ChangingElement {
  std::uint32_t pos;
  std::uint8_t colour;
};

template <class Sink>
class DecoderContext {
 public:
  DecoderContext(std::span<const std::uint8_t> data, Sink& sink, const FaxDecodeSettings& settings)
      : reader_{data, 0},
        sink_(sink),
        settings_(settings),
        columns_(settings.columns),
        white_lookup_(codes::white_lookup()),
        black_lookup_(codes::black_lookup()),
        modes_(codes::mode_lookup()),
        white_tree_(codes::white_tree()),
        black_tree_(codes::black_tree()),
        mode_tree_(codes::mode_tree()) {}

  std::expected<std::uint64_t, DecodeError> run() {
    // An image without rows or columns fails at once: rows of no pixels consume no input,
    // so nothing else would end the loop.
    if (columns_ == 0 || settings_.rows == 0)
      return std::unexpected(DecodeError::LineLengthMismatch);
    reference_.reserve(64);
    coding_.reserve(64);
    add_sentinels();
    if (settings_.encoding == Encoding::Group4) {
      for (;;) {
        if (settings_.end_of_block && reader_.bits_left() >= 24 && reader_.peek(24) == 0x001001) {
          reader_.skip(24);
          break;
        }
        if (rows_ == settings_.rows || reader_.bits_left() == 0) break;
        if (auto r = two_d_row(); !r) return std::unexpected(r.error());
      }
      return consumed();
    }
    while (unsigned n = end_of_line_length(reader_)) reader_.skip(n);
    for (;;) {
      bool one_d = true;
      if (settings_.encoding == Encoding::Group3TwoD) {
        if (reader_.bits_left() == 0) return std::unexpected(DecodeError::UnexpectedEof);
        one_d = reader_.peek(1) == 1;
        reader_.skip(1);
      }
      if (auto r = one_d ? one_d_row() : two_d_row(); !r) return std::unexpected(r.error());
      if (group3_check_eob(settings_, rows_, reader_)) break;
    }
    return consumed();
  }

 private:
  std::uint64_t consumed() const { return (reader_.pos + 7) / 8; }

  // One code through a lookup table, falling back to the tree bit by bit near the end.
  template <unsigned Bits, std::size_t N, std::size_t M>
  std::expected<std::uint16_t, DecodeError> read_code(const std::array<codes::Lookup, N>& lookup,
                                                      const codes::Tree<M>& tree) {
    if (reader_.bits_left() >= Bits) {
      const codes::Lookup e = lookup[reader_.peek(Bits)];
      if (e.length == 0) return std::unexpected(DecodeError::InvalidCode);
      reader_.skip(e.length);
      return e.value;
    }
    std::uint16_t node = 0;
    for (;;) {
      if (reader_.bits_left() == 0) return std::unexpected(DecodeError::UnexpectedEof);
      const std::uint16_t entry = tree.nodes[node].next[reader_.peek(1)];
      reader_.skip(1);
      if (entry == codes::kNoCode) return std::unexpected(DecodeError::InvalidCode);
      if (entry & codes::kLeaf) return static_cast<std::uint16_t>(entry & 0x1FFF);
      node = entry;
    }
  }

  std::expected<std::uint32_t, DecodeError> run_attempt(bool black) {
    std::uint32_t sum = 0;
    for (;;) {
      auto code = black ? read_code<codes::kRunBits>(black_lookup_, black_tree_)
                        : read_code<codes::kRunBits>(white_lookup_, white_tree_);
      if (!code) return std::unexpected(code.error());
      if (*code > UINT32_MAX - sum) return std::unexpected(DecodeError::Overflow);
      sum += *code;
      if (*code < 64) return sum;
    }
  }

  // A run of the given colour; a code of the other colour's table is taken as well.
  std::expected<std::uint32_t, DecodeError> read_run(bool black) {
    const std::uint64_t start = reader_.pos;
    if (auto run = run_attempt(black)) return run;
    reader_.pos = start;
    return run_attempt(!black);
  }

  void paint(bool black, std::uint32_t length) {
    const std::uint32_t n = std::min(length, columns_ - a0_);
    const bool bit = (!black) != settings_.black_is_1;
    const std::uint32_t head = std::min(n, (8 - a0_ % 8) % 8);
    push_pixels(bit, head);
    const std::uint32_t rest = n - head;
    if (rest >= 8) sink_.push_pixel_chunk(bit, rest / 8);
    push_pixels(bit, rest % 8);
    if (n == 0) return;
    const std::uint8_t colour = black ? 1 : 0;
    if (coding_.empty() ? colour == 1 : coding_.back().colour != colour)
      coding_.push_back({a0_, colour});
    a0_ += n;
  }

  // Fewer than 8 pixels of one colour: one call where the sink can take them together.
  void push_pixels(bool bit, std::uint32_t n) {
    if constexpr (requires(Sink & s) { s.push_pixels(bit, n); }) {
      if (n) sink_.push_pixels(bit, n);
    } else {
      for (std::uint32_t i = 0; i < n; ++i) sink_.push_pixel(bit);
    }
  }

  // The reference line ends in three elements at `columns` of alternating colours, so the
  // scans below need no bounds: b1 and b2 come out as `columns` when nothing else is left.
  void add_sentinels() {
    reference_.push_back({columns_, 0});
    reference_.push_back({columns_, 1});
    reference_.push_back({columns_, 0});
  }

  void find_b1() {
    if (a0_ >= columns_) return;  // the row is complete; nothing reads b1 or b2
    const ChangingElement* e = reference_.data();
    std::size_t i = scan_;
    if (a0_ != 0) {
      while (e[i].pos <= a0_) ++i;
      scan_ = i;
    }
    const std::uint8_t colour = black_ ? 1 : 0;
    while (e[i].colour == colour) ++i;
    b1_ = e[i].pos;
    b2_ = e[i + 1].pos;
  }

  void complete_row() {
    std::swap(reference_, coding_);
    coding_.clear();
    add_sentinels();
    a0_ = 0;
    black_ = false;
    scan_ = 0;
    ++rows_;
    sink_.end_line();
    if (settings_.encoded_byte_align && !fill_aligned_eol()) reader_.align();
  }

  // Group 3 with byte alignment puts its fill bits before the end-of-line code, which then
  // ends on a byte boundary; rounding up first would eat zeros of that code.
  bool fill_aligned_eol() const {
    if (settings_.encoding == Encoding::Group4) return false;
    const unsigned n = end_of_line_length(reader_);
    return n != 0 && (reader_.pos + n) % 8 == 0;
  }

  std::expected<void, DecodeError> two_d_row() {
    find_b1();
    while (a0_ < columns_) {
      auto mode = read_code<codes::kModeBits>(modes_, mode_tree_);
      if (!mode) return std::unexpected(mode.error());
      switch (*mode) {
        case codes::Pass:
          paint(black_, b2_ > a0_ ? b2_ - a0_ : 0);
          break;
        case codes::Horizontal: {
          auto first = read_run(black_);
          if (!first) return std::unexpected(first.error());
          paint(black_, *first);
          auto second = read_run(!black_);
          if (!second) return std::unexpected(second.error());
          paint(!black_, *second);
          break;
        }
        default: {
          static constexpr std::int32_t kOffset[] = {0, 1, 2, 3, -1, -2, -3};
          const std::int64_t a1 = std::int64_t{b1_} + kOffset[*mode - codes::V0];
          if (a1 < 0 || a1 > UINT32_MAX || a1 < a0_) return std::unexpected(DecodeError::Overflow);
          paint(black_, static_cast<std::uint32_t>(a1 - a0_));
          black_ = !black_;
          break;
        }
      }
      find_b1();
    }
    complete_row();
    return {};
  }

  std::expected<void, DecodeError> one_d_row() {
    while (a0_ < columns_) {
      auto run = read_run(black_);
      if (!run) return std::unexpected(run.error());
      paint(black_, *run);
      black_ = !black_;
    }
    complete_row();
    return {};
  }

  BitReader reader_;
  Sink& sink_;
  const FaxDecodeSettings& settings_;
  std::uint32_t columns_;
  const std::array<codes::Lookup, 1u << codes::kRunBits>& white_lookup_;
  const std::array<codes::Lookup, 1u << codes::kRunBits>& black_lookup_;
  const std::array<codes::Lookup, 1u << codes::kModeBits>& modes_;
  const codes::Tree<128>& white_tree_;
  const codes::Tree<128>& black_tree_;
  const codes::Tree<16>& mode_tree_;
  std::vector<ChangingElement> reference_;
  std::vector<ChangingElement> coding_;
  std::uint32_t a0_ = 0;
  bool black_ = false;
  std::size_t scan_ = 0;
  std::uint32_t b1_ = 0;
  std::uint32_t b2_ = 0;
  std::uint32_t rows_ = 0;
};

// `decode` for any sink type.
template <class Sink>
std::expected<std::uint64_t, DecodeError> decode_into(std::span<const std::uint8_t> data,
                                                      Sink& sink,
                                                      const FaxDecodeSettings& settings) {
  return DecoderContext<Sink>(data, sink, settings).run();
}

}  // namespace tarnwick_ccitt
