/*
 * Expands LZW data with codes of 9 to 12 bits, high bit first, then runs the predictor over the
 * result. For each string code, decode() adds the previous string plus the current one's first
 * byte to the Table, writes the current string and picks the next width from the table size. A
 * clear code restarts the table. Input that stops without an end code still yields its output,
 * while an impossible code fails the whole decode.
 */
#include "pdf-syntax/filter/lzw.hpp"

#include "support/log.hpp"

namespace pdf_syntax::filter::lzw {
namespace {

constexpr const char* kTarget = "pdf_syntax::filter::lzw_flate::lzw";
constexpr uint16_t kClear = 256;
constexpr uint16_t kEnd = 257;
constexpr size_t kInitialSize = 258;
constexpr size_t kMaxEntries = 4096;

// The string table, stored as prefix links so that registering is O(1) and no
// entry owns a heap string.
class Table {
 public:
  Table() {
    for (size_t i = 0; i < 256; ++i)
      entries_[i] = {0xFFFF, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};
    size_ = kInitialSize;
  }
  size_t size() const { return size_; }
  bool full() const { return size_ >= kMaxEntries; }
  // Lowering the size is enough: the 256 single-byte entries are never overwritten, and stale ones
  // above them are replaced before decode() reads them.
  void reset() { size_ = kInitialSize; }
  uint16_t length(uint16_t code) const { return entries_[code].length; }
  uint8_t first(uint16_t code) const { return entries_[code].first; }

  // Appends prev's string followed by `byte`; false when the table is full.
  bool register_entry(uint16_t prev, uint8_t byte) {
    if (full()) return false;
    const Entry& p = entries_[prev];
    entries_[size_++] = {prev, byte, p.first, static_cast<uint16_t>(p.length + 1)};
    return true;
  }

  // Writes the string of `code` to dst[0 .. length).
  void write(uint16_t code, uint8_t* dst) const {
    size_t i = entries_[code].length;
    // The length ends the walk, not the prefix: a single-byte entry's 0xFFFF is loaded into code
    // but never used as an index.
    while (i > 0) {
      const Entry& e = entries_[code];
      dst[--i] = e.byte;
      code = e.prefix;
    }
  }

 private:
  struct Entry {
    uint16_t prefix;
    uint8_t byte;
    uint8_t first;
    uint16_t length;  // 0 for clear and end
  };
  Entry entries_[kMaxEntries] = {};
  size_t size_ = 0;
};

// With early 1 the width grows one entry sooner: 511 entries already give 10 bits, where early 0
// waits for 512.
uint8_t width_for(size_t n, size_t early) {
  if (n + early < 512) return 9;
  if (n + early < 1024) return 10;
  if (n + early < 2048) return 11;
  return 12;
}

}  // namespace

std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> data,
                                           const LzwFlateParams& params) {
  const size_t early = params.early_change ? 1 : 0;
  const size_t cap = params.max_output ? params.max_output : kMaxOutput;
  auto table = std::make_unique<Table>();
  std::vector<uint8_t> out;
  out.reserve(std::min(data.size() * 3, cap));
  int prev = -1;
  uint8_t width = 9;
  size_t bitpos = 0;
  const size_t total_bits = data.size() * 8;

  // Appends the string of `code`, truncated at the output cap; false once capped.
  auto append = [&](uint16_t code) {
    const size_t len = table->length(code);
    const size_t start = out.size();
    if (start + len <= cap) {
      out.resize(start + len);
      table->write(code, out.data() + start);
      return true;
    }
    std::vector<uint8_t> tmp(len);
    table->write(code, tmp.data());
    out.insert(out.end(), tmp.begin(), tmp.begin() + (cap - start));
    return false;
  };

  bool premature = true;
  while (true) {
    const size_t byte = bitpos / 8;
    const size_t shift = bitpos % 8;
    if (data.size() - byte < 2) break;
    const size_t span = shift + width > 16 ? 3 : 2;
    if (data.size() - byte < span) break;
    uint32_t word = uint32_t{data[byte]} << 16 | uint32_t{data[byte + 1]} << 8;
    if (span == 3) word |= data[byte + 2];
    const uint16_t code = static_cast<uint16_t>(word >> (24 - shift - width) & ((1u << width) - 1));
    // The position must advance by the width this code was read with, as the branches below may
    // change width for the next one.
    const uint8_t read_width = width;

    if (code == kClear) {
      table->reset();
      prev = -1;
      width = 9;
    } else if (code == kEnd) {
      premature = false;
      break;
    } else {
      const size_t n = table->size();
      if (code > n) {
        TW_WARN(kTarget, "invalid LZW code: {} (table size: {})", code, n);
        return std::nullopt;
      }
      bool capped;
      if (code < n) {
        if (prev >= 0) table->register_entry(static_cast<uint16_t>(prev), table->first(code));
        capped = !append(code);
      } else {
        if (prev < 0) {
          TW_WARN(kTarget, "LZW decode error: code {} not found and prev is None", code);
          return std::nullopt;
        }
        // The code names the entry about to be made, which is prev's string plus its own first
        // byte: after a clear, 65 then 258 writes 65 and then 65 65. Registering has to come
        // before append().
        if (!table->register_entry(static_cast<uint16_t>(prev),
                                   table->first(static_cast<uint16_t>(prev))))
          return std::nullopt;
        capped = !append(code);
      }
      if (capped) {
        // Stop at the cap itself rather than after the string that crosses it.
        TW_WARN(kTarget, "LZW output exceeds {} bytes, truncating", cap);
        // The flag reports only a cap set by the caller, and only when a string crosses it; output
        // that ends exactly there leaves it untouched.
        if (params.max_output && params.reached_max_output) *params.reached_max_output = true;
        premature = false;
        break;
      }
      prev = code;
      width = width_for(table->size(), early);
    }
    bitpos += read_width;
    if (bitpos >= total_bits) break;
  }
  if (premature) TW_WARN(kTarget, "premature EOF in LZW stream, EOD code missing");
  return apply_predictor(std::move(out), params);
}

}  // namespace pdf_syntax::filter::lzw
