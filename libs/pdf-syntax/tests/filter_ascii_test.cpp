/*
 * Tests the ASCII hex, base-85 and run-length decoders on small byte strings. The tables of cases
 * go through one shared loop that compares the optional result with the expected one. An empty
 * optional means the input was refused, while an empty vector means valid input without data, so
 * the two must be kept apart. The last test calls the run-length decoder directly because it also
 * passes an output cap.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pdf-syntax/filter/ascii_85.hpp"
#include "pdf-syntax/filter/ascii_hex.hpp"
#include "pdf-syntax/filter/run_length.hpp"

namespace pdf_syntax::filter {
namespace {

using Bytes = std::vector<uint8_t>;
using Decoder = std::optional<Bytes> (*)(std::span<const uint8_t>);

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct Case {
  const char* name;
  Bytes input;
  std::optional<Bytes> want;
};

void run(Decoder decode, const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(decode(c.input), c.want) << c.name;
}

TEST(FilterAscii, Hex) {
  run(ascii_hex::decode, {
                             {"odd digit padded", bytes("41 42 4>"), Bytes{0x41, 0x42, 0x40}},
                             {"data ends at >", bytes("4142>zz"), Bytes{0x41, 0x42}},
                             {"bad digit", bytes("41G2>"), std::nullopt},
                             {"empty", bytes(""), Bytes{}},
                             {"lone >", bytes(">"), Bytes{}},
                             {"white space inside a pair", bytes("4\n1"), Bytes{0x41}},
                             {"all six white-space bytes, mixed case",
                              Bytes{'a', 0, 'B', 9, 10, 12, 13, ' ', 'f', 'F'}, Bytes{0xAB, 0xFF}},
                             {"no > needed", bytes("00ff"), Bytes{0x00, 0xFF}},
                         });
}

TEST(FilterAscii, Base85) {
  // In `!!z` the two characters before z give one byte and z gives four, five in all. `s8W-!` is
  // exactly 0xFFFFFFFF, so the same group ending in #, two higher, no longer fits in 32 bits.
  run(ascii_85::decode,
      {
          {"z then end", bytes("z~>"), Bytes{0, 0, 0, 0}},
          {"z flushes a partial group", bytes("!!z"), Bytes{0, 0, 0, 0, 0}},
          {"two characters", bytes("!!"), Bytes{0}},
          {"lone character", bytes("!"), Bytes{}},
          {"max group", bytes("s8W-!"), Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
          {"group above 32 bits", bytes("s8W-#"), std::nullopt},
          {"five u", bytes("uuuuu"), std::nullopt},
          {"no end marker", bytes("87cURD]j7BEbo80"), bytes("Hello world!")},
          {"end marker, rest ignored", bytes("87cURD]j7BEbo80~>garbage{"), bytes("Hello world!")},
          {"white space between characters", bytes("87cU\nRD ]j7B\tEbo80"), bytes("Hello world!")},
          {"byte outside the alphabet", bytes("87cUv"), std::nullopt},
          {"control byte", Bytes{'!', '!', 0x01}, std::nullopt},
          {"high byte", Bytes{'!', '!', 0xC8}, std::nullopt},
      });
}

TEST(FilterAscii, RunLength) {
  // The lambda leaves the cap at its default, so the call fits the one-argument `Decoder` type. A
  // length byte below 128 copies one byte more than its value, so 0x02 copies three. Above 128 the
  // next byte is repeated 257 minus that value times: three for 0xFE, 128 for 0x81.
  run([](std::span<const uint8_t> d) { return run_length::decode(d); },
      {
          {"literal run", Bytes{0x02, 'A', 'B', 'C', 0x80}, bytes("ABC")},
          {"repeat run", Bytes{0xFE, 'A', 0x80}, bytes("AAA")},
          {"EOD required", Bytes{0x02, 'A', 'B', 'C'}, std::nullopt},
          {"literal cut short keeps output so far", Bytes{0x00, 'x', 0x05, 'A', 0x80}, bytes("x")},
          {"EOD alone", Bytes{0x80}, Bytes{}},
          {"repeat without its byte", Bytes{0xFE}, std::nullopt},
          {"empty input", Bytes{}, std::nullopt},
          {"longest repeat", Bytes{0x81, 'z', 0x80}, Bytes(128, 'z')},
          {"data after EOD ignored", Bytes{0x00, 'q', 0x80, 0x00, 'r'}, bytes("q")},
      });
}

TEST(FilterAscii, RunLengthOutputEndsAtItsCap) {
  // 128-fold expansion: output stops at the cap however long the input runs.
  Bytes repeats;
  // Ten runs of 128 make 1280 bytes. The cap of 300 is reached in the third run, before the
  // missing end marker matters; 2000 is not reached, so the input is refused.
  for (int i = 0; i < 10; ++i) repeats.insert(repeats.end(), {0x81, 'z'});
  EXPECT_EQ(run_length::decode(repeats, 300), Bytes(300, 'z'));
  EXPECT_EQ(run_length::decode(repeats, 2000), std::nullopt);  // no EOD: still refused
}

}  // namespace
}  // namespace pdf_syntax::filter
