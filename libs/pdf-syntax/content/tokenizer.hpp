// The content tokenizer: decoded content bytes to untyped instructions, with
// inline images cut out of the content.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "pdf-syntax/content/instruction.hpp"

namespace pdf_syntax {

// Bounds of the look-ahead that judges a candidate "EI" of an inline image.
// Every scan and typed check it makes is charged, in bytes, to one budget
// shared by a content stream and all checks nested in it: 1 MiB plus 16 bytes
// per content byte. A check first sees at most 4 KiB after its candidate and
// is widened (to the rest of the budget) only when that window left it
// undecided; checks nest at most 3 deep. Past the depth, or once the budget is
// spent, candidates are accepted unchecked (the first "EI" ends the image) and
// the ASCII85 rule is no longer tried, so the whole search is linear in the
// content's size.
struct LookaheadLimits {
  static constexpr uint64_t kBaseBudget = 1u << 20;  // bytes of look-ahead work
  static constexpr uint64_t kBudgetPerByte = 16;     // plus this much per content byte
  static constexpr size_t kFirstWindow = 4096;       // bytes given to a check at first
  static constexpr uint8_t kMaxDepth = 3;            // checks nested inside checks
};

namespace detail {
struct Lookahead {
  int64_t budget = 0;
  bool spent() const { return budget <= 0; }
  void charge(size_t n) { budget -= static_cast<int64_t>(n); }
};
}  // namespace detail

// Why the iteration ended (for the look-ahead and for tests).
enum class ContentEnd : uint8_t {
  None,            // not ended yet
  Exhausted,       // the content ran out
  BadOperator,     // a byte that starts neither an operand nor an operator
  BadOperand,      // an operand that can be neither read nor skipped
  BadInlineImage,  // an inline dictionary that does not read, or no white space after "ID"
  Truncated,       // an inline image runs past a look-ahead window
};

class UntypedIter {
 public:
  explicit UntypedIter(Bytes content) : reader_(content) {}

  // The next instruction, or nothing at the end.
  std::optional<Instruction> next();
  // The same with the operands left in place on operands() until the next call.
  std::optional<Operator> next_in_place();
  const Stack& operands() const { return stack_; }

  size_t offset() const { return reader_.offset; }
  ContentEnd end_reason() const { return end_; }

 private:
  friend class InlineImageEnd;
  UntypedIter(Bytes content, detail::Lookahead* shared, uint8_t depth, bool truncated)
      : reader_(content), la_(shared), depth_(depth), truncated_(truncated) {}

  std::optional<Operator> finish(ContentEnd why) {
    end_ = why;
    stack_.clear();
    return std::nullopt;
  }
  // Reads the inline image after "BI"; false ends the iteration.
  bool read_inline_image();
  detail::Lookahead& lookahead();
  // Where the first byte of 0x80 or above stands at or after `from`.
  size_t next_high_byte(size_t from);

  Stack stack_;
  Reader reader_;
  std::unique_ptr<detail::Lookahead> own_;
  detail::Lookahead* la_ = nullptr;
  size_t high_from_ = 1, high_at_ = 0;  // memo of next_high_byte (empty)
  uint8_t depth_ = 0;
  bool truncated_ = false;  // a look-ahead window cut short of the content's end
  ContentEnd end_ = ContentEnd::None;
};

// The byte length of an unfiltered inline image from its dictionary.
std::optional<uint64_t> compute_raw_inline_image_size(const Dict& dict);
// For an ASCII85 inline image: (image length, bytes to move past "EI").
std::optional<std::pair<size_t, size_t>> find_a85_inline_image_end(Bytes data, const Dict& dict);

}  // namespace pdf_syntax
