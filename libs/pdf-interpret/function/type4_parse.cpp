// Parsing of calculator programs into nested operation lists.
#include <string_view>
#include <utility>

#include "pdf-interpret/function/read.hpp"
#include "pdf-interpret/function/type4.hpp"
#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/log.hpp"

namespace pdf_interpret::function::type4 {

namespace {

// Both error messages here log under this target; a parse that fails for another reason returns
// nothing without a message.
constexpr const char* kTarget = "pdf_interpret::function::type4";

// A number token as the object layer reads it (no exponent form; it must end
// at white space, a delimiter or the end of the data).
std::optional<PostScriptOp> read_number_op(pdf_syntax::Reader& r) {
  // Built on the first call and shared by later ones; a number in a calculator program refers to
  // no other object, so a detached context is enough.
  static const pdf_syntax::ReaderContext kDetached = pdf_syntax::ReaderContext::detached(false);
  auto n = pdf_syntax::Number::read(r, kDetached);
  if (!n) return std::nullopt;
  PostScriptOp op;
  op.op = Op::Number;
  op.is_integer = n->is_integer();
  // One of the two value fields carries the number and the other stays zero, with is_integer
  // telling which to read: 3 gives integer 3 and real 0.0, while 0.5 gives integer 0 and real 0.5.
  op.integer = n->is_integer() ? n->integer_value() : 0;
  op.real = n->is_real() ? n->real_value() : 0.0;
  return op;
}

struct Keyword {
  std::string_view name;
  Op op;
};

constexpr Keyword kKeywords[] = {
    {"abs", Op::Abs},
    {"add", Op::Add},
    {"atan", Op::Atan},
    {"ceiling", Op::Ceiling},
    {"cos", Op::Cos},
    {"cvi", Op::Cvi},
    {"cvr", Op::Cvr},
    {"div", Op::Div},
    {"exp", Op::Exp},
    {"floor", Op::Floor},
    {"idiv", Op::Idiv},
    {"ln", Op::Ln},
    {"log", Op::Log},
    {"mod", Op::Mod},
    {"mul", Op::Mul},
    {"neg", Op::Neg},
    {"round", Op::Round},
    {"sin", Op::Sin},
    {"sqrt", Op::Sqrt},
    {"sub", Op::Sub},
    {"truncate", Op::Truncate},
    {"and", Op::And},
    {"bitshift", Op::Bitshift},
    {"eq", Op::Eq},
    {"false", Op::False},
    {"ge", Op::Ge},
    {"gt", Op::Gt},
    {"le", Op::Le},
    {"lt", Op::Lt},
    {"ne", Op::Ne},
    {"not", Op::Not},
    {"or", Op::Or},
    {"true", Op::True},
    {"xor", Op::Xor},
    {"if", Op::If},
    {"ifelse", Op::IfElse},
    {"copy", Op::Copy},
    {"dup", Op::Dup},
    {"exch", Op::Exch},
    {"index", Op::Index},
    {"pop", Op::Pop},
    {"roll", Op::Roll},
};

// Compares exactly and with case, so ADD is not found. The order of the table carries no meaning.
std::optional<Op> keyword(std::string_view name) {
  for (const auto& k : kKeywords)
    if (k.name == name) return k.op;
  return std::nullopt;
}

}  // namespace

// Reads one braced body and leaves the reader just past its closing brace, so a recursive call
// returns at the caller's next token. In {dup 0 lt {neg} if} the inner call returns the list for
// neg, which waits until the if takes it. A failure at any depth discards the whole program.
std::optional<Procedure> parse_procedure_inner(pdf_syntax::Reader& r, std::size_t depth) {
  r.skip_white_spaces_and_comments();
  if (r.at_end() || r.cur() != '{') return std::nullopt;
  r.advance(1);
  // Inner procedures are operands, not operations, so they stay out of ops until an if or ifelse
  // claims them. The capacity of two matches ifelse, which takes the most.
  ArgumentsStack<Procedure, 2> pending;
  Procedure ops;
  for (;;) {
    r.skip_white_spaces_and_comments();
    if (r.at_end()) return std::nullopt;
    const std::uint8_t b = r.cur();
    if (b == '{') {
      // Tested before the recursion to bound the call stack: a call at depth kMaxNesting - 1
      // already refuses an inner brace.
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
      r.advance(1);
      return ops;
    }
    // Numbers are tried before names, because digits are regular characters too and would be
    // looked up as an unknown operator.
    if (auto number = read_number_op(r)) {
      ops.push_back(std::move(*number));
      continue;
    }
    const std::size_t start = r.offset;
    while (!r.at_end() && pdf_syntax::is_regular(r.cur())) r.advance(1);
    // Nothing was consumed, so the byte is a delimiter such as ( or [ that cannot start an
    // operator.
    if (r.offset == start) return std::nullopt;
    const std::string_view name = pdf_syntax::as_text(r.range(start, r.offset));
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
      // The last procedure pushed comes off first, so {1} {2} ifelse gives else_proc 2 and then
      // then_proc 1.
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
  // Domain is required, while a missing range is handed to the clamper as absent. Bytes after the
  // outermost closing brace are not examined.
  if (!domain) return std::nullopt;
  pdf_syntax::Reader r(program);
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
  // Checked before decoding, so a dictionary without a usable Domain costs no decoding work.
  auto domain = function::detail::read_pairs(stream.dict(), "Domain");
  if (!domain) return std::nullopt;
  auto range = function::detail::read_pairs(stream.dict(), "Range");
  auto program = decode_or_warn(stream, sink);
  if (!program) return std::nullopt;
  return from_params(std::move(domain), std::move(range), *program);
}

}  // namespace pdf_interpret::function::type4
