// Parsing of calculator programs into nested operation lists.
#include "pdf-interpret/function/type4.hpp"

#include <string_view>
#include <utility>

#include "pdf-interpret/function/read.hpp"
#include "pdf-interpret/util.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"

namespace pdf_interpret::function::type4 {

namespace {

constexpr const char* kTarget = "pdf_interpret::function::type4";

bool is_white(std::uint8_t b) {
  return b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32;
}
bool is_delim(std::uint8_t b) {
  switch (b) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/':
    case '%':
      return true;
    default:
      return false;
  }
}
bool is_regular(std::uint8_t b) { return !is_white(b) && !is_delim(b); }
bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

void skip_white_and_comments(ProgramReader& r) {
  while (r.pos < r.data.size()) {
    const std::uint8_t b = r.data[r.pos];
    if (is_white(b)) {
      ++r.pos;
    } else if (b == '%') {
      while (r.pos < r.data.size() && r.data[r.pos] != '\r' && r.data[r.pos] != '\n') ++r.pos;
    } else {
      return;
    }
  }
}

double pow10(std::uint64_t k) {
  static constexpr double kTable[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                        1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                        1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
  if (k < 20) return kTable[k];
  double result = 1.0;
  double base = 10.0;
  while (k != 0) {
    if (k & 1) result *= base;
    base *= base;
    k >>= 1;
  }
  return result;
}

// A numeric token as the PDF lexer reads it: optional sign, digits with at
// most one point, no exponent; it must end at white space, a delimiter or the
// end. On failure the reader is left where it was.
std::optional<PostScriptOp> read_number(ProgramReader& r) {
  const std::size_t start = r.pos;
  const auto& d = r.data;
  auto fail = [&]() -> std::optional<PostScriptOp> {
    r.pos = start;
    return std::nullopt;
  };
  if (r.pos >= d.size()) return fail();
  bool negative = false;
  if (d[r.pos] == '-') {
    negative = true;
    ++r.pos;
  } else if (d[r.pos] == '+') {
    ++r.pos;
  }
  PostScriptOp op;
  op.op = Op::Number;
  if (r.pos >= d.size()) {
    if (!negative) return fail();
    op.is_integer = true;
    return op;
  }
  std::uint64_t mantissa = 0;
  std::uint64_t fraction_digits = 0;
  bool point = false;
  bool digit = false;
  while (r.pos < d.size()) {
    const std::uint8_t b = d[r.pos];
    if (is_digit(b)) {
      mantissa = mantissa * 10 + (b - '0');
      if (point) ++fraction_digits;
      digit = true;
      ++r.pos;
    } else if (b == '.') {
      if (point) break;
      point = true;
      ++r.pos;
    } else if (b == '-') {
      if (!digit) break;
      ++r.pos;
      while (r.pos < d.size() && (is_digit(d[r.pos]) || d[r.pos] == '-')) ++r.pos;
      break;
    } else {
      break;
    }
  }
  if (!digit) {
    if (negative || point) {
      op.is_integer = true;
      return op;
    }
    return fail();
  }
  if (r.pos < d.size() && is_regular(d[r.pos])) return fail();
  if (!point) {
    op.is_integer = true;
    op.integer = static_cast<std::int64_t>(negative ? (~mantissa + 1) : mantissa);
  } else {
    double v = static_cast<double>(mantissa);
    if (fraction_digits != 0) v /= pow10(fraction_digits);
    op.real = negative ? -v : v;
  }
  return op;
}

struct Keyword {
  std::string_view name;
  Op op;
};

constexpr Keyword kKeywords[] = {
    {"abs", Op::Abs},         {"add", Op::Add},     {"atan", Op::Atan},   {"ceiling", Op::Ceiling},
    {"cos", Op::Cos},         {"cvi", Op::Cvi},     {"cvr", Op::Cvr},     {"div", Op::Div},
    {"exp", Op::Exp},         {"floor", Op::Floor}, {"idiv", Op::Idiv},   {"ln", Op::Ln},
    {"log", Op::Log},         {"mod", Op::Mod},     {"mul", Op::Mul},     {"neg", Op::Neg},
    {"round", Op::Round},     {"sin", Op::Sin},     {"sqrt", Op::Sqrt},   {"sub", Op::Sub},
    {"truncate", Op::Truncate}, {"and", Op::And},   {"bitshift", Op::Bitshift}, {"eq", Op::Eq},
    {"false", Op::False},     {"ge", Op::Ge},       {"gt", Op::Gt},       {"le", Op::Le},
    {"lt", Op::Lt},           {"ne", Op::Ne},       {"not", Op::Not},     {"or", Op::Or},
    {"true", Op::True},       {"xor", Op::Xor},     {"if", Op::If},       {"ifelse", Op::IfElse},
    {"copy", Op::Copy},       {"dup", Op::Dup},     {"exch", Op::Exch},   {"index", Op::Index},
    {"pop", Op::Pop},         {"roll", Op::Roll},
};

std::optional<Op> keyword(std::string_view name) {
  for (const auto& k : kKeywords)
    if (k.name == name) return k.op;
  return std::nullopt;
}

}  // namespace

std::optional<Procedure> parse_procedure_inner(ProgramReader& r, std::size_t depth) {
  skip_white_and_comments(r);
  if (r.pos >= r.data.size() || r.data[r.pos] != '{') return std::nullopt;
  ++r.pos;
  ArgumentsStack<Procedure, 2> pending;
  Procedure ops;
  for (;;) {
    skip_white_and_comments(r);
    if (r.pos >= r.data.size()) return std::nullopt;
    const std::uint8_t b = r.data[r.pos];
    if (b == '{') {
      if (depth + 1 >= kMaxNesting) {
        TW_ERROR(kTarget, "postscript procedures nested deeper than {}", kMaxNesting);
        return std::nullopt;
      }
      auto inner = parse_procedure_inner(r, depth + 1);
      if (!inner) return std::nullopt;
      pending.push(std::move(*inner));
      continue;
    }
    if (b == '}') {
      ++r.pos;
      return ops;
    }
    if (auto number = read_number(r)) {
      ops.push_back(std::move(*number));
      continue;
    }
    const std::size_t start = r.pos;
    while (r.pos < r.data.size() && is_regular(r.data[r.pos])) ++r.pos;
    if (r.pos == start) return std::nullopt;
    const std::string_view name(reinterpret_cast<const char*>(r.data.data() + start),
                                r.pos - start);
    const auto op = keyword(name);
    if (!op) {
      TW_ERROR(kTarget, "encountered unknown postscript operator {}", name);
      return std::nullopt;
    }
    PostScriptOp entry;
    entry.op = *op;
    if (*op == Op::If) {
      auto proc = pending.pop();
      if (!proc) return std::nullopt;
      entry.then_proc = std::move(*proc);
    } else if (*op == Op::IfElse) {
      auto else_proc = pending.pop();
      if (!else_proc) return std::nullopt;
      auto then_proc = pending.pop();
      if (!then_proc) return std::nullopt;
      entry.then_proc = std::move(*then_proc);
      entry.else_proc = std::move(*else_proc);
    }
    ops.push_back(std::move(entry));
  }
}

std::optional<Type4> Type4::from_params(std::optional<Pairs> domain, std::optional<Pairs> range,
                                        std::span<const std::uint8_t> program) {
  if (!domain) return std::nullopt;
  ProgramReader r{program, 0};
  auto parsed = parse_procedure_inner(r);
  if (!parsed) return std::nullopt;
  Type4 f;
  f.program = std::move(*parsed);
  f.clamper.domain = std::move(*domain);
  f.clamper.range = std::move(range);
  return f;
}

std::optional<Type4> Type4::create(const pdf_syntax::Stream& stream,
                                   const interpret::WarningSink& sink) {
  auto domain = function::detail::read_pairs(stream.dict(), "Domain");
  if (!domain) return std::nullopt;
  auto range = function::detail::read_pairs(stream.dict(), "Range");
  auto program = util::decode_or_warn(stream, sink);
  if (!program) return std::nullopt;
  return from_params(std::move(domain), std::move(range), *program);
}

}  // namespace pdf_interpret::function::type4
