#include "pdf-redact/gray_profile.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace pdf_redact::box_paint {

namespace {

class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  void sig(std::string_view four) {
    for (const char c : four) u8(static_cast<std::uint8_t>(c));
  }
  void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
  // Tag data starts on a four-byte boundary.
  void align() { zeros((4 - out_.size() % 4) % 4); }
  void put_u32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  std::size_t size() const { return out_.size(); }
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

// D50 in s15Fixed16: the header's illuminant and the profile's white point.
constexpr std::array<std::uint32_t, 3> kD50{0x0000F6D6, 0x00010000, 0x0000D32D};

std::vector<std::uint8_t> build() {
  Writer w;
  w.zeros(4);  // size, set at the end
  w.zeros(4);  // preferred CMM: none
  w.u32(0x02100000);
  w.sig("mntr");
  w.sig("GRAY");
  w.sig("XYZ ");
  for (const std::uint16_t v : {2000, 1, 1, 0, 0, 0}) w.u16(v);  // creation date
  w.sig("acsp");
  w.zeros(4 + 4 + 4 + 4 + 8 + 4);  // platform, flags, maker, model, attributes, intent
  for (const std::uint32_t v : kD50) w.u32(v);
  w.zeros(4 + 44);  // creator, reserved
  // The tags a monochrome display profile must have, and no others.
  constexpr std::size_t kTags = 4;
  w.u32(kTags);
  const std::size_t table = w.size();
  w.zeros(12 * kTags);
  std::size_t k = 0;
  const auto tag = [&](std::string_view name, auto&& body) {
    w.align();
    const std::size_t start = w.size();
    body();
    std::uint32_t signature = 0;
    for (const char c : name) signature = signature << 8 | static_cast<std::uint8_t>(c);
    w.put_u32(table + 12 * k, signature);
    w.put_u32(table + 12 * k + 4, static_cast<std::uint32_t>(start));
    w.put_u32(table + 12 * k + 8, static_cast<std::uint32_t>(w.size() - start));
    ++k;
  };
  tag("desc", [&] {  // textDescriptionType, every form empty
    w.sig("desc");
    w.zeros(4);
    w.u32(1);  // ASCII count, its terminating zero included
    w.u8(0);
    w.zeros(4 + 4);       // Unicode language and count
    w.zeros(2 + 1 + 67);  // ScriptCode code, count and its fixed field
  });
  tag("cprt", [&] {  // textType: an empty string
    w.sig("text");
    w.zeros(4);
    w.u8(0);
  });
  tag("wtpt", [&] {
    w.sig("XYZ ");
    w.zeros(4);
    for (const std::uint32_t v : kD50) w.u32(v);
  });
  tag("kTRC", [&] {  // one gamma, u8Fixed8: 2.2
    w.sig("curv");
    w.zeros(4);
    w.u32(1);
    w.u16(0x0233);
  });
  w.align();
  w.put_u32(0, static_cast<std::uint32_t>(w.size()));
  return w.take();
}

}  // namespace

std::span<const std::uint8_t> gray_profile() {
  static const std::vector<std::uint8_t> bytes = build();
  return bytes;
}

}  // namespace pdf_redact::box_paint
