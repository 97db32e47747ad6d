// PostScript calculator functions (FunctionType 4): one procedure of numbers,
// operators and nested procedures for if/ifelse, run on a 64-entry stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pdf-interpret/function/clamper.hpp"
#include "pdf-interpret/function/values.hpp"
#include "pdf-interpret/warning.hpp"

namespace pdf_syntax {
class Stream;
struct Reader;
}  // namespace pdf_syntax

namespace pdf_interpret::function::type4 {

// Procedures nested more deeply (braces within braces, the outer one
// included) make no function: if/ifelse run by recursion.
inline constexpr std::size_t kMaxNesting = 64;

enum class Op : std::uint8_t {
  Number,
  Abs,
  Add,
  Atan,
  Ceiling,
  Cos,
  Cvi,
  Cvr,
  Div,
  Exp,
  Floor,
  Idiv,
  Ln,
  Log,
  Mod,
  Mul,
  Neg,
  Round,
  Sin,
  Sqrt,
  Sub,
  Truncate,
  And,
  Bitshift,
  Eq,
  False,
  Ge,
  Gt,
  Le,
  Lt,
  Ne,
  Not,
  Or,
  True,
  Xor,
  If,
  IfElse,
  Copy,
  Dup,
  Exch,
  Index,
  Pop,
  Roll,
};

struct PostScriptOp;
using Procedure = std::vector<PostScriptOp>;

struct PostScriptOp {
  Op op = Op::Number;
  // Op::Number: an integer when written without a point, else a real.
  bool is_integer = false;
  std::int64_t integer = 0;
  double real = 0.0;
  // Op::If: `then_proc`; Op::IfElse: `then_proc` when the condition holds, else `else_proc`.
  Procedure then_proc;
  Procedure else_proc;
};

// A stack entry: a number or a boolean. Trivial, so a fresh 64-slot stack
// costs nothing to set up.
struct Operand {
  float number;
  bool boolean;
  bool is_bool;

  static Operand num(float v) { return {v, false, false}; }
  static Operand flag(bool b) { return {0.0f, b, true}; }
  float as_number() const { return is_bool ? (boolean ? 1.0f : 0.0f) : number; }
  std::int32_t as_i32() const;
  std::uint32_t as_u32() const;
  bool as_condition() const { return is_bool ? boolean : number != 0.0f; }
};

// Fixed-capacity stack; pop on empty logs the underflow message.
template <typename T, std::size_t N>
class ArgumentsStack {
 public:
  // False (after logging the overflow message) when full.
  bool push(T v);
  std::optional<T> pop();
  std::size_t len() const { return len_; }
  bool full() const { return len_ == N; }
  T& at(std::size_t i) { return data_[i]; }
  // The top `k` entries, or false after logging the underflow message; lets
  // operators work in place rather than pop and push.
  bool has(std::size_t k) const;
  T& top(std::size_t below = 0) { return data_[len_ - 1 - below]; }
  void drop(std::size_t k) { len_ -= k; }
  const T& at(std::size_t i) const { return data_[i]; }

 private:
  std::array<T, N> data_;  // slots at and above len_ are never read
  std::size_t len_ = 0;
};

namespace detail {
void log_overflow();
void log_underflow();
}  // namespace detail

template <typename T, std::size_t N>
bool ArgumentsStack<T, N>::push(T v) {
  if (len_ == N) {
    detail::log_overflow();
    return false;
  }
  data_[len_++] = std::move(v);
  return true;
}

template <typename T, std::size_t N>
bool ArgumentsStack<T, N>::has(std::size_t k) const {
  if (len_ >= k) return true;
  detail::log_underflow();
  return false;
}

template <typename T, std::size_t N>
std::optional<T> ArgumentsStack<T, N>::pop() {
  if (len_ == 0) {
    detail::log_underflow();
    return std::nullopt;
  }
  return std::move(data_[--len_]);
}

using OperandStack = ArgumentsStack<Operand, 64>;

// Parses one "{ ... }" at the reader (after white space and comments); the
// reader is left after the closing brace. Nothing on any syntax error.
std::optional<Procedure> parse_procedure_inner(pdf_syntax::Reader& r, std::size_t depth = 0);

// Runs `program` on `stack`; false when the evaluation fails.
bool eval_inner(const Procedure& program, OperandStack& stack);

struct Type4 {
  Procedure program;
  Clamper clamper;

  // Domain is required; `program` is the decoded stream data.
  static std::optional<Type4> from_params(std::optional<Pairs> domain, std::optional<Pairs> range,
                                          std::span<const std::uint8_t> program);
  // Reads Domain and Range, then decodes and parses the program through `sink`.
  static std::optional<Type4> create(const pdf_syntax::Stream& stream,
                                     const interpret::WarningSink& sink);

  std::optional<Values> eval(Values input) const;
  // eval() of `ok.size()` points of `n_in` inputs each, their outputs into
  // `out` (`n_out` a point): ok[k] is 1 for a value, 0 for none, and 2 when
  // the program left another count of outputs (nothing written; such a
  // point is for eval()). False, with nothing written, unless the inputs
  // and outputs match Domain and Range, where eval() warns of nothing.
  bool eval_many(std::span<const float> inputs, std::size_t n_in, std::span<float> out,
                 std::size_t n_out, std::span<std::uint8_t> ok) const;
};

}  // namespace pdf_interpret::function::type4

namespace pdf_interpret::function {
using type4::Type4;
}
