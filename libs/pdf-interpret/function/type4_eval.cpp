// Evaluation of calculator programs.
#include <algorithm>
#include <cmath>
#include <utility>

#include "pdf-interpret/function/type4.hpp"
#include "support/log.hpp"

namespace pdf_interpret::function::type4 {

namespace {
constexpr const char* kTarget = "pdf_interpret::function::type4";
}  // namespace

namespace detail {
void log_overflow() { TW_ERROR(kTarget, "overflowed post script argument stack"); }
void log_underflow() { TW_ERROR(kTarget, "underflowed post script argument stack"); }
}  // namespace detail

std::int32_t Operand::as_i32() const {
  if (is_bool) return boolean ? 1 : 0;
  if (std::isnan(number)) return 0;
  if (number >= 2147483648.0f) return 2147483647;
  if (number < -2147483648.0f) return -2147483647 - 1;
  return static_cast<std::int32_t>(number);
}

std::uint32_t Operand::as_u32() const {
  if (is_bool) return boolean ? 1u : 0u;
  if (!(number > 0.0f)) return 0;
  if (number >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(number);
}

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;

using Stack = OperandStack;

// Pops a then b (b on top) or fails.
bool pop2(Stack& s, Operand& a, Operand& b) {
  auto top = s.pop();
  if (!top) return false;
  auto below = s.pop();
  if (!below) return false;
  a = *below;
  b = *top;
  return true;
}

// The operators below replace their operands in place: the same values as
// popping them and pushing the result, without the copies.
template <typename F>
bool unary(Stack& s, F f) {
  if (!s.has(1)) return false;
  Operand& a = s.top();
  a = Operand::num(f(a.as_number()));
  return true;
}

template <typename F>
bool binary(Stack& s, F f) {
  if (!s.has(2)) return false;
  const float b = s.top().as_number();
  s.drop(1);
  Operand& a = s.top();
  a = Operand::num(f(a.as_number(), b));
  return true;
}

template <typename F>
bool compare(Stack& s, F f) {
  if (!s.has(2)) return false;
  const float b = s.top().as_number();
  s.drop(1);
  Operand& a = s.top();
  a = Operand::flag(f(a.as_number(), b));
  return true;
}

// and/or/xor: bitwise on two numbers, logical otherwise.
template <typename Bits, typename Logic>
bool logical(Stack& s, Bits bits, Logic logic) {
  Operand a{}, b{};
  if (!pop2(s, a, b)) return false;
  if (!a.is_bool && !b.is_bool)
    s.push(Operand::num(static_cast<float>(bits(a.as_i32(), b.as_i32()))));
  else
    s.push(Operand::flag(logic(a.as_condition(), b.as_condition())));
  return true;
}

bool run(const PostScriptOp& op, Stack& s) {
  switch (op.op) {
    case Op::Number: {
      const float v = op.is_integer ? static_cast<float>(static_cast<double>(op.integer))
                                    : static_cast<float>(op.real);
      return s.push(Operand::num(v));
    }
    case Op::Abs:
      return unary(s, [](float a) { return std::fabs(a); });
    case Op::Add:
      return binary(s, [](float a, float b) { return a + b; });
    case Op::Atan:
      return binary(s, [](float num, float den) {
        float r = std::fmod(std::atan2(num, den) * kRadToDeg, 360.0f);
        if (r < 0.0f) r += 360.0f;
        return r;
      });
    case Op::Ceiling:
      return unary(s, [](float a) { return std::ceil(a); });
    case Op::Cos:
      return unary(s, [](float a) { return std::cos(a * kDegToRad); });
    case Op::Cvi:
    case Op::Truncate:
      return unary(s, [](float a) { return std::trunc(a); });
    case Op::Cvr:
      return unary(s, [](float a) { return a; });
    case Op::Div:
      return binary(s, [](float a, float b) { return a / b; });
    case Op::Exp:
      return binary(s, [](float a, float b) { return std::pow(a, b); });
    case Op::Floor:
      return unary(s, [](float a) { return std::floor(a); });
    case Op::Idiv: {
      Operand a{}, b{};
      if (!pop2(s, a, b)) return false;
      const std::int64_t divisor = b.as_i32();
      if (divisor == 0) {
        TW_ERROR(kTarget, "division by zero in postscript idiv");
        return false;
      }
      // In 64 bits the smallest integer over -1 is exact (2147483648).
      s.push(Operand::num(static_cast<float>(std::int64_t{a.as_i32()} / divisor)));
      return true;
    }
    case Op::Ln:
      return unary(s, [](float a) { return std::log(a); });
    case Op::Log:
      return unary(s, [](float a) { return std::log10(a); });
    case Op::Mod:
      return binary(s, [](float a, float b) { return std::fmod(a, b); });
    case Op::Mul:
      return binary(s, [](float a, float b) { return a * b; });
    case Op::Neg:
      return unary(s, [](float a) { return -a; });
    case Op::Round:
      return unary(s, [](float a) { return std::round(a); });
    case Op::Sin:
      return unary(s, [](float a) { return std::sin(a * kDegToRad); });
    case Op::Sqrt:
      return unary(s, [](float a) { return std::sqrt(a); });
    case Op::Sub:
      return binary(s, [](float a, float b) { return a - b; });

    case Op::And:
      return logical(
          s, [](std::int32_t a, std::int32_t b) { return a & b; },
          [](bool a, bool b) { return a && b; });
    case Op::Or:
      return logical(
          s, [](std::int32_t a, std::int32_t b) { return a | b; },
          [](bool a, bool b) { return a || b; });
    case Op::Xor:
      return logical(
          s, [](std::int32_t a, std::int32_t b) { return a ^ b; },
          [](bool a, bool b) { return a != b; });
    case Op::Not: {
      auto a = s.pop();
      if (!a) return false;
      s.push(a->is_bool ? Operand::flag(!a->boolean)
                        : Operand::num(static_cast<float>(~a->as_i32())));
      return true;
    }
    case Op::Bitshift: {
      Operand value{}, shift{};
      if (!pop2(s, value, shift)) return false;
      const std::uint32_t v = value.as_u32();
      const std::int64_t n = shift.as_i32();
      const std::uint32_t r = n >= 0 ? v << (n % 32) : v >> ((-n) % 32);
      s.push(Operand::num(static_cast<float>(r)));
      return true;
    }
    case Op::Eq:
      return compare(s, [](float a, float b) { return a == b; });
    case Op::Ne:
      return compare(s, [](float a, float b) { return a != b; });
    case Op::Ge:
      return compare(s, [](float a, float b) { return a >= b; });
    case Op::Gt:
      return compare(s, [](float a, float b) { return a > b; });
    case Op::Le:
      return compare(s, [](float a, float b) { return a <= b; });
    case Op::Lt:
      return compare(s, [](float a, float b) { return a < b; });
    case Op::True:
      s.push(Operand::flag(true));
      return true;
    case Op::False:
      s.push(Operand::flag(false));
      return true;

    case Op::If: {
      auto c = s.pop();
      if (!c) return false;
      return c->as_condition() ? eval_inner(op.then_proc, s) : true;
    }
    case Op::IfElse: {
      auto c = s.pop();
      if (!c) return false;
      return eval_inner(c->as_condition() ? op.then_proc : op.else_proc, s);
    }

    case Op::Copy: {
      auto n_op = s.pop();
      if (!n_op) return false;
      const std::uint32_t n = n_op->as_u32();
      if (n > s.len()) return false;
      const std::size_t first = s.len() - n;
      for (std::size_t i = 0; i < n; ++i) s.push(s.at(first + i));
      return true;
    }
    case Op::Dup: {
      if (s.len() == 0) return false;
      s.push(s.at(s.len() - 1));
      return true;
    }
    case Op::Exch: {
      if (!s.has(2)) return false;
      std::swap(s.top(), s.top(1));
      return true;
    }
    case Op::Index: {
      auto n_op = s.pop();
      if (!n_op) return false;
      const std::uint64_t n = n_op->as_u32();
      if (n + 1 > s.len()) return false;
      s.push(s.at(s.len() - 1 - n));
      return true;
    }
    case Op::Pop:
      return s.pop().has_value();
    case Op::Roll: {
      if (!s.has(2)) return false;
      const std::int64_t j = s.top().as_i32();
      const std::uint32_t n = s.top(1).as_u32();
      s.drop(2);
      if (n > s.len()) return false;
      if (n == 0) return true;
      Operand* base = &s.at(s.len() - n);
      // Rotating toward the top by k is a left rotation by n − k. Calculator
      // programs roll by less than n nearly always; that needs no division.
      const std::int64_t wide_n = n;
      std::int64_t right;
      if (j >= 0 && j < wide_n) {
        right = j;
      } else if (j < 0 && -j < wide_n) {
        right = j + wide_n;
      } else {
        const std::int64_t k = j >= 0 ? j % wide_n : -((-j) % wide_n);
        right = (k + wide_n) % wide_n;
      }
      if (right == 0) return true;
      if (n == 2) {
        std::swap(base[0], base[1]);
        return true;
      }
      std::rotate(base, base + (wide_n - right), base + n);
      return true;
    }
  }
  return false;
}

}  // namespace

bool eval_inner(const Procedure& program, OperandStack& stack) {
  for (const auto& op : program)
    if (!run(op, stack)) return false;
  return true;
}

std::optional<Values> Type4::eval(Values input) const {
  clamper.clamp_input(input);
  OperandStack stack;
  for (float v : input) stack.push(Operand::num(v));
  if (!eval_inner(program, stack)) return std::nullopt;
  Values out;
  out.reserve(stack.len());
  for (std::size_t i = 0; i < stack.len(); ++i) out.push_back(stack.at(i).as_number());
  clamper.clamp_output(out);
  return out;
}

bool Type4::eval_many(std::span<const float> inputs, std::size_t n_in, std::span<float> out,
                      std::size_t n_out, std::span<std::uint8_t> ok) const {
  const Pairs& domain = clamper.domain;
  if (domain.size() != n_in || n_in > 64 || (clamper.range && clamper.range->size() != n_out))
    return false;
  const std::size_t count = ok.size();
  if (inputs.size() < count * n_in || out.size() < count * n_out) return false;
  for (std::size_t k = 0; k < count; ++k) {
    OperandStack stack;
    for (std::size_t d = 0; d < n_in; ++d)
      stack.push(Operand::num(clamp_to(inputs[k * n_in + d], domain[d])));
    if (!eval_inner(program, stack)) {
      ok[k] = 0;
      continue;
    }
    if (stack.len() != n_out) {
      ok[k] = 2;
      continue;
    }
    float* o = out.data() + k * n_out;
    for (std::size_t i = 0; i < n_out; ++i) o[i] = stack.at(i).as_number();
    if (clamper.range)
      for (std::size_t i = 0; i < n_out; ++i) o[i] = clamp_to(o[i], (*clamper.range)[i]);
    ok[k] = 1;
  }
  return true;
}

}  // namespace pdf_interpret::function::type4
