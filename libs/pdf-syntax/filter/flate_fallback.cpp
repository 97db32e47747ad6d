// The tolerant inflater: decodes deflate data block by block and keeps whatever
// came out before the data went wrong, where zlib would reject the whole stream.
#include <array>
#include <cstring>

#include "pdf-syntax/filter/flate.hpp"
#include "support/log.hpp"

namespace pdf_syntax::filter::flate::fallback {
namespace {

constexpr const char* kTarget = "pdf_syntax::filter::lzw_flate::flate::fallback";

// Lookup table over the low `bits` bits of the bit buffer; entries are
// (code length << 16) | symbol, 0 where no code starts.
struct HuffmanTable {
  std::vector<uint32_t> entries;
  uint8_t bits = 1;
};

// Codes are handed out by length, then by symbol, and the running code doubles at each step up in
// length. Lengths {2, 1, 3, 3} give symbol 1 the code 0, symbol 0 the code 10, and symbols 2 and 3
// the codes 110 and 111. A length of 0 leaves its symbol without a code.
HuffmanTable generate_huffman_table(std::span<const uint8_t> lengths) {
  uint8_t max = 0;
  for (uint8_t l : lengths) max = std::max(max, l);
  HuffmanTable t;
  // With no codes, symbol() stops on either bit: index 0 holds length 0 and index 1 lies past the
  // table. An empty distance set thus does no harm until a match needs it.
  if (max == 0) {
    t.entries.assign(1, 0);
    t.bits = 1;
    return t;
  }
  t.bits = max;
  t.entries.assign(size_t{1} << max, 0);
  uint32_t code = 0;
  for (uint8_t len = 1; len <= max; ++len) {
    for (size_t sym = 0; sym < lengths.size(); ++sym) {
      if (lengths[sym] != len) continue;
      // Deflate sends a code's top bit first while the bit buffer fills from its low end, so the
      // index is the code reversed: 110 becomes 011, index 3.
      uint32_t reversed = 0;
      for (uint8_t i = 0; i < len; ++i) reversed |= ((code >> i) & 1) << (len - 1 - i);
      // Over-subscribed sets simply overwrite earlier entries; codes past the
      // table's reach only touch indices inside it because reversed < 2^len.
      const uint32_t value = uint32_t{len} << 16 | static_cast<uint32_t>(sym);
      // A code shorter than the table's reach owns each index whose low len bits match, so one
      // lookup finds it whatever bits follow. The 1-bit code 0 in a 3-bit table fills 0, 2, 4 and
      // 6.
      for (size_t i = reversed & ((size_t{1} << len) - 1); i < t.entries.size();
           i += size_t{1} << len)
        t.entries[i] = value;
      ++code;
    }
    code <<= 1;
  }
  return t;
}

const HuffmanTable& fixed_literal_table() {
  static const HuffmanTable table = [] {
    std::array<uint8_t, 288> lengths{};
    // The two symbols past 285 carry no match length but must keep their 8-bit codes: without them
    // the 9-bit codes of 144 to 255 would all come out too low.
    for (size_t i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    return generate_huffman_table(lengths);
  }();
  return table;
}

const HuffmanTable& fixed_distance_table() {
  static const HuffmanTable table = [] {
    std::array<uint8_t, 30> lengths;
    lengths.fill(5);
    return generate_huffman_table(lengths);
  }();
  return table;
}

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// Bits are taken from the low end of buf_, where bits_ of them are valid; pos_ is the next byte to
// load. Lookups need at most 15 bits and loading stops once enough are held, so bits_ stays at 22
// or less and fits the 32-bit buffer. The input is only viewed and must outlive the object.
class FlateStream {
 public:
  explicit FlateStream(std::span<const uint8_t> in) : in_(in) {}

  // False when the output passed the cap.
  bool decode() {
    while (!end_) {
      if (pos_ >= in_.size()) break;
      if (bits_ <= 2) refill();
      const uint32_t header = take(3);
      if (header & 1) end_ = true;
      switch (header >> 1) {
        case 0:
          stored_block();
          break;
        case 1:
          compressed_block(fixed_literal_table(), fixed_distance_table());
          break;
        case 2:
          dynamic_block();
          break;
        default:
          TW_WARN(kTarget, "unknown block type in flate stream");
          end_ = true;
      }
      // end_ alone counts as success and keeps the output so far; only over_ fails the decode.
      if (over_) {
        TW_WARN(kTarget, "fallback flate output exceeds {} bytes, aborting", kMaxOutput);
        return false;
      }
    }
    return true;
  }

  std::vector<uint8_t> take_output() { return std::move(out_); }

 private:
  bool refill() {
    if (pos_ >= in_.size()) return false;
    buf_ |= uint32_t{in_[pos_++]} << bits_;
    bits_ += 8;
    return true;
  }
  // Makes at least n bits available; false when the input runs out first.
  bool need(uint8_t n) {
    while (bits_ < n)
      if (!refill()) return false;
    return true;
  }
  uint32_t take(uint8_t n) {
    const uint32_t v = buf_ & ((uint32_t{1} << n) - 1);
    buf_ >>= n;
    bits_ -= n;
    return v;
  }
  // One symbol through `t`, or -1 (end flag set) when no code decodes.
  int symbol(const HuffmanTable& t) {
    // Near the end of the input fewer than t.bits may be held, the absent ones reading as 0. A
    // short code still matches if its own length is covered: a 7-bit code decodes from the last 7
    // bits under a 9-bit table.
    while (bits_ < t.bits && refill()) {
    }
    const size_t index = buf_ & ((uint32_t{1} << t.bits) - 1);
    if (index >= t.entries.size()) return stop();
    const uint32_t entry = t.entries[index];
    const uint8_t len = static_cast<uint8_t>(entry >> 16);
    if (len == 0 || len > bits_) return stop();
    take(len);
    return static_cast<int>(entry & 0xFFFF);
  }
  int stop() {
    end_ = true;
    return -1;
  }
  // The output cap is checked on every append, so one damaged block cannot
  // grow the output without bound.
  bool room_for(size_t n) {
    // Clamping the size keeps the subtraction from wrapping. Filling the cap exactly is allowed.
    // This kMaxOutput is the fallback namespace's 64 MiB, not the outer 100 MiB.
    if (n > kMaxOutput - std::min(out_.size(), kMaxOutput)) {
      over_ = true;
      end_ = true;
      return false;
    }
    return true;
  }

  void stored_block() {
    // Drop the rest of the partly used byte; whole bytes still held come first.
    take(bits_ % 8);
    auto next_byte = [&]() -> int {
      if (bits_ >= 8) return static_cast<int>(take(8));
      if (pos_ < in_.size()) return in_[pos_++];
      return -1;
    };
    int b[4];
    for (int& x : b) {
      x = next_byte();
      if (x < 0) {
        TW_WARN(kTarget, "bad block header in flate stream");
        end_ = true;
        return;
      }
    }
    const uint16_t len = static_cast<uint16_t>(b[0] | b[1] << 8);
    const uint16_t nlen = static_cast<uint16_t>(b[2] | b[3] << 8);
    // A failed check is only logged: len is still used as read. Both fields zero pass without a
    // warning.
    if (nlen != static_cast<uint16_t>(~len) && !(len == 0 && nlen == 0))
      TW_WARN(kTarget, "bad uncompressed block length in flate stream");
    if (len == 0) {
      if (pos_ >= in_.size() && bits_ < 8) end_ = true;
      return;
    }
    size_t remaining = len;
    while (remaining > 0 && bits_ >= 8) {
      if (!room_for(1)) return;
      out_.push_back(static_cast<uint8_t>(take(8)));
      --remaining;
    }
    const size_t avail = std::min(remaining, in_.size() - pos_);
    if (!room_for(avail)) return;
    out_.insert(out_.end(), in_.begin() + pos_, in_.begin() + pos_ + avail);
    pos_ += avail;
    if (avail < remaining) end_ = true;
  }

  void dynamic_block() {
    if (!need(5)) return void(stop());
    const size_t hlit = take(5) + 257;
    if (!need(5)) return void(stop());
    const size_t hdist = take(5) + 1;
    if (!need(4)) return void(stop());
    const size_t hclen = take(4) + 4;
    std::array<uint8_t, 19> cl{};
    for (size_t i = 0; i < hclen; ++i) {
      if (!need(3)) return void(stop());
      cl[kCodeLengthOrder[i]] = static_cast<uint8_t>(take(3));
    }
    const HuffmanTable cl_table = generate_huffman_table(cl);
    // hlit reaches at most 31 + 257 = 288 and hdist 31 + 1 = 32, so 320 slots hold the largest
    // total.
    std::array<uint8_t, 320> lengths{};
    const size_t total = hlit + hdist;
    size_t n = 0;
    while (n < total) {
      const int sym = symbol(cl_table);
      if (sym < 0) return;
      if (sym < 16) {
        lengths[n++] = static_cast<uint8_t>(sym);
        continue;
      }
      uint8_t value = 0;
      size_t repeat;
      if (sym == 16) {
        if (!need(2)) return void(stop());
        repeat = 3 + take(2);
        value = n > 0 ? lengths[n - 1] : 0;
      } else if (sym == 17) {
        if (!need(3)) return void(stop());
        repeat = 3 + take(3);
      } else if (sym == 18) {
        if (!need(7)) return void(stop());
        repeat = 11 + take(7);
      } else {
        return void(stop());
      }
      // Both sets are read as one sequence, so a run may cross from the literal into the distance
      // lengths. Clipping at total keeps an overlong run inside the array.
      for (; repeat > 0 && n < total; --repeat) lengths[n++] = value;
    }
    const HuffmanTable lit = generate_huffman_table(std::span(lengths.data(), hlit));
    const HuffmanTable dist = generate_huffman_table(std::span(lengths.data() + hlit, hdist));
    compressed_block(lit, dist);
  }

  void compressed_block(const HuffmanTable& lit, const HuffmanTable& dist) {
    while (true) {
      const int sym = symbol(lit);
      if (sym < 0) return;
      if (sym < 256) {
        if (!room_for(1)) return;
        out_.push_back(static_cast<uint8_t>(sym));
        continue;
      }
      if (sym == 256) return;
      size_t length = 0;
      // 286 and 287 have no row in the length tables: length stays 0, the distance is still read
      // to keep the bit position in step, and nothing is copied.
      if (sym <= 285) {
        const size_t i = static_cast<size_t>(sym - 257);
        if (!need(kLengthExtra[i])) return void(stop());
        length = kLengthBase[i] + take(kLengthExtra[i]);
      }
      const int dsym = symbol(dist);
      if (dsym < 0) return;
      if (dsym >= 30) {
        // The fixed table has no entry for 30 and 31, so only dynamic codes land here.
        TW_WARN(kTarget, "invalid distance code {} in flate stream", dsym);
        return void(stop());
      }
      if (!need(kDistExtra[dsym])) return void(stop());
      const size_t distance = kDistBase[dsym] + take(kDistExtra[dsym]);
      // A distance reaching before the start of the output drops this match alone, and decoding
      // goes on.
      if (length == 0 || distance > out_.size()) continue;
      if (!room_for(length)) return;
      // Byte by byte: a copy may overlap its own output.
      const size_t at = out_.size();
      out_.resize(at + length);
      // Taken after the resize, which may move the storage. With distance 1 and length 4, each
      // step reads the byte the one before it wrote, so the last byte is repeated four times.
      uint8_t* d = out_.data();
      for (size_t k = 0; k < length; ++k) d[at + k] = d[at - distance + k];
    }
  }

  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  uint32_t buf_ = 0;
  uint8_t bits_ = 0;
  bool end_ = false;
  bool over_ = false;
  std::vector<uint8_t> out_;
};

}  // namespace

// No value comes back only when the output passes the cap; empty input gives an empty vector.
std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> data) {
  size_t start = 0;
  // The header is skipped only if it names deflate, has the dictionary flag clear and is a
  // multiple of 31: 0x78 0x9C is 30876 = 31 * 996. Otherwise decoding starts at byte 0 as raw
  // deflate.
  if (data.size() >= 2 && (data[0] & 0x0F) == 8 && (data[1] & 0x20) == 0 &&
      ((data[0] << 8) | data[1]) % 31 == 0)
    start = 2;
  FlateStream stream(data.subspan(start));
  if (!stream.decode()) return std::nullopt;
  return stream.take_output();
}

}  // namespace pdf_syntax::filter::flate::fallback
