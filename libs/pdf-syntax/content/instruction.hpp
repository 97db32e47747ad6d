// One untyped content instruction: the operands read since the previous
// operator (the operand stack) and the operator's bytes.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf-syntax/object/object.hpp"

namespace pdf_syntax {

// The bytes of an operator token, #xx escapes decoded as in names.
class Operator {
 public:
  Operator() = default;
  // Decodes the raw token bytes (#xx escapes) as a name's bytes are.
  static Operator create(Bytes raw);
  static Operator from_text(std::string_view s) { return create(pdf_syntax::as_bytes(s)); }

  // The operator token at the cursor; the cursor is not restored on failure.
  static std::optional<Operator> read(Reader& r, const ReaderContext& ctx);

  Bytes bytes() const { return b_.view(); }
  std::string_view text() const { return b_.text(); }
  size_t size() const { return b_.size(); }
  bool on_heap() const { return b_.on_heap(); }

  friend bool operator==(const Operator& a, const Operator& b) { return a.b_ == b.b_; }
  friend bool operator==(const Operator& a, std::string_view b) { return a.text() == b; }

 private:
  SmallBytes b_;
};

// The operator as text, or "{non-ascii key}" when its bytes are not UTF-8.
std::string debug_string(const Operator& op);

// A vector of numbers with six held inline (colour components).
class NumberVec {
 public:
  static constexpr size_t kInline = 6;
  NumberVec() = default;
  NumberVec(std::initializer_list<Number> l) {
    for (const Number& n : l) push_back(n);
  }
  size_t size() const { return heap_.empty() ? n_ : heap_.size(); }
  bool empty() const { return size() == 0; }
  const Number* begin() const { return heap_.empty() ? inline_.data() : heap_.data(); }
  const Number* end() const { return begin() + size(); }
  const Number& operator[](size_t i) const { return begin()[i]; }
  void push_back(const Number& v) {
    if (heap_.empty() && n_ < kInline) {
      inline_[n_++] = v;
      return;
    }
    if (heap_.empty()) heap_.assign(inline_.begin(), inline_.begin() + n_);
    heap_.push_back(v);
  }
  friend bool operator==(const NumberVec& a, const NumberVec& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!(a[i] == b[i])) return false;
    return true;
  }

 private:
  static inline const Number kZero = Number::integer(0);
  std::array<Number, kInline> inline_{kZero, kZero, kZero, kZero, kZero, kZero};
  size_t n_ = 0;
  std::vector<Number> heap_;
};

// The operands of one instruction, first read first; six held inline.
class Stack {
 public:
  static constexpr size_t kInline = 6;
  // Most operands kept for one instruction: past it the oldest half goes, so
  // that a run of operands costs bounded memory; operators read the newest.
  static constexpr size_t kMaxOperands = 1 << 16;

  Stack() = default;
  Stack(Stack&& o) noexcept { take(std::move(o)); }
  Stack& operator=(Stack&& o) noexcept {
    if (this != &o) {
      clear();
      take(std::move(o));
    }
    return *this;
  }
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  size_t size() const { return spilled_ ? heap_.size() : n_; }
  bool empty() const { return size() == 0; }
  const Object& operator[](size_t i) const { return spilled_ ? heap_[i] : inline_[i]; }
  const Object* begin() const { return spilled_ ? heap_.data() : inline_.data(); }
  const Object* end() const { return begin() + size(); }

  void push(Object o);
  void push_number(Number n) {
    if (!spilled_ && n_ < kInline) {
      // Free slots hold only scalars (clear() releases handles), so the slot
      // is rebuilt in place without running its destructor.
      std::construct_at(&inline_[n_++], n);
      return;
    }
    push(Object(n));
  }
  // Drops every operand; inline slots are reset in place.
  void clear();
  // Every operand as a number, in order; nothing when one is not a number.
  std::optional<NumberVec> get_all() const;

 private:
  void take(Stack&& o);
  std::array<Object, kInline> inline_;
  std::vector<Object> heap_;
  uint32_t n_ = 0;
  bool spilled_ = false;
};

struct Instruction {
  Stack operands;
  Operator op;
};

}  // namespace pdf_syntax
