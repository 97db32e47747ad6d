/*
 * Expands LZW data whose codes are 9 to 12 bits wide, most significant bit first. The loop refills
 * a bit buffer, cuts off one code, writes its string and adds a table entry built from the
 * previous string plus one byte. Damaged or unfinished data logs a warning and returns what was
 * decoded; only passing the size cap is an error.
 */
#include <array>

#include "mardo/filters/filters.hpp"
#include "support/log.hpp"

namespace tarnwick_mardo::filters {

namespace {
// Table entries chain to their prefix so that a code costs O(1) space.
struct Entry {
  std::uint16_t prefix;
  std::uint8_t byte;
  std::uint8_t first;
  // Lets emit size the output first and fill it from the back, as the chain runs from last byte to
  // first.
  std::uint32_t length;
};
}  // namespace

Result<Bytes> lzw_decode(std::span<const std::uint8_t> in, const Dictionary* params,
                         std::uint64_t cap) {
  int early = 1;
  if (params) {
    if (const Object* e = params->find("EarlyChange")) {
      if (const auto* v = e->integer()) early = *v == 0 ? 0 : 1;
    }
  }
  std::vector<Entry> table(4096);
  for (int i = 0; i < 256; ++i) {
    table[static_cast<std::size_t>(i)] = {0, static_cast<std::uint8_t>(i),
                                          static_cast<std::uint8_t>(i), 1};
  }
  Bytes out;
  out.reserve(in.size() * 3);
  std::size_t next = 258;
  int width = 9;
  int previous = -1;
  std::uint32_t bits = 0;
  int held = 0;
  std::size_t pos = 0;
  const char* failure = "stream ended without the end code";
  bool too_large = false;

  const auto emit = [&](std::size_t code) {
    const std::uint32_t len = table[code].length;
    const std::size_t at = out.size();
    out.resize(at + len);
    std::size_t c = code;
    for (std::uint32_t k = len; k-- > 0;) {
      out[at + k] = table[c].byte;
      c = table[c].prefix;
    }
  };

  while (true) {
    while (held < width && pos < in.size()) {
      // At most 11 bits are waiting here, so 32 bits suffice; used bits stay above and are masked
      // off below.
      bits = (bits << 8) | in[pos++];
      held += 8;
    }
    if (held < width) break;
    const std::size_t code = (bits >> (held - width)) & ((1u << width) - 1);
    held -= width;
    if (code == 256) {
      next = 258;
      width = 9;
      previous = -1;
      continue;
    }
    if (code == 257) {
      failure = nullptr;
      break;
    }
    if (previous < 0) {
      if (code > 255) {
        failure = "invalid code";
        break;
      }
      emit(code);
      previous = static_cast<int>(code);
    } else {
      std::uint8_t first;
      if (code < next) {
        first = table[code].first;
      } else if (code == next) {
        // The code being defined right now: its string is the previous one plus that string's own
        // first byte. The entry must be added before emit reads it.
        first = table[static_cast<std::size_t>(previous)].first;
      } else {
        failure = "invalid code";
        break;
      }
      if (next < 4096) {
        const Entry& p = table[static_cast<std::size_t>(previous)];
        table[next] = {static_cast<std::uint16_t>(previous), first, p.first, p.length + 1};
        ++next;
      }
      emit(code);
      previous = static_cast<int>(code);
      // With early at 1 the width grows to 10 once entry 510 exists (511 + 1 = 512); with 0, one
      // entry later.
      if (next + static_cast<std::size_t>(early) >= (1u << width) && width < 12) ++width;
    }
    if (out.size() > cap) {
      too_large = true;
      break;
    }
  }
  if (too_large) return std::unexpected(Error::stream_too_large(cap));
  if (failure) TW_WARN("tarnwick_mardo::object", "LZW stream is corrupt: {}", failure);
  return out;
}

}  // namespace tarnwick_mardo::filters
