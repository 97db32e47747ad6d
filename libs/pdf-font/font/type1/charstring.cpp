/*
 * Runs Type 1 charstrings to draw a glyph or find its width. Table::outline and Table::glyph_width
 * look up the glyph, then start _parse_char_string, which pushes numbers and executes operators;
 * subroutine calls and seac enter it again. Nested runs share one parser, with its stacks, current
 * point and flex state, and one Context, with the budget, width and end flags. A result counts
 * only if the run had no error and met an endchar or a seac.
 */
#include "pdf-font/font/type1/charstring.hpp"

#include <cmath>
#include <limits>

#include "pdf-font/font/type1/standard.hpp"
#include "support/log.hpp"

namespace pdf_font::font::type1::charstring {
namespace {

constexpr const char* kTarget = "pdf_font::font::type1::charstring";

using charstring_parser::CharStringParser;
using charstring_parser::dump;
using Result = std::expected<void, CharstringError>;

#define T1_LOG_OP(name, p) TW_DEBUG(kTarget, name " ({})", dump((p).stack))

Result fail(CharstringError e) { return std::unexpected(e); }

// Converting a float outside the target range is undefined in C++, so this and the two helpers
// below clamp to the range first and turn NaN into 0. The fraction is dropped.
std::int32_t to_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  // 2147483648 is exact as a float while the largest int32 is not, hence the comparison with >=
  // against the next power of two.
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::uint32_t to_u32(float v) {
  if (std::isnan(v) || v <= 0.0f) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

std::uint8_t to_code(float v) {
  if (std::isnan(v) || v <= 0.0f) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

// A stack slot by signed index; 0 outside the 48 slots.
float slot(const CharStringParser& p, std::int64_t i) {
  if (i < 0 || i >= static_cast<std::int64_t>(argstack::ArgumentsStack::kMaxLen)) return 0.0f;
  return p.stack.at(static_cast<std::size_t>(i));
}

// Goes from code to glyph name through StandardEncoding and from the name to the program's
// charstring. The pointer refers to the map entry in ctx.parameters; it is null when the code has
// no name or the program lacks the glyph.
const Bytes* charstring_for_code(const Context& ctx, float code) {
  auto name = standard::encode(to_code(code));
  if (!name) return nullptr;
  auto it = ctx.parameters.charstrings.find(*name);
  return it == ctx.parameters.charstrings.end() ? nullptr : &it->second;
}

// The callee works on the caller's parser, so operands left on the stack are its arguments and
// what it leaves there are its results. The depth limit bounds recursion, including subroutines
// that call themselves.
Result call_subr(Context& ctx, std::uint8_t depth, CharStringParser& p) {
  if (depth >= kMaxDepth)
    return fail(p.stack.empty() ? CharstringError::BadArgumentCount
                                : CharstringError::CallDepthExceeded);
  if (p.stack.empty()) return fail(CharstringError::BadArgumentCount);
  // Negative numbers and NaN become 0 here, and so call subroutine 0.
  const std::uint32_t index = to_u32(p.stack.pop());
  auto it = ctx.parameters.subroutines.find(index);
  if (it == ctx.parameters.subroutines.end()) return fail(CharstringError::NoLocalSubrs);
  return _parse_char_string(ctx, it->second, static_cast<std::uint8_t>(depth + 1), p);
}

// vhcurveto / hvcurveto with Type 2 style operand lists.
Result alternating_curves(CharStringParser& p, bool vertical) {
  const std::size_t n = p.stack.len();
  if (n < 4) return fail(CharstringError::BadArgumentCount);
  std::size_t i = 0;
  while (n - i >= 4) {
    const float a = p.stack.at(i), b = p.stack.at(i + 1), c = p.stack.at(i + 2),
                d = p.stack.at(i + 3);
    i += 4;
    // A single operand left after these four belongs to this curve, which must then be the last.
    // With nine operands, the first curve takes 0 to 3 and sees five left, the second takes 4 to 7
    // and uses operand 8 as its extra.
    const bool last_extra = n - i == 1;
    float x1, y1, x2, y2, x3, y3;
    if (vertical) {
      x1 = p.x;
      y1 = p.y + a;
      x2 = x1 + b;
      y2 = y1 + c;
      x3 = x2 + d;
      y3 = y2;
      // The curve ends horizontally, so only y3 was still fixed by y2; the extra operand frees it.
      // In the other branch the same holds for x3.
      if (last_extra) y3 += p.stack.at(i++);
    } else {
      x1 = p.x + a;
      y1 = p.y;
      x2 = x1 + b;
      y2 = y1 + c;
      x3 = x2;
      y3 = y2 + d;
      if (last_extra) x3 += p.stack.at(i++);
    }
    p.builder.curve_to(x1, y1, x2, y2, x3, y3);
    p.x = x3;
    p.y = y3;
    vertical = !vertical;
  }
  // Two or three operands can remain, as with a count of 6. The run then fails, though the
  // complete curves have already reached the builder.
  const bool leftover = i != n;
  p.stack.clear();
  if (leftover) return fail(CharstringError::BadArgumentCount);
  return {};
}

// Draws a composite from two glyphs given by StandardEncoding codes: the base first, then the
// accent moved into place. Both run on the same parser, one level deeper.
Result seac(Context& ctx, std::uint8_t depth, CharStringParser& p) {
  if (p.stack.len() != 5) return fail(CharstringError::BadArgumentCount);
  const float asb = p.stack.at(0), adx = p.stack.at(1), ady = p.stack.at(2);
  const float bchar = p.stack.at(3), achar = p.stack.at(4);
  p.stack.clear();
  // Set before the components run, because a composite ends with seac and needs no endchar of its
  // own to be accepted.
  ctx.has_seac = true;
  if (depth >= kMaxDepth) return fail(CharstringError::CallDepthExceeded);
  const Bytes* base = charstring_for_code(ctx, bchar);
  if (!base) return fail(CharstringError::BadAccentedGlyph);
  const auto next = static_cast<std::uint8_t>(depth + 1);
  // The composite's own hsbw or sbw normally has given the width already. Otherwise the base is
  // run to supply it, and the accent is not needed.
  if (ctx.width_only) {
    if (ctx.width) return {};
    return _parse_char_string(ctx, *base, next, p);
  }
  // The base glyph is drawn from the glyph origin, placed by its own hsbw;
  // starting it at the composite's side-bearing point would count a bearing
  // twice. The accent is placed from the composite's side bearing.
  const float composite_sbx = p.sbx;
  p.x = 0.0f;
  p.y = 0.0f;
  if (auto r = _parse_char_string(ctx, *base, next, p); !r) return r;
  // The accent's own hsbw adds its side bearing to this x. With adx 200, a composite bearing of 50
  // and asb 30, x starts at 220, and an accent bearing of 30 brings it to 250.
  p.x = adx + composite_sbx - asb;
  p.y = ady;
  const Bytes* accent = charstring_for_code(ctx, achar);
  if (!accent) return fail(CharstringError::BadAccentedGlyph);
  return _parse_char_string(ctx, *accent, next, p);
}

// The number of the routine is on top of the stack, the argument count below it and the arguments
// under that. Results go to ps_stack, from which the pop operator fetches them.
Result call_other_subr(Context& ctx, CharStringParser& p) {
  const std::int32_t othersubr = to_i32(p.stack.pop());
  const std::int32_t n = to_i32(p.stack.pop());
  if (othersubr == 1 && n == 0) {
    // While this is set, the move operators collect their distances on the stack and draw nothing.
    p.is_flexing = true;
    return {};
  }
  if (othersubr == 0 && n == 3) {
    if (!p.parse_flex()) return fail(CharstringError::StackFull);
    p.is_flexing = false;
    return {};
  }
  const auto& wv = ctx.parameters.weight_vector;
  // Multiple master blending. The stack holds k base values, then m - 1 differences for each of
  // them. With routine 15 and two masters, k is 2 and the first result is slot 0 plus weight 1
  // times slot 2, counted from base. Weight 0 is not used, since the differences are relative to
  // the first master.
  if (othersubr >= 14 && othersubr <= 17 && wv && wv->size() >= 2) {
    const std::int64_t k = othersubr - 13;
    const std::int64_t m = static_cast<std::int64_t>(wv->size());
    const std::int64_t base = static_cast<std::int64_t>(p.stack.len()) - n;
    float results[4];
    for (std::int64_t i = 0; i < k; ++i) {
      float v = slot(p, base + i);
      for (std::int64_t j = 1; j < m; ++j)
        v += (*wv)[static_cast<std::size_t>(j)] * slot(p, base + k + i * (m - 1) + (j - 1));
      results[i] = v;
    }
    // Stops on an empty stack, so a count larger than the operands present does no harm.
    for (std::int32_t i = 0; i < n && !p.stack.empty(); ++i) p.stack.pop();
    p.ps_stack.clear();
    // Pushed last to first, so that successive pops give the results in their own order.
    for (std::int64_t i = k - 1; i >= 0; --i) (void)p.ps_stack.push(results[i]);
    return {};
  }
  TW_TRACE(kTarget, "ignoring call_other_subr with {}, {}", othersubr, n);
  p.ps_stack.clear();
  // Moving the arguments across reverses them and the later pops reverse them again, so an
  // unhandled routine hands its arguments back in their original order.
  for (std::int32_t i = 0; i < n && !p.stack.empty(); ++i) (void)p.ps_stack.push(p.stack.pop());
  return {};
}

Result escape(Context& ctx, std::uint8_t op, std::uint8_t depth, CharStringParser& p) {
  auto& s = p.stack;
  switch (op) {
    case 0:
      T1_LOG_OP("DOTSECTION", p);
      s.clear();
      return {};
    case 1:
      T1_LOG_OP("VSTEM3", p);
      s.clear();
      return {};
    case 2:
      T1_LOG_OP("HSTEM3", p);
      s.clear();
      return {};
    case 6:
      T1_LOG_OP("SEAC", p);
      return seac(ctx, depth, p);
    case 7:
      T1_LOG_OP("SBW", p);
      if (ctx.width_only && !ctx.width) ctx.width = s.at(2);
      // sbw sets the current point outright, whereas hsbw in the main loop adds to x.
      p.x = s.at(0);
      p.y = s.at(1);
      p.sbx = s.at(0);
      s.clear();
      return {};
    case 12: {
      T1_LOG_OP("DIV", p);
      // The divisor is on top: 300 2 div leaves 150.
      const float b = s.pop();
      const float a = s.pop();
      (void)s.push(a / b);  // two values were just popped
      return {};
    }
    case 16:
      T1_LOG_OP("CALL_OTHER_SUBR", p);
      return call_other_subr(ctx, p);
    case 17:
      T1_LOG_OP("POP", p);
      // A pop with nothing on ps_stack is passed over without an error.
      if (!p.ps_stack.empty() && !s.push(p.ps_stack.pop())) return fail(CharstringError::StackFull);
      return {};
    case 33:
      T1_LOG_OP("SET_CURRENT_POINT", p);
      p.x = s.at(0);
      p.y = s.at(1);
      s.clear();
      return {};
    default:
      TW_ERROR(kTarget, "unknown two-byte operator {}", op);
      return {};
  }
}

}  // namespace

// Executes one charstring until its end, a return, an endchar or a seac. State lives in p and ctx,
// so a subroutine continues where its caller stood. An error ends all enclosing runs as well.
Result _parse_char_string(Context& ctx, std::span<const std::uint8_t> data, std::uint8_t depth,
                          CharStringParser& p) {
  auto& s = p.stack;
  std::size_t i = 0;
  while (i < data.size()) {
    // One unit is spent per number or operator over all nested runs. The depth limit alone would
    // not bound the work, since subroutines that each call others several times multiply it.
    if (ctx.budget == 0) return fail(CharstringError::OperationLimitExceeded);
    --ctx.budget;
    const std::uint8_t v = data[i++];
    if (v >= 32) {
      float num;
      if (v <= 246) {
        // One byte covers -107 to 107: 32 gives -107, 139 gives 0 and 246 gives 107.
        num = static_cast<float>(static_cast<int>(v) - 139);
      } else if (v <= 254) {
        if (i >= data.size()) return fail(CharstringError::TruncatedCharstring);
        const int w = data[i++];
        // Two bytes continue where one byte stops: 247 0 is 108 and 250 255 is 1131; 251 0 is -108
        // and 254 255 is -1131.
        num = v <= 250 ? static_cast<float>((v - 247) * 256 + w + 108)
                       : static_cast<float>(-(v - 251) * 256 - w - 108);
      } else {
        if (data.size() - i < 4) return fail(CharstringError::TruncatedCharstring);
        const std::uint32_t u = static_cast<std::uint32_t>(data[i]) << 24 |
                                static_cast<std::uint32_t>(data[i + 1]) << 16 |
                                static_cast<std::uint32_t>(data[i + 2]) << 8 | data[i + 3];
        i += 4;
        // The four bytes are a big-endian signed integer; a float holds such values exactly only
        // up to 2^24, and larger ones may be rounded.
        num = static_cast<float>(static_cast<std::int32_t>(u));
      }
      if (!s.push(num)) return fail(CharstringError::StackFull);
      continue;
    }

    switch (v) {
      case 1:
      case 3:
        T1_LOG_OP("HORIZONTAL_STEM | VERTICAL_STEM", p);
        s.clear();
        break;
      case 4:
        T1_LOG_OP("VERTICAL_MOVE_TO", p);
        if (p.is_flexing) {
          const float top = s.pop();
          // During flex each move must leave a dx, dy pair on the stack. A vertical move has only
          // dy, so a 0 goes in below it; a horizontal move adds its 0 on top, and a general move
          // already has both.
          if (!s.push(0.0f) || !s.push(top)) return fail(CharstringError::StackFull);
        } else {
          p.y += s.at(0);
          p.builder.move_to(p.x, p.y);
          s.clear();
        }
        break;
      case 5:
        T1_LOG_OP("LINE_TO", p);
        for (std::size_t k = 0; k < s.len(); k += 2) {
          p.x += s.at(k);
          p.y += s.at(k + 1);
          p.builder.line_to(p.x, p.y);
        }
        s.clear();
        break;
      case 6:
      case 7: {
        if (v == 6) {
          T1_LOG_OP("HORIZONTAL_LINE_TO", p);
        } else {
          T1_LOG_OP("VERTICAL_LINE_TO", p);
        }
        bool horizontal = v == 6;
        // The direction changes with each operand: 10 20 30 after operator 6 draws 10 along x, 20
        // along y and 30 along x.
        for (std::size_t k = 0; k < s.len(); ++k) {
          (horizontal ? p.x : p.y) += s.at(k);
          p.builder.line_to(p.x, p.y);
          horizontal = !horizontal;
        }
        s.clear();
        break;
      }
      case 8:
        T1_LOG_OP("CURVE_TO", p);
        p.parse_curve_to();
        break;
      case 9:
        T1_LOG_OP("CLOSE_PATH", p);
        p.builder.close();
        break;
      case 10:
        T1_LOG_OP("CALL_SUBR", p);
        if (auto r = call_subr(ctx, depth, p); !r) return r;
        break;
      case 11:
        T1_LOG_OP("RETURN", p);
        // Hands control back to the loop that called this subroutine, with the stack as it stands.
        // Reaching the end of the bytes has the same effect.
        return {};
      case 12: {
        if (i >= data.size()) return fail(CharstringError::TruncatedCharstring);
        const std::uint8_t op = data[i++];
        if (auto r = escape(ctx, op, depth, p); !r) return r;
        // seac ends the run whatever its components did.
        if (op == 6) return {};
        break;
      }
      case 13:
        T1_LOG_OP("HSBW", p);
        if (ctx.width_only && !ctx.width) ctx.width = s.at(1);
        // Added and not assigned, because seac sets x to the accent's offset before running it.
        p.x += s.at(0);
        p.sbx = p.x;
        s.clear();
        break;
      case 14:
        T1_LOG_OP("ENDCHAR", p);
        ctx.has_endchar = true;
        return {};
      case 21:
        T1_LOG_OP("MOVE_TO", p);
        if (!p.is_flexing) {
          p.x += s.at(0);
          p.y += s.at(1);
          p.builder.move_to(p.x, p.y);
          s.clear();
        }
        break;
      case 22:
        T1_LOG_OP("HORIZONTAL_MOVE_TO", p);
        if (p.is_flexing) {
          if (!s.push(0.0f)) return fail(CharstringError::StackFull);
        } else {
          p.x += s.at(0);
          p.builder.move_to(p.x, p.y);
          s.clear();
        }
        break;
      case 30:
      case 31:
        if (v == 30) {
          T1_LOG_OP("VH_CURVE_TO", p);
        } else {
          T1_LOG_OP("HV_CURVE_TO", p);
        }
        if (auto r = alternating_curves(p, v == 30); !r) return r;
        break;
      default:
        // An unknown operator is logged and skipped, and its operands stay on the stack.
        TW_WARN(kTarget, "unrecognized charstring op: {}", v);
        break;
    }
  }
  return {};
}

}  // namespace pdf_font::font::type1::charstring

namespace pdf_font::font::type1 {

// An unknown name returns false before the sink is touched. When the run itself fails, the sink
// may already have received part of the contours, so the caller must drop them.
bool Table::outline(std::string_view name, OutlineBuilder& sink) const {
  auto it = params_->charstrings.find(name);
  if (it == params_->charstrings.end()) return false;
  charstring::Context ctx(*params_, false);
  charstring_parser::CharStringParser p(sink);
  auto r = charstring::_parse_char_string(ctx, it->second, 0, p);
  return r && (ctx.has_endchar || ctx.has_seac);
}

std::optional<float> Table::glyph_width(std::string_view name) const {
  auto it = params_->charstrings.find(name);
  if (it == params_->charstrings.end()) return std::nullopt;
  DummyOutline sink;
  // The second argument asks for the width only, which lets seac stop early. The rest of the
  // charstring still runs into the dummy sink, so an error in the drawing part also gives no
  // width.
  charstring::Context ctx(*params_, true);
  charstring_parser::CharStringParser p(sink);
  auto r = charstring::_parse_char_string(ctx, it->second, 0, p);
  if (!r || !(ctx.has_endchar || ctx.has_seac)) return std::nullopt;
  // Still nullopt when the charstring ended properly but held neither hsbw nor sbw.
  return ctx.width;
}

}  // namespace pdf_font::font::type1
