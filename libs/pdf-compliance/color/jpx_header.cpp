/*
 * Reads the header of a JPEG 2000 image, without decoding any samples, and reports colour
 * specifications, channel counts and bit depths that are not permitted. The data is either a bare
 * codestream, read through its SIZ segment, or a series of boxes. Both paths fill one Header, and
 * the rules are applied only after reading is finished. A field that was not found stays empty,
 * and the rules that need it are skipped.
 */
#include "pdf-compliance/color/jpx_header.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace pdf_compliance::check {

namespace {

using Bytes = std::span<const uint8_t>;

constexpr std::string_view kRule = "6.2.8.3";

// Neither reader checks bounds: callers make sure that two or four bytes remain at the offset.
uint32_t be16(Bytes b, size_t at) { return uint32_t{b[at]} << 8 | b[at + 1]; }
uint32_t be32(Bytes b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// The array of five is four characters and the terminating zero, so a literal of another length
// does not compile.
constexpr uint32_t tag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
         uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// f(type, content) for each box of `data` in order, up to the first box
// whose length does not fit.
template <class F>
void for_each_box(Bytes data, F&& f) {
  size_t at = 0;
  // The offset never passes the end, because each length is checked before it is added, so the
  // subtraction cannot wrap.
  while (data.size() - at >= 8) {
    uint64_t length = be32(data, at);
    size_t header = 8;
    // A length of 1 announces a 64-bit length after the type, which makes the header 16 bytes
    // long.
    if (length == 1) {
      if (data.size() - at < 16) return;
      length = uint64_t{be32(data, at + 8)} << 32 | be32(data, at + 12);
      header = 16;
    } else if (length == 0) {
      // A length of 0 means that the box runs to the end of the data.
      length = data.size() - at;
    }
    // A length below the header size would make the content size wrap, and a tiny one could stall
    // the loop. A box of length 22 with an 8-byte header has 14 bytes of content.
    if (length < header || length > data.size() - at) return;
    f(be32(data, at + 4), data.subspan(at + header, length - header));
    at += length;
  }
}

struct Colr {
  uint8_t meth, approx;
  std::optional<uint32_t> enum_cs;
};

struct Header {
  std::vector<Colr> colrs;
  std::optional<uint32_t> channels;  // from ihdr or SIZ
  std::vector<uint8_t> depths;       // bit depth of each component, 1 to 128
  std::optional<uint32_t> palette;   // pclr's channel count
  uint32_t opacity = 0;              // cdef channels that are no colour
};

void read_jp2h(Bytes content, Header& h) {
  for_each_box(content, [&](uint32_t type, Bytes c) {
    // The component count is at byte 8 of the content and the depth byte at 10.
    if (type == tag("ihdr") && c.size() >= 14) {
      h.channels = be16(c, 8);
      // The low seven bits hold the depth less one, and the top bit the sign: 0x07 and 0x87 both
      // give 8. The value 0xFF says that depths vary, so they are left for bpcc to fill.
      if (c[10] != 0xFF) h.depths.assign(*h.channels, uint8_t((c[10] & 0x7F) + 1));
    } else if (type == tag("bpcc") && h.depths.empty()) {
      for (uint8_t b : c) h.depths.push_back(uint8_t((b & 0x7F) + 1));
    } else if (type == tag("colr") && c.size() >= 3) {
      Colr colr{c[0], c[2], std::nullopt};
      // Only method 1 carries an enumerated colour space, in the four bytes after METH, PREC and
      // APPROX.
      if (c[0] == 1 && c.size() >= 7) colr.enum_cs = be32(c, 3);
      h.colrs.push_back(colr);
    } else if (type == tag("pclr") && c.size() >= 3) {
      h.palette = c[2];
    } else if (type == tag("cdef") && c.size() >= 2) {
      const uint32_t n = be16(c, 0);
      // Each entry has six bytes: channel, type and association. The loop ends at the declared
      // count or at the last entry that fits, whichever comes first.
      for (uint32_t i = 0; i < n && 2 + 6 * i + 6 <= c.size(); ++i) {
        const uint32_t typ = be16(c, 2 + 6 * i + 2);
        // Types 1 and 2 are opacity and premultiplied opacity, which are not colour.
        if (typ == 1 || typ == 2) ++h.opacity;
      }
    }
  });
}

// A codestream's SIZ segment: its component count and bit depths.
void read_siz(Bytes cs, Header& h) {
  // The codestream must open with the SOC and SIZ markers. The component count is at byte 40,
  // followed by three bytes per component, the first of them the depth. If these do not all fit,
  // the header is left unchanged.
  if (cs.size() < 42 || be16(cs, 0) != 0xFF4F || be16(cs, 2) != 0xFF51) return;
  const uint32_t n = be16(cs, 40);
  if (cs.size() < 42 + size_t{3} * n) return;
  h.channels = n;
  h.depths.clear();
  for (uint32_t i = 0; i < n; ++i) h.depths.push_back(uint8_t((cs[42 + 3 * i] & 0x7F) + 1));
}

}  // namespace

void check_jpx_header(Bytes data, std::string_view image, std::string_view location,
                      Issues& issues) {
  Header h;
  if (data.size() >= 4 && be16(data, 0) == 0xFF4F) {
    read_siz(data, h);
  } else {
    // Header boxes are read inside the JP2 header box, and at the top level
    // where a writer left them there.
    read_jp2h(data, h);
    std::optional<Bytes> codestream;
    for_each_box(data, [&](uint32_t type, Bytes c) {
      if (type == tag("jp2h")) read_jp2h(c, h);
      // Only the first codestream is kept.
      if (type == tag("jp2c") && !codestream) codestream = c;
    });
    // The codestream is consulted only if no box gave a component count. Its depths then replace
    // those read from boxes.
    if (!h.channels && codestream) read_siz(*codestream, h);
  }
  auto report = [&](std::string message) { error_at(issues, kRule, std::move(message), location); };

  // The colour specification a reader uses: the only one, or the one of
  // several with APPROX 1.
  const Colr* used = h.colrs.size() == 1 ? &h.colrs[0] : nullptr;
  if (h.colrs.size() > 1) {
    const auto approx =
        std::count_if(h.colrs.begin(), h.colrs.end(), [](const Colr& c) { return c.approx == 1; });
    if (approx != 1)
      report(
          fmt::format("JPEG2000 image {} has {} 'colr' boxes, {} with APPROX 0x01 (exactly one "
                      "required)",
                      image, h.colrs.size(), approx));
    else
      used = &*std::find_if(h.colrs.begin(), h.colrs.end(),
                            [](const Colr& c) { return c.approx == 1; });
  }
  // An invalid method hides the colour space test, so at most one of the two issues is raised.
  if (used && (used->meth < 1 || used->meth > 3)) {
    report(
        fmt::format("JPEG2000 image {} has invalid 'colr' box METH value {:#04x} (must be "
                    "0x01, 0x02, or 0x03)",
                    image, used->meth));
  } else if (used && used->enum_cs && *used->enum_cs != 16 && *used->enum_cs != 17 &&
             *used->enum_cs != 18) {
    report(
        fmt::format("JPEG2000 image {} uses enumerated colour space {} which is not "
                    "permitted (only sRGB=16, greyscale=17, sYCC=18)",
                    image, *used->enum_cs));
  }

  if (h.channels) {
    // With a palette, the channels are the palette's columns and not the stored components: one
    // index component with a three-column palette counts as 3.
    const uint32_t components = h.palette ? *h.palette : *h.channels;
    // The minimum keeps the unsigned subtraction from wrapping if cdef lists more opacity channels
    // than there are. Four components with one opacity channel leave 3 colours.
    const uint32_t colour = components - std::min(components, h.opacity);
    if (colour != 1 && colour != 3 && colour != 4)
      report(fmt::format("JPEG2000 image {} has {} colour channels (must be 1, 3 or 4)", image,
                         colour));
  }
  if (!h.depths.empty()) {
    const auto [lo, hi] = std::minmax_element(h.depths.begin(), h.depths.end());
    // Once lowest and highest agree, testing one of them against the limit covers all components.
    // Depths 8, 8 and 1 are reported as unequal, and the limit is then not tested.
    if (*lo != *hi)
      report(
          fmt::format("JPEG2000 image {} has channels of bit depths {} to {} (all must be "
                      "equal)",
                      image, *lo, *hi));
    else if (*hi > 38)
      report(fmt::format("JPEG2000 image {} has bit depth {} (must be 1 to 38)", image, *hi));
  }
}

}  // namespace pdf_compliance::check
