// Two small ICC profiles built once: a Lab identity abstract profile and a ROMM RGB
// display profile.
#include <cmath>
#include <cstring>
#include <string_view>

#include "sokel-jpeg2000/image.hpp"

namespace tarnwick_jpeg2000 {

namespace {

// Appends big-endian values, the byte order of ICC profiles, to a growing buffer.
struct Writer {
  std::vector<std::uint8_t> b;
  void u8(std::uint8_t v) { b.push_back(v); }
  void u16(std::uint16_t v) { u8(std::uint8_t(v >> 8)), u8(std::uint8_t(v)); }
  void u32(std::uint32_t v) { u16(std::uint16_t(v >> 16)), u16(std::uint16_t(v)); }
  // Writes the characters as they are, with no length, padding or terminator, so a four-byte
  // signature must be passed with its trailing spaces.
  void sig(std::string_view s) {
    for (char c : s) u8(static_cast<std::uint8_t>(c));
  }
  // Signed 16.16 fixed point, rounded: 1.0 becomes 0x00010000 and 0.9642 becomes 63190, or 0xF6D6.
  void s15(double v) {
    u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536.0))));
  }
  void xyz(double x, double y, double z) { sig("XYZ "), u32(0), s15(x), s15(y), s15(z); }
  void align() {
    while (b.size() % 4) u8(0);
  }
};

struct Tag {
  std::string_view sig;
  std::vector<std::uint8_t> data;
  int share = -1;  // index of an earlier tag whose data this one reuses
};

// Lays out 128 header bytes, the tag count, 12 bytes per tag and then the data. Header and table
// space is reserved first and filled in last, once the total size and the offsets are known.
std::vector<std::uint8_t> assemble(std::uint32_t version, std::string_view cls,
                                   std::string_view space, std::string_view pcs,
                                   const std::vector<Tag>& tags) {
  Writer w;
  w.b.resize(128);
  w.u32(static_cast<std::uint32_t>(tags.size()));
  const std::size_t table = w.b.size();
  w.b.resize(table + 12 * tags.size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> placed;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    // A sharing tag adds no data; its offset and size are pushed again so that placed keeps one
    // entry per tag.
    if (tags[i].share >= 0) {
      placed.push_back(placed[static_cast<std::size_t>(tags[i].share)]);
      continue;
    }
    // Padding goes in before the offset is taken, so data starts on a multiple of 4 and the
    // recorded size leaves the padding out.
    w.align();
    placed.emplace_back(static_cast<std::uint32_t>(w.b.size()),
                        static_cast<std::uint32_t>(tags[i].data.size()));
    w.b.insert(w.b.end(), tags[i].data.begin(), tags[i].data.end());
  }
  // Must precede the header, whose size field counts this final padding.
  w.align();
  Writer h;
  h.u32(static_cast<std::uint32_t>(w.b.size()));
  h.u32(0);
  h.u32(version);
  h.sig(cls), h.sig(space), h.sig(pcs);
  for (int i = 0; i < 12; ++i) h.u8(0);  // date
  h.sig("acsp");
  for (int i = 0; i < 24; ++i) h.u8(0);  // platform, flags, manufacturer, model, attributes
  h.u32(0);                              // intent
  // The D50 white point, at bytes 68 to 79.
  h.s15(0.9642), h.s15(1.0), h.s15(0.8249);
  while (h.b.size() < 128) h.u8(0);
  std::memcpy(w.b.data(), h.b.data(), 128);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    Writer t;
    t.sig(tags[i].sig), t.u32(placed[i].first), t.u32(placed[i].second);
    std::memcpy(w.b.data() + table + 12 * i, t.b.data(), 12);
  }
  return w.b;
}

// One en-US record. The text starts at 28, after 16 bytes of head and the 12-byte record, as two
// bytes per character; widening each char this way suits ASCII only.
std::vector<std::uint8_t> mluc(std::string_view text) {
  Writer w;
  w.sig("mluc"), w.u32(0), w.u32(1), w.u32(12);
  w.sig("en"), w.sig("US"), w.u32(static_cast<std::uint32_t>(text.size() * 2)), w.u32(28);
  for (char c : text) w.u16(static_cast<std::uint16_t>(c));
  return w.b;
}

// The version 2 description type. Its count includes the terminating zero, 9 for "ROMM RGB"; the
// Unicode and script parts stay empty, but the 67-byte script field is written regardless.
std::vector<std::uint8_t> desc_v2(std::string_view text) {
  Writer w;
  w.sig("desc"), w.u32(0), w.u32(static_cast<std::uint32_t>(text.size() + 1));
  w.sig(text), w.u8(0);
  w.u32(0), w.u32(0), w.u16(0), w.u8(0);
  for (int i = 0; i < 67; ++i) w.u8(0);
  return w.b;
}

std::vector<std::uint8_t> xyz(double x, double y, double z) {
  Writer w;
  w.xyz(x, y, z);
  return w.b;
}

}  // namespace

// Built on the first call; the returned reference stays valid until static objects are destroyed.
const std::vector<std::uint8_t>& lab_profile() {
  static const std::vector<std::uint8_t> profile = [] {
    Writer a2b;
    a2b.sig("mAB "), a2b.u32(0), a2b.u8(3), a2b.u8(3), a2b.u16(0);
    // Offset of the B curves, 32 because 12 bytes precede these five offsets; zero marks matrix, M
    // curves, CLUT and A curves as absent.
    a2b.u32(32), a2b.u32(0), a2b.u32(0), a2b.u32(0), a2b.u32(0);
    // Parametric curves of type 0 with exponent 1.0 leave each channel unchanged. Each takes 16
    // bytes, so the next stays aligned.
    for (int i = 0; i < 3; ++i) a2b.sig("para"), a2b.u32(0), a2b.u16(0), a2b.u16(0), a2b.s15(1.0);
    return assemble(0x04400000, "abst", "Lab ", "Lab ",
                    {{"desc", mluc("Lab identity")},
                     {"cprt", mluc("No copyright")},
                     {"wtpt", xyz(0.9642, 1.0, 0.8249)},
                     {"A2B0", a2b.b}});
  }();
  return profile;
}

const std::vector<std::uint8_t>& romm_profile() {
  static const std::vector<std::uint8_t> profile = [] {
    Writer curve;
    // A count of 1 makes the value an 8.8 fixed-point exponent: 0x01CD / 256 is about 1.8.
    curve.sig("curv"), curve.u32(0), curve.u32(1), curve.u16(0x01CD);  // gamma 1.8
    Writer text;
    text.sig("text"), text.u32(0), text.sig("No copyright"), text.u8(0);
    // The colorant columns add up to the white point, as in X: 0.7977 + 0.1352 + 0.0313 = 0.9642.
    return assemble(0x02100000, "mntr", "RGB ", "XYZ ",
                    {{"desc", desc_v2("ROMM RGB")},
                     {"cprt", text.b},
                     {"wtpt", xyz(0.9642, 1.0, 0.8249)},
                     {"rXYZ", xyz(0.7977, 0.2881, 0.0)},
                     {"gXYZ", xyz(0.1352, 0.7119, 0.0)},
                     {"bXYZ", xyz(0.0313, 0.0001, 0.8249)},
                     {"rTRC", curve.b},
                     {"gTRC", {}, 7},
                     {"bTRC", {}, 7}});
  }();
  return profile;
}

}  // namespace tarnwick_jpeg2000
