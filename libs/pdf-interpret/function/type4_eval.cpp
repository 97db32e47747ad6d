// Evaluation of calculator programs.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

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

// Saturates before the cast, since casting a float outside the integer's range is undefined in
// C++. NaN needs its own test because both range comparisons are false for it. In range, the cast
// drops the fraction: -2.7 gives -2, while 3e9 gives 2147483647.
std::int32_t Operand::as_i32() const {
  if (is_bool) return boolean ? 1 : 0;
  if (std::isnan(number)) return 0;
  if (number >= 2147483648.0f) return 2147483647;
  if (number < -2147483648.0f) return -2147483647 - 1;
  return static_cast<std::int32_t>(number);
}

std::uint32_t Operand::as_u32() const {
  if (is_bool) return boolean ? 1u : 0u;
  // Written as a negation so that NaN ends here too. Negative numbers become 0, so a negative
  // count given to copy, index or roll acts as 0.
  if (!(number > 0.0f)) return 0;
  if (number >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(number);
}

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;

using Stack = OperandStack;

// The arithmetic operators as float functions, handed to `use`: the stack
// machine and the straight-line batches share them, so both compute alike.
// False for any other operator.
template <typename Use>
bool with_unary(Op op, Use&& use) {
  switch (op) {
    case Op::Abs:
      use([](float a) { return std::fabs(a); });
      return true;
    case Op::Ceiling:
      use([](float a) { return std::ceil(a); });
      return true;
    case Op::Cos:
      use([](float a) { return std::cos(a * kDegToRad); });
      return true;
    // Stack numbers are floats with no integer kind, so converting to an integer is the same as
    // cutting off the fraction.
    case Op::Cvi:
    case Op::Truncate:
      use([](float a) { return std::trunc(a); });
      return true;
    case Op::Cvr:
      use([](float a) { return a; });
      return true;
    case Op::Floor:
      use([](float a) { return std::floor(a); });
      return true;
    case Op::Ln:
      use([](float a) { return std::log(a); });
      return true;
    case Op::Log:
      use([](float a) { return std::log10(a); });
      return true;
    case Op::Neg:
      use([](float a) { return -a; });
      return true;
    case Op::Round:
      use([](float a) { return std::round(a); });
      return true;
    case Op::Sin:
      use([](float a) { return std::sin(a * kDegToRad); });
      return true;
    case Op::Sqrt:
      use([](float a) { return std::sqrt(a); });
      return true;
    default:
      return false;
  }
}

// The counterpart of with_unary for two operands. Callers pass the lower entry as a and the top
// one as b, so "7 2 sub" computes 7 - 2 = 5.
template <typename Use>
bool with_binary(Op op, Use&& use) {
  switch (op) {
    case Op::Add:
      use([](float a, float b) { return a + b; });
      return true;
    case Op::Atan:
      use([](float num, float den) {
        // atan2 gives -180 to 180 degrees and fmod keeps the sign, so negative angles are turned
        // once round: num = -1, den = 0 gives -90, returned as 270.
        float r = std::fmod(std::atan2(num, den) * kRadToDeg, 360.0f);
        if (r < 0.0f) r += 360.0f;
        return r;
      });
      return true;
    // A zero divisor does not stop the program here: float division gives an infinity or NaN and
    // later operators carry it on, unlike idiv, which fails.
    case Op::Div:
      use([](float a, float b) { return a / b; });
      return true;
    case Op::Exp:
      use([](float a, float b) { return std::pow(a, b); });
      return true;
    case Op::Mod:
      use([](float a, float b) { return std::fmod(a, b); });
      return true;
    case Op::Mul:
      use([](float a, float b) { return a * b; });
      return true;
    case Op::Sub:
      use([](float a, float b) { return a - b; });
      return true;
    default:
      return false;
  }
}

// How far `roll` turns n entries toward the top for a count of j (n > 0).
// Rotating toward the top by k is a left rotation by n − k. Calculator
// programs roll by less than n nearly always; that needs no division.
std::int64_t roll_right(std::int64_t j, std::int64_t n) {
  // The result is in 0 to n - 1. For n = 3, j = 1 stays 1 and j = -1 becomes 2; j = 7 and j = -7
  // take the division below and also give 1 and 2.
  if (j >= 0 && j < n) return j;
  if (j < 0 && -j < n) return j + n;
  const std::int64_t k = j >= 0 ? j % n : -((-j) % n);
  return (k + n) % n;
}

// A literal's value as the stack machine pushes it.
float literal(const PostScriptOp& op) {
  // Both evaluation paths take literals from here, so they round alike. A float holds integers
  // exactly only up to 2^24: 16777217 becomes 16777216.
  return op.is_integer ? static_cast<float>(static_cast<double>(op.integer))
                       : static_cast<float>(op.real);
}

// Pops a then b (b on top) or fails.
bool pop2(Stack& s, Operand& a, Operand& b) {
  // With a single entry the first pop has already removed it when the second fails. Callers then
  // fail the whole program, so the stack is not used further.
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
  // A boolean operand counts as 1 or 0 and the result is a number, so "true neg" leaves -1.
  a = Operand::num(f(a.as_number()));
  return true;
}

template <typename F>
bool binary(Stack& s, F f) {
  if (!s.has(2)) return false;
  // The top must be read before the drop; after it, top() is the lower operand, whose slot takes
  // the result.
  const float b = s.top().as_number();
  s.drop(1);
  Operand& a = s.top();
  a = Operand::num(f(a.as_number(), b));
  return true;
}

template <typename F>
bool compare(Stack& s, F f) {
  if (!s.has(2)) return false;
  // Booleans are compared as 1 and 0, so "true 1 eq" holds. The result is a boolean entry, which
  // decides how a following and, or, xor or not treats it.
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
  // One boolean is enough to make the operation logical, with a number counting as true when
  // non-zero: "6 3 and" gives 2, "true 5 and" gives true. The push has room because two entries
  // were just popped.
  if (!a.is_bool && !b.is_bool)
    s.push(Operand::num(static_cast<float>(bits(a.as_i32(), b.as_i32()))));
  else
    s.push(Operand::flag(logic(a.as_condition(), b.as_condition())));
  return true;
}

// Executes one operator and returns false when the program must stop.
bool run(const PostScriptOp& op, Stack& s) {
  bool done = false;
  // Two results are kept apart: the return value says whether the operator is of this kind, `done`
  // whether the stack held its operands. An underflowing abs thus fails here instead of falling
  // through to the switch.
  if (with_unary(op.op, [&](auto f) { done = unary(s, f); })) return done;
  if (with_binary(op.op, [&](auto f) { done = binary(s, f); })) return done;
  switch (op.op) {
    case Op::Number:
      return s.push(Operand::num(literal(op)));
    case Op::Idiv: {
      Operand a{}, b{};
      if (!pop2(s, a, b)) return false;
      // Both operands are cut to integers first, so a divisor of 0.5 counts as zero and fails. The
      // quotient is truncated toward zero: "7 -2 idiv" gives -3.
      const std::int64_t divisor = b.as_i32();
      if (divisor == 0) {
        TW_ERROR(kTarget, "division by zero in postscript idiv");
        return false;
      }
      // In 64 bits the smallest integer over -1 is exact (2147483648).
      s.push(Operand::num(static_cast<float>(std::int64_t{a.as_i32()} / divisor)));
      return true;
    }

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
      // Numbers are inverted bitwise as 32-bit integers, so "5 not" gives -6; booleans are
      // negated.
      s.push(a->is_bool ? Operand::flag(!a->boolean)
                        : Operand::num(static_cast<float>(~a->as_i32())));
      return true;
    }
    case Op::Bitshift: {
      Operand value{}, shift{};
      if (!pop2(s, value, shift)) return false;
      const std::uint32_t v = value.as_u32();
      const std::int64_t n = shift.as_i32();
      // The remainder keeps the shift within 0 to 31, as C++ leaves shifts by the full width
      // undefined. Holding n in 64 bits makes -n valid even for the smallest 32-bit value. "1 3
      // bitshift" gives 8, "8 -2 bitshift" gives 2.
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
      // The branch runs on the same stack, so it sees the entries below the condition and leaves
      // its results there. Its failure fails the enclosing program as well.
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
      // Fixed before the loop because len() grows with each push. With 1 2 left after the count is
      // popped and n = 2, first is 0 and the stack becomes 1 2 1 2.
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
      // Held in 64 bits so that n + 1 cannot wrap to 0 for the largest count. An index of 0
      // duplicates the top; on 7 8 9, an index of 1 pushes 8.
      const std::uint64_t n = n_op->as_u32();
      if (n + 1 > s.len()) return false;
      s.push(s.at(s.len() - 1 - n));
      return true;
    }
    case Op::Pop:
      return s.pop().has_value();
    case Op::Roll: {
      if (!s.has(2)) return false;
      // The amount j lies on top of the count n. Both are read in place before the drop, and n is
      // then checked against what remains.
      const std::int64_t j = s.top().as_i32();
      const std::uint32_t n = s.top(1).as_u32();
      s.drop(2);
      if (n > s.len()) return false;
      if (n == 0) return true;
      Operand* base = &s.at(s.len() - n);
      const std::int64_t wide_n = n;
      const std::int64_t right = roll_right(j, wide_n);
      if (right == 0) return true;
      // With two entries and right not 0, right can only be 1, which is a plain exchange.
      if (n == 2) {
        std::swap(base[0], base[1]);
        return true;
      }
      // For 1 2 3 with n = 3 and j = 1, this rotates left by 2 and leaves 3 1 2.
      std::rotate(base, base + (wide_n - right), base + n);
      return true;
    }
    default:  // the arithmetic above
      break;
  }
  return false;
}

// A program without branches whose stack depths, and the counts its
// stack operators take, are literals and so the same for every input: as
// steps on registers, each arithmetic result a register of its own and the
// stack operators renamings. Points then run a batch at a time, each step
// over the batch (one dispatch a step, not a point), each point computing
// what the stack machine computes for it.
struct StraightLine {
  struct Step {
    Op op;
    std::uint16_t dst, a, b;  // b: binary operators only
  };
  std::vector<Step> steps;
  std::vector<std::pair<std::uint16_t, float>> constants;
  // A register can appear more than once here, as after dup, or be an input or a constant that no
  // step computed.
  std::vector<std::uint16_t> outputs;  // the final stack, bottom first
  std::size_t registers = 0;
};

// Registers beyond this (a long program) take the stack machine.
constexpr std::size_t kMaxRegisters = 512;

// Nothing where the stack machine would have a point fail, log or stop
// short (an underflow, a full stack, a count not literal), or for an
// operator outside the arithmetic and stack ones.
std::optional<StraightLine> straight_line(const Procedure& program, std::size_t n_in) {
  StraightLine line;
  std::vector<std::uint16_t> stack;
  // Indexed by register and grown in step with line.registers. Computed results have no value here
  // even when their operands are literals, so "1 1 add copy" is refused.
  std::vector<std::optional<float>> known;  // a register's literal value
  auto fresh = [&](std::optional<float> value) {
    known.push_back(value);
    return static_cast<std::uint16_t>(line.registers++);
  };
  // The inputs must be the first registers made: eval_many loads input d into register d.
  for (std::size_t d = 0; d < n_in; ++d) stack.push_back(fresh(std::nullopt));
  // Must equal the capacity of OperandStack, or a program that overflows the stack machine could
  // be accepted here.
  constexpr std::size_t kDepth = 64;
  // The literal on top, popped, or nothing.
  auto count_on_top = [&]() -> std::optional<float> {
    if (stack.empty() || !known[stack.back()]) return std::nullopt;
    const float v = *known[stack.back()];
    stack.pop_back();
    return v;
  };
  for (const PostScriptOp& op : program) {
    // An operator makes at most one register, so testing once per operator holds the limit, which
    // also keeps register numbers well within 16 bits.
    if (line.registers + 1 > kMaxRegisters) return std::nullopt;
    // The empty callback makes this a pure test of the operator's kind; nothing is computed while
    // the program is translated.
    const bool unary_op = with_unary(op.op, [](auto) {});
    const bool binary_op = !unary_op && with_binary(op.op, [](auto) {});
    if (unary_op || binary_op) {
      const std::size_t takes = unary_op ? 1 : 2;
      if (stack.size() < takes) return std::nullopt;
      // For a unary operator both names refer to the same top register, and b goes unused when the
      // step runs.
      const std::uint16_t a = stack[stack.size() - takes], b = stack.back();
      // A result never overwrites an operand's register. After dup, two stack entries share one
      // register, and reusing it would change the other entry as well.
      const std::uint16_t r = fresh(std::nullopt);
      line.steps.push_back({op.op, r, a, b});
      stack.resize(stack.size() - takes);
      stack.push_back(r);
      continue;
    }
    switch (op.op) {
      case Op::Number: {
        // Refusing at a full stack leaves the program to the stack machine, which logs the
        // overflow and fails.
        if (stack.size() == kDepth) return std::nullopt;
        const float v = literal(op);
        const std::uint16_t r = fresh(v);
        line.constants.emplace_back(r, v);
        stack.push_back(r);
        break;
      }
      case Op::Dup:
        if (stack.empty() || stack.size() == kDepth) return std::nullopt;
        stack.push_back(stack.back());
        break;
      case Op::Exch:
        if (stack.size() < 2) return std::nullopt;
        std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
        break;
      case Op::Pop:
        if (stack.empty()) return std::nullopt;
        stack.pop_back();
        break;
      case Op::Copy: {
        const auto v = count_on_top();
        if (!v) return std::nullopt;
        const std::uint32_t n = Operand::num(*v).as_u32();
        // Both tests use the depth after the count was popped, as the stack machine does. The
        // second refuses copies that would pass 64 entries.
        if (n > stack.size() || stack.size() + n > kDepth) return std::nullopt;
        const std::size_t first = stack.size() - n;
        for (std::size_t i = 0; i < n; ++i) stack.push_back(stack[first + i]);
        break;
      }
      case Op::Index: {
        const auto v = count_on_top();
        if (!v) return std::nullopt;
        const std::uint64_t n = Operand::num(*v).as_u32();
        if (n + 1 > stack.size() || stack.size() == kDepth) return std::nullopt;
        stack.push_back(stack[stack.size() - 1 - n]);
        break;
      }
      case Op::Roll: {
        const auto j = count_on_top();
        if (!j) return std::nullopt;
        const auto count = count_on_top();
        if (!count) return std::nullopt;
        const std::uint32_t n = Operand::num(*count).as_u32();
        if (n > stack.size()) return std::nullopt;
        if (n == 0) break;
        // Only the register numbers are rotated, at translation time, so a roll costs nothing per
        // point.
        const std::int64_t right = roll_right(Operand::num(*j).as_i32(), n);
        auto base = stack.end() - n;
        std::rotate(base, base + (std::int64_t{n} - right), stack.end());
        break;
      }
      // Comparisons, true and false end here, so no boolean ever reaches a register and plain
      // floats suffice. Branches, idiv, bitshift and the bitwise operators are left to the stack
      // machine too.
      default:
        return std::nullopt;
    }
  }
  line.outputs = std::move(stack);
  return line;
}

}  // namespace

// Stops at the first operator that fails and leaves the stack as it then stands; a caller must not
// read results from it after false.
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
  // The whole stack is the result, bottom entry first, with booleans read as 1 or 0.
  for (std::size_t i = 0; i < stack.len(); ++i) out.push_back(stack.at(i).as_number());
  clamper.clamp_output(out);
  return out;
}

bool Type4::eval_many(std::span<const float> inputs, std::size_t n_in, std::span<float> out,
                      std::size_t n_out, std::span<std::uint8_t> ok) const {
  const Pairs& domain = clamper.domain;
  // These checks come before any write, so a false return leaves `out` and `ok` untouched. More
  // than 64 inputs would not fit the operand stack.
  if (domain.size() != n_in || n_in > 64 || (clamper.range && clamper.range->size() != n_out))
    return false;
  const std::size_t count = ok.size();
  if (inputs.size() < count * n_in || out.size() < count * n_out) return false;
  // Translation depends only on the program and the input count, so one result serves the whole
  // call.
  if (const auto line = straight_line(program, n_in)) {
    constexpr std::size_t kBatch = 64;
    // Each register is a run of 64 floats, one per point of the batch: register 3 starts at
    // element 192.
    std::vector<float> regs(line->registers * kBatch);
    auto reg = [&](std::uint16_t r) { return regs.data() + std::size_t{r} * kBatch; };
    // Filled once, ahead of all batches: steps write only to registers of their own, so the
    // constants survive from one batch to the next.
    for (const auto& [r, v] : line->constants) std::fill_n(reg(r), kBatch, v);
    for (std::size_t first = 0; first < count; first += kBatch) {
      // The last batch may be short: 130 points run as 64, 64 and 2.
      const std::size_t m = std::min(kBatch, count - first);
      for (std::size_t d = 0; d < n_in; ++d) {
        float* x = reg(static_cast<std::uint16_t>(d));
        // Turns point-by-point inputs into one run per input. For n_in = 2, input 1 of point 3 is
        // read from inputs[7].
        for (std::size_t k = 0; k < m; ++k)
          x[k] = clamp_to(inputs[(first + k) * n_in + d], domain[d]);
      }
      for (const StraightLine::Step& st : line->steps) {
        // The destination is neither operand's register, so writing dst[k] cannot disturb values
        // still to be read.
        float* dst = reg(st.dst);
        const float *a = reg(st.a), *b = reg(st.b);
        if (!with_unary(st.op, [&](auto f) {
              for (std::size_t k = 0; k < m; ++k) dst[k] = f(a[k]);
            }))
          with_binary(st.op, [&](auto f) {
            for (std::size_t k = 0; k < m; ++k) dst[k] = f(a[k], b[k]);
          });
      }
      // Without branches the final depth is the same for each point, so the whole batch gets the
      // same mark.
      if (line->outputs.size() != n_out) {
        std::fill_n(ok.begin() + std::ptrdiff_t(first), m, std::uint8_t{2});
        continue;
      }
      for (std::size_t k = 0; k < m; ++k) {
        float* o = out.data() + (first + k) * n_out;
        for (std::size_t i = 0; i < n_out; ++i) o[i] = reg(line->outputs[i])[k];
        if (clamper.range)
          for (std::size_t i = 0; i < n_out; ++i) o[i] = clamp_to(o[i], (*clamper.range)[i]);
        // No point is marked 0 on this path: straight_line has already refused programs in which
        // an operator could fail.
        ok[first + k] = 1;
      }
    }
    return true;
  }
  for (std::size_t k = 0; k < count; ++k) {
    // A fresh stack per point keeps entries left by one point, failed or not, out of the next.
    OperandStack stack;
    for (std::size_t d = 0; d < n_in; ++d)
      stack.push(Operand::num(clamp_to(inputs[k * n_in + d], domain[d])));
    if (!eval_inner(program, stack)) {
      ok[k] = 0;
      continue;
    }
    // The count can differ between points here, since a branch may leave more or fewer entries, so
    // it is tested for each point before anything is written to `out`.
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
