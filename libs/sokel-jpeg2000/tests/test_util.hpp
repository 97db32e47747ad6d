// Helpers of the JPEG 2000 tests: a codestream builder, JP2 wrapping, fixtures, oracle runs.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "test-support/files.hpp"

namespace jpx_test {

using Bytes = std::vector<std::uint8_t>;

// Big-endian, as codestreams and JP2 boxes store numbers. Bits above the low 16 are dropped
// silently.
inline void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}
inline void append(Bytes& b, std::initializer_list<unsigned> v) {
  for (unsigned x : v) b.push_back(static_cast<std::uint8_t>(x));
}

// A small codestream: SOC, SIZ, COD, QCD, extra main-header bytes, then tile-parts that
// each hold only a header (no packets), and EOC.
struct Codestream {
  // The defaults make a 16 × 16 image covered by one tile. Nothing derives the tile count from
  // these, so a test that changes them must also fit tile_part_headers to the grid.
  std::uint32_t xsiz = 16, ysiz = 16, xosiz = 0, yosiz = 0;
  std::uint32_t xtsiz = 16, ytsiz = 16, xtosiz = 0, ytosiz = 0;
  // Ssiz holds the bit depth minus one, so 7 means unsigned 8-bit samples.
  std::vector<std::array<std::uint8_t, 3>> components{{7, 1, 1}};  // Ssiz, XRsiz, YRsiz
  // Clearing one leaves that marker segment out altogether.
  bool cod = true, qcd = true;
  std::uint8_t levels = 1;
  unsigned layers = 1;
  std::uint8_t order = 0;
  std::uint8_t mct = 0;
  std::uint8_t transform = 1;
  int qcd_style = 0;                              // 0: one exponent byte per sub-band
  int qcd_steps = -1;                             // sub-band entries (-1: 3 * levels + 1)
  Bytes main_extra;                               // inserted after QCD
  std::vector<Bytes> tile_part_headers{Bytes{}};  // markers of each tile-part of tile 0 onwards
  std::vector<std::uint16_t> tile_part_tiles{};   // tile index of each (default 0, 1, ...)

  // The length 12 counts its own two bytes but not the marker. Code-block sizes are stored as
  // exponents less 2, so 4, 4 means 64 × 64. Being static, it can also build a COD for main_extra
  // or a tile-part header.
  static Bytes cod_segment(std::uint8_t levels, unsigned layers, std::uint8_t order,
                           std::uint8_t mct, std::uint8_t transform) {
    Bytes b;
    append(b, {0xFF, 0x52});
    put16(b, 12);
    append(b, {0, order});
    put16(b, layers);
    append(b, {mct, levels, 4, 4, 0, transform});
    return b;
  }

  Bytes bytes() const {
    Bytes b;
    append(b, {0xFF, 0x4F, 0xFF, 0x51});
    // 38 bytes of fixed fields, length included, plus three per component: 41 for one component.
    put16(b, static_cast<unsigned>(38 + 3 * components.size()));
    put16(b, 0);
    for (auto v : {xsiz, ysiz, xosiz, yosiz, xtsiz, ytsiz, xtosiz, ytosiz}) put32(b, v);
    put16(b, static_cast<unsigned>(components.size()));
    for (const auto& c : components) append(b, {c[0], c[1], c[2]});
    if (cod) {
      const Bytes c = cod_segment(levels, layers, order, mct, transform);
      b.insert(b.end(), c.begin(), c.end());
    }
    if (qcd) {
      // One LL band plus three bands per level, so levels = 1 gives 4 entries. An explicit count,
      // 0 included, is written as it is, even if it disagrees with levels.
      const int steps = qcd_steps >= 0 ? qcd_steps : 3 * levels + 1;
      append(b, {0xFF, 0x5C});
      if (qcd_style == 0) {
        put16(b, static_cast<unsigned>(3 + steps));
        b.push_back(0x40);  // two guard bits
        // The exponent sits in the top five bits, so this stores exponent 9.
        for (int i = 0; i < steps; ++i) b.push_back(static_cast<std::uint8_t>(9 << 3));
      } else {
        // Entries take two bytes here. Style 1 has a single entry in the standard, so a valid one
        // needs qcd_steps = 1.
        put16(b, static_cast<unsigned>(3 + 2 * steps));
        b.push_back(static_cast<std::uint8_t>(0x40 | qcd_style));
        // Exponent 10 above an 11-bit mantissa of zero.
        for (int i = 0; i < steps; ++i) put16(b, 10 << 11);
      }
    }
    b.insert(b.end(), main_extra.begin(), main_extra.end());
    for (std::size_t i = 0; i < tile_part_headers.size(); ++i) {
      const Bytes& h = tile_part_headers[i];
      append(b, {0xFF, 0x90});
      put16(b, 10);
      // Tile-parts past the end of tile_part_tiles use their own position: {0, 0} puts two parts
      // in tile 0, while {} numbers them 0 and 1.
      put16(b, i < tile_part_tiles.size() ? tile_part_tiles[i] : static_cast<unsigned>(i));
      // The tile-part length runs from the SOT marker through SOD: 12 bytes of SOT, the header, 2
      // of SOD, so 14 for an empty header.
      put32(b, static_cast<std::uint32_t>(12 + h.size() + 2));
      append(b, {0, 0});
      b.insert(b.end(), h.begin(), h.end());
      append(b, {0xFF, 0x93});
    }
    append(b, {0xFF, 0xD9});
    return b;
  }
};

inline Bytes box(const char* type, const Bytes& contents) {
  Bytes b;
  // The length includes the 8-byte box header, so an empty box says 8.
  put32(b, static_cast<std::uint32_t>(8 + contents.size()));
  // Exactly four characters are read, so shorter types must be padded with spaces.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(type[i]));
  b.insert(b.end(), contents.begin(), contents.end());
  return b;
}

// Signature, ftyp, a JP2 Header box of `header_boxes`, then the codestream box.
inline Bytes jp2(const std::vector<Bytes>& header_boxes, const Bytes& codestream) {
  Bytes out = box("jP  ", {0x0D, 0x0A, 0x87, 0x0A});
  const Bytes ftyp = box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
  out.insert(out.end(), ftyp.begin(), ftyp.end());
  Bytes h;
  // Boxes go in as given and in that order; no image header box is added for the caller.
  for (const auto& b : header_boxes) h.insert(h.end(), b.begin(), b.end());
  const Bytes jp2h = box("jp2h", h);
  out.insert(out.end(), jp2h.begin(), jp2h.end());
  const Bytes jp2c = box("jp2c", codestream);
  out.insert(out.end(), jp2c.begin(), jp2c.end());
  return out;
}

inline Bytes colr_enum(std::uint32_t cs) {
  // Method 1 selects an enumerated colour space; precedence and approximation are 0.
  Bytes c{1, 0, 0};
  put32(c, cs);
  return box("colr", c);
}

// A channel definition box of (channel, type, association) entries.
inline Bytes cdef(std::initializer_list<std::array<unsigned, 3>> entries) {
  Bytes c;
  put16(c, static_cast<unsigned>(entries.size()));
  for (const auto& e : entries)
    for (unsigned v : e) put16(c, v);
  return box("cdef", c);
}

inline std::string fixture(const std::string& name) {
  // Without the variable, paths are relative to the working directory.
  const char* root = std::getenv("TARNWICK_SOURCE");
  return std::string(root ? root : ".") + "/libs/sokel-jpeg2000/tests/fixtures/" + name;
}

using test_support::read_file;

inline bool have_opj() { return std::system("command -v opj_decompress >/dev/null 2>&1") == 0; }

}  // namespace jpx_test

namespace jpx_test {

struct Pgx {
  std::uint32_t width = 0, height = 0;
  std::vector<std::int64_t> samples;
};

// Reads a PGX file as opj_decompress writes it ("PG ML + 8 w h", big-endian samples).
inline std::optional<Pgx> read_pgx(const std::string& path) {
  const Bytes b = read_file(path);
  std::size_t eol = 0;
  while (eol < b.size() && b[eol] != '\n') ++eol;
  if (eol >= b.size()) return std::nullopt;
  std::string head(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(eol));
  char sign = '+';
  int depth = 0;
  Pgx p;
  // %d skips blanks, so "+8" and "+ 8" both parse. The sign is required: in "8 16 16", %c would
  // take the 8 and too few fields would remain.
  if (std::sscanf(head.c_str(), "PG ML %c%d %u %u", &sign, &depth, &p.width, &p.height) != 4 &&
      std::sscanf(head.c_str(), "PG ML %c %d %u %u", &sign, &depth, &p.width, &p.height) != 4)
    return std::nullopt;
  const int bytes = depth > 8 ? 2 : 1;
  // Widened before multiplying, so the product is not cut to 32 bits.
  const std::size_t n = std::size_t{p.width} * p.height;
  // Refuses truncated sample data; bytes after the last sample are ignored.
  if (b.size() < eol + 1 + n * bytes) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t v = b[eol + 1 + i * bytes];
    // High byte first: 0x01, 0x02 gives 258.
    if (bytes == 2) v = v << 8 | b[eol + 2 + i * bytes];
    p.samples.push_back(v);
  }
  return p;
}

}  // namespace jpx_test
