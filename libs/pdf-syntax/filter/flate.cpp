#include "pdf-syntax/filter/flate.hpp"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "support/big_buffer.hpp"
#include "support/log.hpp"

namespace pdf_syntax::filter::flate {
namespace {

// Under the address sanitizer the scratch comes from big_buffer's heap blocks,
// where overruns are caught.
constexpr bool kPlainMap = support::big_buffer::kMaps;

// Inflated bytes land in a per-thread buffer that is never zero-filled and is kept
// between calls (up to kKeptScratch bytes), and the result vector is then filled
// once at its exact size. Growing a fresh vector per stream instead zero-fills and
// copies the output several times and makes the allocator map new pages for it;
// page faults then cost more than the inflation itself. The buffer is the library's
// own mapped storage, not the host's heap.
//
// The first buffer is mapped in ordinary pages, faulted in as inflation reaches
// them: most streams fill a few kilobytes of it, and a huge page is cleared whole
// on first touch, which took longer than extracting the text of a page. Buffers
// grown past it come from big_buffer.
constexpr size_t kFirstScratch = size_t{1} << 20;
constexpr size_t kKeptScratch = size_t{32} << 20;

struct Scratch {
  uint8_t* data = nullptr;
  size_t size = 0;
  bool plain = false;  // the first buffer, mapped here in ordinary pages

  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { release(); }

  void release() {
    if (plain)
      ::munmap(data, size);
    else
      support::big_buffer::deallocate(data, size);
    data = nullptr;
    size = 0;
    plain = false;
  }
  void first() {
    void* p = kPlainMap ? ::mmap(nullptr, kFirstScratch, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                        : MAP_FAILED;
    if (p == MAP_FAILED) return grow(kFirstScratch, 0);
    data = static_cast<uint8_t*>(p);
    size = kFirstScratch;
    plain = true;
  }
  void grow(size_t want, size_t keep) {
    auto* bigger = static_cast<uint8_t*>(support::big_buffer::allocate(want));
    if (keep) std::memcpy(bigger, data, keep);
    release();
    data = bigger;
    size = want;
  }
};

thread_local Scratch t_scratch;

// One inflater per thread, reset for each attempt: setting one up afresh
// allocates its state and window, which cost more than inflating a small stream.
struct Inflater {
  z_stream zs{};
  bool ready = false;

  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ready) inflateEnd(&zs);
  }
  // The reset inflater, or null when zlib cannot set one up.
  z_stream* start(int window_bits) {
    if (ready && inflateReset2(&zs, window_bits) == Z_OK) return &zs;
    if (ready) inflateEnd(&zs);
    zs = z_stream{};
    ready = inflateInit2(&zs, window_bits) == Z_OK;
    return ready ? &zs : nullptr;
  }
};

thread_local Inflater t_inflater;

enum class Outcome { kInflated, kBadChecksum, kFailed };

struct Attempt {
  Outcome outcome;
  std::vector<uint8_t> bytes;
  bool capped = false;  // stopped at the output cap
};

// Deflate yields at most about 1032 bytes a byte of input: an expected size past
// that cannot come from the data and gets no buffer of its own.
constexpr size_t kMostInflation = 1032;

// What one pass of zlib over the data left behind.
struct Pass {
  Outcome outcome = Outcome::kInflated;
  size_t size = 0;      // bytes produced
  bool capped = false;  // stopped at the output cap
  bool ended = false;   // the deflate data reached its end
};

// Runs one zlib inflation. Ending the input early, or stopping at the output
// cap, is success; any error reported by inflate is failure. A zlib stream whose
// deflate data ended cleanly and whose only fault is its Adler-32 trailer keeps
// its bytes (kBadChecksum): they are what the tolerant inflater, which never
// reads the trailer, would produce, and inflating them a second time is costly.
//
// With a non-empty `direct` (shorter than `cap`, sized to what the caller's data
// should inflate to or to the room the caller has) the bytes go straight into
// it, sparing the scratch's growth and the copy out of it; output past it
// carries on in the scratch and `direct` is emptied. Otherwise the bytes are in
// t_scratch.
Pass run(std::span<const uint8_t> data, int window_bits, size_t cap, std::span<uint8_t>& direct) {
  z_stream* inflater = t_inflater.start(window_bits);
  if (!inflater) return {Outcome::kFailed};
  z_stream& zs = *inflater;
  Scratch& buf = t_scratch;
  bool in_direct = !direct.empty();
  if (!in_direct && buf.size == 0) buf.first();
  size_t in_pos = 0;
  Pass pass;
  size_t& out_pos = pass.size;
  while (true) {
    if (in_direct && out_pos == direct.size()) {
      // More than expected: the rest goes on in the scratch (out_pos < cap).
      if (buf.size == 0) buf.first();
      if (buf.size <= out_pos) buf.grow(std::min(cap, std::bit_ceil(out_pos + 1)), 0);
      std::memcpy(buf.data, direct.data(), out_pos);
      direct = {};
      in_direct = false;
    }
    const size_t size = in_direct ? direct.size() : std::min(buf.size, cap);
    if (!in_direct && out_pos == size) {
      if ((pass.capped = out_pos >= cap)) break;
      buf.grow(std::min(cap, buf.size * 2), out_pos);
    }
    // avail_in/avail_out are 32-bit: feed at most 1 GiB per call.
    const size_t in_chunk = std::min<size_t>(data.size() - in_pos, 1u << 30);
    const size_t out_chunk =
        std::min<size_t>((in_direct ? direct.size() : std::min(buf.size, cap)) - out_pos, 1u << 30);
    zs.next_in = const_cast<Bytef*>(data.data() + in_pos);
    zs.avail_in = static_cast<uInt>(in_chunk);
    zs.next_out = (in_direct ? direct.data() : buf.data) + out_pos;
    zs.avail_out = static_cast<uInt>(out_chunk);
    // Z_FINISH spares zlib the copy of its sliding window when the stream completes
    // in one call, which most do.
    const int rc = inflate(&zs, Z_FINISH);
    in_pos += in_chunk - zs.avail_in;
    out_pos += out_chunk - zs.avail_out;
    if (rc == Z_STREAM_END) {
      pass.ended = true;
      break;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR) {
      // No progress possible: the buffer is full (it grows on the next turn), more
      // input is to be fed, or the input is used up (a truncated stream).
      if (zs.avail_out == 0 || in_pos < data.size()) continue;
      break;
    }
    // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR, Z_STREAM_ERROR. zlib names the
    // trailer mismatch only by its message, reported once the data is done.
    const bool checksum =
        rc == Z_DATA_ERROR && zs.msg && std::strcmp(zs.msg, "incorrect data check") == 0;
    pass.outcome = checksum ? Outcome::kBadChecksum : Outcome::kFailed;
    break;
  }
  return pass;
}

// One zlib attempt, its bytes handed over in a vector of their own. Bytes
// stopped at the cap are handed over only with `keep_capped`. `expected` is the
// size the caller's data should inflate to, 0 when unknown.
Attempt attempt(std::span<const uint8_t> data, int window_bits, size_t cap, bool keep_capped,
                size_t expected) {
  std::vector<uint8_t> direct;
  if (expected > 0 && expected < cap && expected / kMostInflation <= data.size())
    direct.resize(expected);
  std::span<uint8_t> room(direct);
  const Pass pass = run(data, window_bits, cap, room);
  Attempt result{pass.outcome, {}, pass.capped};
  if (pass.outcome != Outcome::kFailed && (!pass.capped || keep_capped)) {
    if (!room.empty()) {
      direct.resize(pass.size);
      result.bytes = std::move(direct);
    } else {
      result.bytes.assign(t_scratch.data, t_scratch.data + pass.size);
    }
  }
  if (t_scratch.size > kKeptScratch) t_scratch.release();
  return result;
}

// The zlib then raw deflate attempts. When the zlib attempt failed on its
// checksum alone and the raw one failed too, its bytes go to `kept` (when given).
// With `capped` given, an output stopped at the cap sets it and comes out empty.
std::optional<std::vector<uint8_t>> inflate_keeping_checksum_failure(std::span<const uint8_t> data,
                                                                     std::vector<uint8_t>* kept,
                                                                     size_t cap, bool* capped,
                                                                     size_t expected = 0) {
  auto [outcome, bytes, zlib_capped] = attempt(data, 15, cap, !capped, expected);
  if (zlib_capped && capped) *capped = true;
  if (outcome == Outcome::kInflated) return std::move(bytes);
  auto [raw_outcome, raw, raw_capped] = attempt(data, -15, cap, !capped, 0);
  if (raw_capped && capped) *capped = true;
  if (raw_outcome == Outcome::kInflated) return std::move(raw);
  if (outcome == Outcome::kBadChecksum && kept) *kept = std::move(bytes);
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> inflate(std::span<const uint8_t> data, size_t max_output) {
  return inflate_keeping_checksum_failure(data, nullptr, max_output, nullptr);
}

std::optional<std::span<const uint8_t>> inflate_complete(std::span<const uint8_t> data,
                                                         size_t max_output,
                                                         std::span<uint8_t> room) {
  const size_t cap = std::min(max_output, kKeptScratch);
  if (room.size() >= cap) room = cap ? room.first(cap - 1) : std::span<uint8_t>{};
  const Pass pass = run(data, 15, cap, room);
  if (pass.outcome != Outcome::kInflated || !pass.ended || pass.capped) return std::nullopt;
  return std::span<const uint8_t>(room.empty() ? t_scratch.data : room.data(), pass.size);
}

std::optional<std::vector<uint8_t>> decode(std::span<const uint8_t> data,
                                           const LzwFlateParams& params) {
  std::vector<uint8_t> kept;
  bool* capped = params.max_output ? params.reached_max_output : nullptr;
  auto bytes = inflate_keeping_checksum_failure(data, &kept,
                                                params.max_output ? params.max_output : kMaxOutput,
                                                capped, params.expected_output);
  if (capped && *capped) return std::vector<uint8_t>{};
  if (!bytes) {
    TW_WARN("pdf_syntax::filter::lzw_flate::flate",
            "flate stream is broken, decoding with fallback");
    // Past the fallback's own cap its result differs (it fails): let it decide.
    if (!kept.empty() && kept.size() <= fallback::kMaxOutput)
      bytes = std::move(kept);
    else
      bytes = fallback::decode(data);
    if (!bytes) return std::nullopt;
  }
  return apply_predictor(std::move(*bytes), params);
}

}  // namespace pdf_syntax::filter::flate
