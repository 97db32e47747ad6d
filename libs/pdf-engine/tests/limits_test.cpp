// Limit error texts, the default reader limits, and the collector that keeps
// the first stream-limit warning while forwarding every warning.
#include "pdf-engine/limits.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pdf_engine::limits {
namespace {

using pdf_interpret::interpret::InterpreterWarning;

TEST(LimitError, DisplayTexts) {
  struct Row {
    LimitError error;
    const char* text;
  };
  // Sizes are divided by 2^20 and rounded down: 5000000 bytes show as 4 MB, the same as the
  // 4194304 limit, and 1048575, one byte short of a megabyte, shows as 0. Megapixels are whole
  // millions, also rounded down. The image row passes 4999999 although 2000 × 2500 is 5000000,
  // which shows that the text uses the pixel count it is given, not the product of the sides.
  const Row rows[] = {
      {{FileTooLarge{300u << 20, 256u << 20}}, "PDF file too large: 300 MB (limit: 256 MB)"},
      {{DecompressedStreamTooLarge{5000000, 4194304}},
       "Decompressed stream too large: 4 MB (limit: 4 MB)"},
      {{DecompressedStreamTooLarge{1048575, 0}},
       "Decompressed stream too large: 0 MB (limit: 0 MB)"},
      {{ImageTooLarge{2000, 2500, 4999999, 1000000}},
       "Image too large: 2000\u00d72500 (4 MP, limit: 1 MP)"},
      {{ReferenceDepthExceeded{65, 64}}, "Object reference depth exceeded: 65 (limit: 64)"},
      {{TooManyOperators{11, 10}}, "Content stream has too many operators: 11 (limit: 10)"},
      {{XfaNestingTooDeep{9, 8}}, "XFA template nesting too deep: 9 (limit: 8)"},
      {{FormCalcRecursionTooDeep{101, 100}}, "FormCalc recursion too deep: 101 (limit: 100)"},
  };
  for (const auto& r : rows) EXPECT_EQ(to_string(r.error), r.text);
}

TEST(LimitError, DefaultReaderLimitsAreFinite) {
  auto l = default_reader_limits();
  // 268435456 is 2^28, so 256 MB of decoded data; the pixel limit below is the same number.
  EXPECT_EQ(l.max_decoded_bytes, 268435456u);
  EXPECT_EQ(l.max_image_pixels, 268435456u);
  // The page-tree depth is left unset here, not given a number.
  EXPECT_EQ(l.max_page_tree_depth, pdf_syntax::ReadLimits::kUnset);
}

TEST(LimitCollector, KeepsTheFirstPairAndForwardsEverything) {
  std::vector<InterpreterWarning> seen;
  auto wrapped = pdf_interpret::interpret::make_warning_sink(
      [&seen](InterpreterWarning w) { seen.push_back(w); });
  // The slot is shared between the sink, which writes it, and the test, which reads it after the
  // warnings are sent.
  auto slot = std::make_shared<LimitSlot>();
  auto sink = collecting_sink(slot, wrapped);
  EXPECT_FALSE(slot_error(*slot));

  pdf_interpret::interpret::send_warning(sink, {InterpreterWarning::ImageDecodeFailure{1, 2}});
  EXPECT_FALSE(slot_error(*slot)) << "image warnings leave the slot empty";
  pdf_interpret::interpret::send_warning(sink, {InterpreterWarning::StreamLimitExceeded{500, 100}});
  pdf_interpret::interpret::send_warning(sink, {InterpreterWarning::StreamLimitExceeded{900, 200}});
  // All three warnings arrive, including the second limit warning that the slot does not keep.
  ASSERT_EQ(seen.size(), 3u);
  auto e = slot_error(*slot);
  ASSERT_TRUE(e);
  const auto& d = std::get<DecompressedStreamTooLarge>(e->v);
  // The pair 500 and 100 came first; the later 900 and 200 must not replace it.
  EXPECT_EQ(d.size, 500u);
  EXPECT_EQ(d.limit, 100u);

  // An empty wrapped sink is fine.
  auto slot2 = std::make_shared<LimitSlot>();
  // With no sink to forward to, the warning must still be recorded in the slot.
  pdf_interpret::interpret::send_warning(collecting_sink(slot2, nullptr),
                                         {InterpreterWarning::StreamLimitExceeded{3, 2}});
  EXPECT_TRUE(slot_error(*slot2));
}

}  // namespace
}  // namespace pdf_engine::limits
