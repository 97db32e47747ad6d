// The fax row decoder, generic over its pixel sink so that each sink type gets its own
// statically bound instance (the JBIG2 MMR path uses a final sink class).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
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
    // Changes per row are bounded by the columns; the lists grow as rows need them.
    const std::size_t guess = std::min<std::size_t>(columns_, 4096) + 4;
    reference_.assign(guess, columns_);  // an empty reference line: sentinels only
    coding_.resize(guess);
    if constexpr (kTakesPackedRows) {
      if (columns_ <= kMaxPackedColumns) packed_.resize((columns_ + 7) / 8);
    }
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
  // The coding line is kept as its changing elements only: positions where the colour
  // changes, the first to black, then alternating, so an element's colour is the parity of
  // its index. The row state lives in locals: stores into the sink's bytes could alias
  // members and would force them back to memory.
  struct Row {
    std::uint32_t* coding;
    std::size_t count = 0;
    std::size_t capacity;
    std::uint32_t a0 = 0;
    bool black = false;
    bool too_many = false;  // the row passed kMaxChanges; it ends and fails
  };

  std::uint64_t consumed() const { return (reader_.pos + 7) / 8; }

  // One code through a lookup table, falling back to the tree bit by bit near the end.
  template <unsigned Bits, std::size_t N, std::size_t M>
  static std::expected<std::uint16_t, DecodeError> read_code(
      BitReader& reader, const std::array<codes::Lookup, N>& lookup, const codes::Tree<M>& tree) {
    if (reader.bits_left() >= Bits) [[likely]] {
      const codes::Lookup e = lookup[reader.peek(Bits)];
      if (e.length == 0) [[unlikely]]
        return std::unexpected(DecodeError::InvalidCode);
      reader.skip(e.length);
      return e.value;
    }
    std::uint16_t node = 0;
    for (;;) {
      if (reader.bits_left() == 0) return std::unexpected(DecodeError::UnexpectedEof);
      const std::uint16_t entry = tree.nodes[node].next[reader.peek(1)];
      reader.skip(1);
      if (entry == codes::kNoCode) return std::unexpected(DecodeError::InvalidCode);
      if (entry & codes::kLeaf) return static_cast<std::uint16_t>(entry & 0x1FFF);
      node = entry;
    }
  }

  std::expected<std::uint32_t, DecodeError> run_attempt(BitReader& reader, bool black) const {
    std::uint32_t sum = 0;
    for (;;) {
      auto code = black ? read_code<codes::kRunBits>(reader, black_lookup_, black_tree_)
                        : read_code<codes::kRunBits>(reader, white_lookup_, white_tree_);
      if (!code) return std::unexpected(code.error());
      if (*code > UINT32_MAX - sum) return std::unexpected(DecodeError::Overflow);
      sum += *code;
      if (*code < 64) [[likely]]
        return sum;
    }
  }

  // A run of the given colour; a code of the other colour's table is taken as well.
  std::expected<std::uint32_t, DecodeError> read_run(BitReader& reader, bool black) const {
    const std::uint64_t start = reader.pos;
    if (auto run = run_attempt(reader, black)) [[likely]]
      return run;
    reader.pos = start;
    return run_attempt(reader, !black);
  }

  // Three elements at `columns` end the reference line, so the scans need no bounds: b1 and
  // b2 come out as `columns` when nothing else is left.

  // Emits the finished row from its changing elements: runs of alternating colour, white
  // first, each as single pixels up to a byte boundary, whole bytes, then single pixels.
  void emit_row(const Row& row) {
    if constexpr (kTakesPackedRows) {
      if (!packed_.empty()) {
        pack_row(row);
        sink_.push_packed_row(std::span<const std::uint8_t>(packed_));
        return;
      }
    }
    const bool white_bit = !settings_.black_is_1;
    std::uint32_t x = 0;
    bool bit = white_bit;
    const std::uint32_t* coding = row.coding;
    const std::size_t count = row.count;
    const std::uint32_t columns = columns_;
    for (std::size_t i = 0; i <= count; ++i) {
      const std::uint32_t end = i < count ? coding[i] : columns;
      emit_run(bit, x, end - x);
      x = end;
      bit = !bit;
    }
  }

  // Sinks that take whole packed rows (ceil(columns / 8) bytes, the first pixel in the top
  // bit, padding bits 0) get them written by spans: the row is set to white, then each black
  // run is flipped in.
  static constexpr bool kTakesPackedRows = requires(Sink & s, std::span<const std::uint8_t> bytes) {
    s.push_packed_row(bytes);
  };
  // Wider rows than this are emitted by runs, so the row buffer stays small.
  static constexpr std::uint32_t kMaxPackedColumns = 1u << 20;

  void pack_row(const Row& row) {
    std::uint8_t* out = packed_.data();
    const std::size_t bytes = packed_.size();
    std::memset(out, settings_.black_is_1 ? 0x00 : 0xFF, bytes);
    const std::uint32_t* coding = row.coding;
    const std::size_t count = row.count;
    for (std::size_t i = 0; i < count; i += 2) {
      const std::uint32_t start = coding[i];
      const std::uint32_t end = i + 1 < count ? coding[i + 1] : columns_;
      const std::uint32_t first = start / 8, last = (end - 1) / 8;
      const std::uint8_t head = static_cast<std::uint8_t>(0xFFu >> (start % 8));
      const std::uint8_t tail = static_cast<std::uint8_t>(0xFF00u >> ((end - 1) % 8 + 1));
      if (first == last) {
        out[first] ^= head & tail;
        continue;
      }
      out[first] ^= head;
      for (std::uint32_t k = first + 1; k < last; ++k) out[k] ^= 0xFF;
      out[last] ^= tail;
    }
    if (columns_ % 8) out[bytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (columns_ % 8));
  }

  void emit_run(bool bit, std::uint32_t x, std::uint32_t n) {
    if (n == 0) return;
    const std::uint32_t head = std::min(n, (8 - x % 8) % 8);
    push_pixels(bit, head);
    const std::uint32_t rest = n - head;
    if (rest >= 8) sink_.push_pixel_chunk(bit, rest / 8);
    push_pixels(bit, rest % 8);
  }

  // Fewer than 8 pixels of one colour: one call where the sink can take them together.
  void push_pixels(bool bit, std::uint32_t n) {
    if constexpr (requires(Sink & s) { s.push_pixels(bit, n); }) {
      if (n) sink_.push_pixels(bit, n);
    } else {
      for (std::uint32_t i = 0; i < n; ++i) sink_.push_pixel(bit);
    }
  }

  void complete_row(const Row& row) {
    emit_row(row);
    // The coding line becomes the reference: its elements, then the sentinels.
    if (row.count + 3 > coding_.size()) coding_.resize(row.count + 3);
    coding_[row.count] = coding_[row.count + 1] = coding_[row.count + 2] = columns_;
    std::swap(reference_, coding_);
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

  // A run of `length` pixels (clipped to the row) of the current pen colour from a0.
  void paint(Row& row, bool black, std::uint32_t length) {
    const std::uint32_t n = std::min(length, columns_ - row.a0);
    if (n == 0) return;
    // The last element's colour is the pen colour; a run of that colour adds no change.
    if ((row.count & 1) != static_cast<std::size_t>(black)) {
      if (row.count == row.capacity && !grow(row)) [[unlikely]] {
        row.too_many = true;
        row.a0 = columns_;
        return;
      }
      row.coding[row.count++] = row.a0;
    }
    row.a0 += n;
  }

  // Changes in a row are fewer than its columns and than the bits read; rows of absurd
  // widths are refused at kMaxChanges, so the two lists stay within 128 MiB.
  static constexpr std::size_t kMaxChanges = std::size_t{1} << 24;
  bool grow(Row& row) {
    if (coding_.size() >= kMaxChanges) return false;
    coding_.resize(std::min(std::max<std::size_t>(coding_.size() * 2, 64), kMaxChanges));
    row.coding = coding_.data();
    row.capacity = coding_.size();
    return true;
  }

  Row begin_row() {
    if (coding_.size() < 64) coding_.resize(64);
    return Row{coding_.data(), 0, coding_.size()};
  }

  std::expected<void, DecodeError> two_d_row() {
    BitReader reader = reader_;
    Row row = begin_row();
    const std::uint32_t columns = columns_;
    const std::uint32_t* ref = reference_.data();
    std::size_t scan = 0;
    std::uint32_t b1 = 0, b2 = 0;
    // b1: the first reference element right of a0 (at or right of it at the row start)
    // whose colour is opposite to a0's, that is whose index parity is the current colour.
    auto find_b1 = [&] {
      if (row.a0 >= columns) return;  // the row is complete; nothing reads b1 or b2
      std::size_t i = scan;
      if (row.a0 != 0) {
        while (ref[i] <= row.a0) ++i;
        scan = i;
      }
      i += (i & 1) != static_cast<std::size_t>(row.black);
      b1 = ref[i];
      b2 = ref[i + 1];
    };
    auto failed = [&](DecodeError e) {
      reader_ = reader;
      return std::unexpected(e);
    };
    find_b1();
    while (row.a0 < columns) {
      auto mode = read_code<codes::kModeBits>(reader, modes_, mode_tree_);
      if (!mode) [[unlikely]]
        return failed(mode.error());
      switch (*mode) {
        case codes::Pass:
          paint(row, row.black, b2 > row.a0 ? b2 - row.a0 : 0);
          break;
        case codes::Horizontal: {
          auto first = read_run(reader, row.black);
          if (!first) return failed(first.error());
          paint(row, row.black, *first);
          auto second = read_run(reader, !row.black);
          if (!second) return failed(second.error());
          paint(row, !row.black, *second);
          break;
        }
        default: {
          static constexpr std::int32_t kOffset[] = {0, 1, 2, 3, -1, -2, -3};
          const std::int64_t a1 = std::int64_t{b1} + kOffset[*mode - codes::V0];
          if (a1 < 0 || a1 > UINT32_MAX || a1 < row.a0) [[unlikely]]
            return failed(DecodeError::Overflow);
          paint(row, row.black, static_cast<std::uint32_t>(a1 - row.a0));
          row.black = !row.black;
          break;
        }
      }
      find_b1();
    }
    if (row.too_many) [[unlikely]]
      return failed(DecodeError::Overflow);
    reader_ = reader;
    complete_row(row);
    return {};
  }

  std::expected<void, DecodeError> one_d_row() {
    BitReader reader = reader_;
    Row row = begin_row();
    while (row.a0 < columns_) {
      auto run = read_run(reader, row.black);
      if (!run) {
        reader_ = reader;
        return std::unexpected(run.error());
      }
      paint(row, row.black, *run);
      row.black = !row.black;
    }
    reader_ = reader;
    if (row.too_many) [[unlikely]]
      return std::unexpected(DecodeError::Overflow);
    complete_row(row);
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
  // Element lists used as arrays: their sizes are capacities, not counts.
  std::vector<std::uint32_t> reference_;
  std::vector<std::uint32_t> coding_;
  std::vector<std::uint8_t> packed_;  // the row being written, for sinks of packed rows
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
