// The Type 2 charstring interpreter (template bodies), with outline and
// glyph_width built on it. Included by the files that instantiate a policy.
#pragma once

#include <cmath>

#include "pdf-font/font/cff/table_impl.hpp"
#include "support/log.hpp"

namespace pdf_font::font::cff {

// Shared by subroutine calls and accent components. The glyph's own charstring runs at depth 0,
// and a call made at depth 10 is refused.
inline constexpr unsigned kMaxCallDepth = 10;
// Charstring bytes a glyph run may enter through subroutine calls and accent
// components. Depth alone does not bound the work: a subroutine can call the
// next level many times, so nested calls would otherwise grow exponentially.
inline constexpr std::size_t kMaxCallWork = std::size_t{1} << 20;

// What one glyph's run knows beyond its drawing, passed by reference through the nested
// _parse_char_string calls. Make a new one for each glyph: the width, stem count, flags and call
// budget are not reset in general. The table is held by reference and must outlive it.
template <class Policy>
struct GlyphContext {
  GlyphContext(const BasicTable<Policy>& t, std::uint16_t gid) : table(t), glyph_id(gid) {}
  const BasicTable<Policy>& table;
  std::uint16_t glyph_id;
  // Name-keyed: the program's local subroutines. CID-keyed: resolved on the
  // first callsubr through the glyph's Font DICT.
  std::optional<index::Index> local_subrs;
  // Kept apart from local_subrs so that a lookup that found nothing is remembered too and not
  // repeated.
  bool local_subrs_resolved = false;
  // The operand as the charstring gives it, before the nominal width is added. The first one found
  // stays; empty means that none was given.
  std::optional<typename Policy::Float> width;
  // Stems declared so far, which fix the byte length of the masks after hintmask and cntrmask.
  std::uint32_t stems_len = 0;
  // Set when the glyph is finished, so that callers of a subroutine containing endchar stop as
  // well.
  bool ended = false;
  // Once accent components run, the base's endchar has already set ended. This flag keeps a
  // subroutine return inside the accent from being taken for the end of the glyph.
  bool seac_seen = false;
  // Grows with each call and does not shrink on return, so repeated calls at one level are bounded
  // as well as nested ones.
  std::size_t call_work = 0;
};

// Operands and drawing position shared by all nesting levels: a subroutine finds its caller's
// operands on the same stack, may leave results there, and moves the same current point.
template <class Policy>
struct CharstringState {
  explicit CharstringState(OutlineBuilder& sink, bool width_only)
      : bounds(sink), width_only(width_only) {}
  typename Policy::Stack stack;
  BoundsTracker bounds;
  typename Policy::Float x = 0;
  typename Policy::Float y = 0;
  // Line, curve and flex operators are refused until a moveto has set this.
  bool has_move_to = false;
  // True while no contour is open. A moveto clears it and endchar sets it again, so that an
  // accent's first move does not close the base's last contour twice.
  bool first_move_pending = true;
  bool width_only;
};

// A name-keyed program has one set of local subroutines, taken here at once. For a CID-keyed one
// the set depends on the glyph, so the lookup waits until a callsubr needs it.
template <class Policy>
GlyphContext<Policy> make_glyph_context(const BasicTable<Policy>& table, std::uint16_t gid) {
  GlyphContext<Policy> ctx(table, gid);
  if (const auto* nk = table.name_keyed()) {
    ctx.local_subrs = nk->local_subrs;
    ctx.local_subrs_resolved = true;
  }
  return ctx;
}

namespace cs_op {
inline constexpr std::uint8_t kHStem = 1, kVStem = 3, kVMoveTo = 4, kRLineTo = 5, kHLineTo = 6,
                              kVLineTo = 7, kRRCurveTo = 8, kCallSubr = 10, kReturn = 11,
                              kEscape = 12, kEndChar = 14, kHStemHm = 18, kHintMask = 19,
                              kCntrMask = 20, kRMoveTo = 21, kHMoveTo = 22, kVStemHm = 23,
                              kRCurveLine = 24, kRLineCurve = 25, kVVCurveTo = 26, kHHCurveTo = 27,
                              kShortInt = 28, kCallGsubr = 29, kVHCurveTo = 30, kHVCurveTo = 31,
                              kFixed = 255;
// Second bytes, read after kEscape. They are a separate number space: 12 is kEscape as a first
// byte but kDiv here.
inline constexpr std::uint8_t kDotSection = 0, kDiv = 12, kHFlex = 34, kFlex = 35, kHFlex1 = 36,
                              kFlex1 = 37;
}  // namespace cs_op

// Runs one charstring: number bytes push operands, and path operators read them from the bottom of
// the stack and then clear it. Subroutines and accent components recurse with the same ctx and st.
// Success does not mean that the glyph is complete, since return, the end of the bytes and a
// width-only stop succeed too; ctx.ended tells that.
template <class Policy>
std::expected<void, CharstringError> _parse_char_string(GlyphContext<Policy>& ctx, Bytes bytes,
                                                        unsigned depth,
                                                        CharstringState<Policy>& st) {
  using F = typename Policy::Float;
  using E = std::unexpected<CharstringError>;
  auto& stack = st.stack;
  auto& sink = st.bounds;
  Stream s(bytes);

  // A path operator whose checks fail on an empty stack ends the glyph (lenient
  // readers); otherwise the failure stands.
  auto fail = [&](CharstringError e) -> std::expected<void, CharstringError> {
    if constexpr (Policy::kEndOnEmptyStack) {
      if (stack.empty()) {
        // Finishes as endchar does: an open contour is closed and ended is set for the callers.
        if (!st.first_move_pending) sink.close();
        ctx.ended = true;
        return {};
      }
    }
    return E(e);
  };
  // The current point stays in F and only the copies passed on are narrowed to float, so a policy
  // with doubles does not gather float rounding from one segment to the next.
  auto line_to = [&](F x, F y) {
    st.x = x;
    st.y = y;
    sink.line_to(static_cast<float>(x), static_cast<float>(y));
  };
  auto curve_to = [&](F x1, F y1, F x2, F y2, F x, F y) {
    st.x = x;
    st.y = y;
    sink.curve_to(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                  static_cast<float>(y2), static_cast<float>(x), static_cast<float>(y));
  };
  // A contour is closed when the next one starts or the glyph ends, so the first move has nothing
  // to close.
  auto move_by = [&](F dx, F dy) {
    if (st.first_move_pending) {
      st.first_move_pending = false;
    } else {
      sink.close();
    }
    st.x += dx;
    st.y += dy;
    st.has_move_to = true;
    sink.move_to(static_cast<float>(st.x), static_cast<float>(st.y));
  };
  // Stem operands come in pairs, so an odd count means that a width comes first. Five operands
  // give the width at(0) and two stems. Once a width is known, the odd operand is dropped.
  auto count_stems = [&]() {
    const std::size_t n = stack.len();
    if (n % 2 == 1 && !ctx.width) ctx.width = stack.at(0);
    const std::uint64_t total = std::uint64_t{ctx.stems_len} + n / 2;
    // Saturates rather than wraps, as a wrapped count would give a wrong mask length.
    ctx.stems_len = total > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(total);
    stack.clear();
  };
  auto push = [&](F v) -> bool { return stack.push(v); };

  while (!s.at_end()) {
    if (s.offset() >= kMaxOffset - 1) return E(CharstringError::TruncatedCharstring);
    const std::uint8_t b = *s.read_u8();

    // 28 lies in the operator range but introduces a 16-bit number.
    if (b >= 32 || b == cs_op::kShortInt) {
      F v;
      if (b == cs_op::kShortInt) {
        auto n = s.read_u16();
        if (!n) return E(CharstringError::TruncatedCharstring);
        v = static_cast<F>(static_cast<std::int16_t>(*n));
      } else if (b <= 246) {
        // One byte covers -107 to 107: 32 gives -107, 139 gives 0 and 246 gives 107.
        v = static_cast<F>(static_cast<int>(b) - 139);
      } else if (b <= 254) {
        auto b1 = s.read_u8();
        if (!b1) return E(CharstringError::TruncatedCharstring);
        // Two bytes cover 108 to 1131 and the same values negated: 247 0 gives 108, 250 255 gives
        // 1131 and 254 255 gives -1131.
        v = static_cast<F>(b <= 250 ? (b - 247) * 256 + *b1 + 108 : -(b - 251) * 256 - *b1 - 108);
      } else {
        // Byte 255 introduces a 16.16 fixed-point number: 00 01 80 00 is 98304 / 65536 = 1.5.
        auto n = s.read_uint(4);
        if (!n) return E(CharstringError::TruncatedCharstring);
        v = static_cast<F>(static_cast<std::int32_t>(*n)) / static_cast<F>(65536);
      }
      if (!push(v)) return E(CharstringError::StackFull);
      // Matters for accent components: the composite's endchar may already have supplied the
      // width, and the component then stops at its first number.
      if (st.width_only && ctx.width) return {};
      continue;
    }

    // Taken before the operator pops anything, so the checks below see the full operand count.
    const std::size_t n = stack.len();
    switch (b) {
      case cs_op::kHStem:
      case cs_op::kVStem:
      case cs_op::kHStemHm:
      case cs_op::kVStemHm:
        count_stems();
        break;

      case cs_op::kHintMask:
      case cs_op::kCntrMask: {
        // Operands still on the stack here are stems without an operator of their own. They must
        // be counted before the mask length is worked out.
        count_stems();
        // One bit per stem, rounded up to whole bytes: 10 stems take 2 bytes.
        const std::size_t mask = (std::size_t{ctx.stems_len} + 7) / 8;
        // A mask cut short stops this charstring without an error and without setting ended.
        if (!s.has(mask)) return {};
        s.advance(mask);
        break;
      }

      case cs_op::kRMoveTo:
      case cs_op::kHMoveTo:
      case cs_op::kVMoveTo: {
        const std::size_t want = b == cs_op::kRMoveTo ? 2 : 1;
        std::size_t i = 0;
        // One operand more than the operator needs is the width: rmoveto with 3 operands has it
        // at(0) and the move at(1) and at(2). The extra operand is skipped even if a width is
        // already known.
        if (n == want + 1) {
          if (!ctx.width) ctx.width = stack.at(0);
          i = 1;
        } else if (n != want) {
          return fail(CharstringError::BadArgumentCount);
        }
        if (b == cs_op::kRMoveTo) {
          move_by(stack.at(i), stack.at(i + 1));
        } else if (b == cs_op::kHMoveTo) {
          move_by(stack.at(i), 0);
        } else {
          move_by(0, stack.at(i));
        }
        stack.clear();
        break;
      }

      case cs_op::kRLineTo: {
        if (!st.has_move_to) return fail(CharstringError::NoCurrentPoint);
        if (n % 2 != 0) return fail(CharstringError::BadArgumentCount);
        // line_to updates st, so each pair is relative to the end of the line before it.
        for (std::size_t i = 0; i < n; i += 2) line_to(st.x + stack.at(i), st.y + stack.at(i + 1));
        stack.clear();
        break;
      }

      case cs_op::kHLineTo:
      case cs_op::kVLineTo: {
        if (!st.has_move_to) return fail(CharstringError::NoCurrentPoint);
        if (n == 0) return fail(CharstringError::BadArgumentCount);
        bool horizontal = b == cs_op::kHLineTo;
        // Directions alternate: hlineto with 10 20 30 goes 10 along x, 20 along y and 30 along x.
        for (std::size_t i = 0; i < n; ++i) {
          if (horizontal) {
            line_to(st.x + stack.at(i), st.y);
          } else {
            line_to(st.x, st.y + stack.at(i));
          }
          horizontal = !horizontal;
        }
        stack.clear();
        break;
      }

      case cs_op::kRRCurveTo: {
        if (!st.has_move_to) return fail(CharstringError::NoCurrentPoint);
        if (n % 6 != 0) return fail(CharstringError::BadArgumentCount);
        // Each point is relative to the one before it, control points included, and the next curve
        // starts from the end point that curve_to stored.
        for (std::size_t i = 0; i < n; i += 6) {
          F x1 = st.x + stack.at(i), y1 = st.y + stack.at(i + 1);
          F x2 = x1 + stack.at(i + 2), y2 = y1 + stack.at(i + 3);
          curve_to(x1, y1, x2, y2, x2 + stack.at(i + 4), y2 + stack.at(i + 5));
        }
        stack.clear();
        break;
      }

      case cs_op::kRCurveLine: {
        if (!st.has_move_to) return fail(CharstringError::NoCurrentPoint);
        if (n < 8 || (n - 2) % 6 != 0) return fail(CharstringError::BadArgumentCount);
        std::size_t i = 0;
        // Stops with two operands left for the line: with n = 8 one curve takes 0 to 5 and the
        // line takes 6 and 7.
        for (; i + 2 < n; i += 6) {
          F x1 = st.x + stack.at(i), y1 = st.y + stack.at(i + 1);
          F x2 = x1 + stack.at(i + 2), y2 = y1 + stack.at(i + 3);
          curve_to(x1, y1, x2, y2, x2 + stack.at(i + 4), y2 + stack.at(i + 5));
        }
        line_to(st.x + stack.at(i), st.y + stack.at(i + 1));
        stack.clear();
        break;
      }

      case cs_op::kRLineCurve: {
        if (!st.has_move_to) return fail(CharstringError::NoCurrentPoint);
        if (n < 8 || n % 2 != 0) return fail(CharstringError::BadArgumentCount);
        std::size_t i = 0;
        // Stops with six operands left for the curve: with n = 8 one line takes 0 and 1 and the
        // curve takes 2 to 7.
        for (; i + 6 < n; i += 2) line_to(st.x + stack.at(i), st.y + stack.at(i + 1));
        F x1 = st.x + stack.at(i), y1 = st.y + stack.at(i + 1);
        F x2 = x1 + stack.at(i + 2), y2 = y1 + stack.at(i + 3);
        curve_to(x1, y1, x2, y2, x2 + stack.at(i + 4), y2 + stack.at(i + 5));
        stack.clear();
        break;
      }

      case cs_op::kVVCurveTo:
      case cs_op::kHHCurveTo: {
        if (!st.has_move_to) return fail(CharstringError::NoCurrentPoint);
        if (n % 4 != 0 && n % 4 != 1) return fail(CharstringError::BadArgumentCount);
        const bool vertical = b == cs_op::kVVCurveTo;
        std::size_t i = 0;
        // The odd operand shifts the first curve's start direction off its axis. Adding it to st
        // changes the control points worked out from there, while the curve itself still starts
        // where the last segment ended.
        if (n % 2 == 1) {
          (vertical ? st.x : st.y) += stack.at(0);
          i = 1;
        }
        // Four operands a curve: vvcurveto leaves and arrives vertically, hhcurveto horizontally,
        // so two of the six deltas are zero and not stored.
        for (; i < n; i += 4) {
          if (vertical) {
            F x1 = st.x, y1 = st.y + stack.at(i);
            F x2 = x1 + stack.at(i + 1), y2 = y1 + stack.at(i + 2);
            curve_to(x1, y1, x2, y2, x2, y2 + stack.at(i + 3));
          } else {
            F x1 = st.x + stack.at(i), y1 = st.y;
            F x2 = x1 + stack.at(i + 1), y2 = y1 + stack.at(i + 2);
            curve_to(x1, y1, x2, y2, x2 + stack.at(i + 3), y2);
          }
        }
        stack.clear();
        break;
      }

      case cs_op::kHVCurveTo:
      case cs_op::kVHCurveTo: {
        if (!st.has_move_to) return fail(CharstringError::NoCurrentPoint);
        if (n < 4) return fail(CharstringError::BadArgumentCount);
        bool horizontal = b == cs_op::kHVCurveTo;
        std::size_t i = 0;
        while (i < n) {
          const std::size_t rem = n - i;
          // The count is checked as the curves are drawn: 6 operands give one curve and then fail
          // on the 2 left over.
          if (rem < 4) return E(CharstringError::BadArgumentCount);
          // Only the last curve can have a fifth operand, which frees its end from the axis. With
          // n = 9 the first curve takes 4 operands and the second takes 5.
          const F last = rem == 5 ? stack.at(i + 4) : F(0);
          if (horizontal) {
            F x1 = st.x + stack.at(i), y1 = st.y;
            F x2 = x1 + stack.at(i + 1), y2 = y1 + stack.at(i + 2);
            curve_to(x1, y1, x2, y2, x2 + last, y2 + stack.at(i + 3));
          } else {
            F x1 = st.x, y1 = st.y + stack.at(i);
            F x2 = x1 + stack.at(i + 1), y2 = y1 + stack.at(i + 2);
            curve_to(x1, y1, x2, y2, x2 + stack.at(i + 3), y2 + last);
          }
          i += rem == 5 ? 5 : 4;
          // A curve that starts horizontally ends vertically, so the next one starts vertically.
          horizontal = !horizontal;
        }
        stack.clear();
        break;
      }

      case cs_op::kCallSubr:
      case cs_op::kCallGsubr: {
        if (n == 0) return E(CharstringError::BadArgumentCount);
        if (depth >= kMaxCallDepth) return E(CharstringError::CallDepthExceeded);
        const index::Index* subrs = &ctx.table.global_subrs();
        if (b == cs_op::kCallSubr) {
          // The result is kept even when it is empty, so later calls skip the lookup.
          if (!ctx.local_subrs_resolved) {
            ctx.local_subrs = ctx.table.cid_local_subrs(ctx.glyph_id);
            ctx.local_subrs_resolved = true;
          }
          if (!ctx.local_subrs) return E(CharstringError::NoLocalSubrs);
          subrs = &*ctx.local_subrs;
        }
        // Only the number is popped; operands below it stay for the subroutine.
        const double number = static_cast<double>(stack.pop());
        // Written as a negated test so that NaN, which div can produce, is refused too. The range
        // must be checked before the cast, which is undefined for values that do not fit.
        if (!(number >= -2147483648.0 && number < Policy::kSubrNumberLimit)) {
          return E(CharstringError::BadSubroutineNumber);
        }
        const std::uint32_t count = subrs->count();
        // Stored numbers are centred on zero to keep them short. With 1000 subroutines the bias is
        // 107, so operand -107 names subroutine 0 and operand 0 names subroutine 107.
        const std::int64_t bias = count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
        const std::int64_t idx =
            static_cast<std::int64_t>(static_cast<std::int32_t>(number)) + bias;
        if (idx < 0 || idx > INT32_MAX) return E(CharstringError::BadSubroutineNumber);
        auto sub = subrs->get(static_cast<std::uint32_t>(idx));
        if (!sub) return E(CharstringError::BadSubroutineNumber);
        // The added 1 charges for empty subroutines as well, so calls to them also use up the
        // budget.
        ctx.call_work += sub->size() + 1;
        if (ctx.call_work > kMaxCallWork) return E(CharstringError::CallDepthExceeded);
        if (auto r = _parse_char_string(ctx, *sub, depth + 1, st); !r) return r;
        // An endchar inside the subroutine ended the glyph, so nothing may follow the call here
        // either. Each caller repeats this check on the way out.
        if (ctx.ended && !ctx.seac_seen) {
          if (!s.at_end()) return E(CharstringError::BytesAfterEndchar);
          return {};
        }
        break;
      }

      case cs_op::kReturn:
        return {};

      case cs_op::kEndChar: {
        // Four operands make an accented glyph: dx, dy, base code and accent code, popped in
        // reverse order. A fifth below them is the width, accepted only while none is known.
        if (n == 4 || (n == 5 && !ctx.width)) {
          const auto& charset = ctx.table.charset();
          auto accent = seac_code_to_glyph_id(charset, static_cast<double>(stack.pop()));
          if (!accent) return E(CharstringError::BadAccentedGlyph);
          auto base = seac_code_to_glyph_id(charset, static_cast<double>(stack.pop()));
          if (!base) return E(CharstringError::BadAccentedGlyph);
          const F dy = stack.pop();
          const F dx = stack.pop();
          // After the four pops, anything left is the width.
          if (!ctx.width && !stack.empty()) ctx.width = stack.pop();
          stack.clear();
          ctx.seac_seen = true;
          if (depth >= kMaxCallDepth) return E(CharstringError::CallDepthExceeded);
          auto base_cs = ctx.table.char_strings().get(*base);
          if (!base_cs) return E(CharstringError::BadAccentedGlyph);
          ctx.call_work += base_cs->size() + 1;
          if (ctx.call_work > kMaxCallWork) return E(CharstringError::CallDepthExceeded);
          // Each component declares its own stems; its hint masks count only those.
          ctx.stems_len = 0;
          // The base is drawn first, from the current point as it stands, and shares the stack,
          // the width and the call budget.
          auto r = _parse_char_string(ctx, *base_cs, depth + 1, st);
          const bool base_only = Policy::kWidthOnlySeacBaseOnly && st.width_only;
          // When only the width is wanted and the policy takes it from the base alone, a failure
          // in the base is passed over and the accent is not run.
          if (!r && !base_only) return r;
          if (!base_only) {
            // Set, not added: the base has left the point somewhere else, and the accent's origin
            // is placed at (dx, dy).
            st.x = dx;
            st.y = dy;
            auto accent_cs = ctx.table.char_strings().get(*accent);
            if (!accent_cs) return E(CharstringError::BadAccentedGlyph);
            ctx.call_work += accent_cs->size() + 1;
            if (ctx.call_work > kMaxCallWork) return E(CharstringError::CallDepthExceeded);
            ctx.stems_len = 0;
            // Operands left over by the base would upset the accent's operand counts, by which a
            // width is recognised.
            stack.clear();
            if (auto ra = _parse_char_string(ctx, *accent_cs, depth + 1, st); !ra) return ra;
          }
          stack.clear();
        } else if (n == 1 && !ctx.width) {
          ctx.width = stack.pop();
        }
        // After accent components the flag is normally set already by their own endchar, so the
        // contour is not closed again.
        if (!st.first_move_pending) {
          st.first_move_pending = true;
          sink.close();
        }
        if (!s.at_end()) return E(CharstringError::BytesAfterEndchar);
        ctx.ended = true;
        return {};
      }

      case cs_op::kEscape: {
        auto b1 = s.read_u8();
        if (!b1) return E(CharstringError::TruncatedCharstring);
        switch (*b1) {
          // Accepted without any effect where the policy allows it; the stack stays as it is.
          case cs_op::kDotSection:
            if constexpr (!Policy::kDotsectionAndDiv) return E(CharstringError::UnsupportedEscape);
            break;
          case cs_op::kDiv: {
            if constexpr (!Policy::kDotsectionAndDiv) {
              return E(CharstringError::UnsupportedEscape);
            } else {
              // The divisor is on top: 3 2 div leaves 1.5. The two pops make room, so the push
              // cannot fail; on an empty stack both values read as 0.
              const F divisor = stack.pop();
              const F dividend = stack.pop();
              (void)push(dividend / divisor);
            }
            break;
          }
          case cs_op::kHFlex: {
            if (!st.has_move_to) return fail(CharstringError::NoCurrentPoint);
            if (n != 7) return fail(CharstringError::BadArgumentCount);
            // The flex leaves from and returns to this height; its middle part is level at y2.
            const F y0 = st.y;
            F x1 = st.x + stack.at(0), y1 = y0;
            F x2 = x1 + stack.at(1), y2 = y0 + stack.at(2);
            F x3 = x2 + stack.at(3), y3 = y2;
            curve_to(x1, y1, x2, y2, x3, y3);
            F x4 = x3 + stack.at(4), y4 = y2;
            F x5 = x4 + stack.at(5), y5 = y0;
            curve_to(x4, y4, x5, y5, x5 + stack.at(6), y0);
            stack.clear();
            break;
          }
          case cs_op::kFlex: {
            if (!st.has_move_to) return fail(CharstringError::NoCurrentPoint);
            // The thirteenth operand, the flex depth, is not read: both curves are drawn whatever
            // its value.
            if (n != 13) return fail(CharstringError::BadArgumentCount);
            F x1 = st.x + stack.at(0), y1 = st.y + stack.at(1);
            F x2 = x1 + stack.at(2), y2 = y1 + stack.at(3);
            F x3 = x2 + stack.at(4), y3 = y2 + stack.at(5);
            curve_to(x1, y1, x2, y2, x3, y3);
            F x4 = x3 + stack.at(6), y4 = y3 + stack.at(7);
            F x5 = x4 + stack.at(8), y5 = y4 + stack.at(9);
            curve_to(x4, y4, x5, y5, x5 + stack.at(10), y5 + stack.at(11));
            stack.clear();
            break;
          }
          case cs_op::kHFlex1: {
            if (!st.has_move_to) return fail(CharstringError::NoCurrentPoint);
            if (n != 9) return fail(CharstringError::BadArgumentCount);
            // As in hflex the end returns to y0, but here the outer control points have y deltas
            // of their own.
            const F y0 = st.y;
            F x1 = st.x + stack.at(0), y1 = y0 + stack.at(1);
            F x2 = x1 + stack.at(2), y2 = y1 + stack.at(3);
            F x3 = x2 + stack.at(4), y3 = y2;
            curve_to(x1, y1, x2, y2, x3, y3);
            F x4 = x3 + stack.at(5), y4 = y2;
            F x5 = x4 + stack.at(6), y5 = y4 + stack.at(7);
            curve_to(x4, y4, x5, y5, x5 + stack.at(8), y0);
            stack.clear();
            break;
          }
          case cs_op::kFlex1: {
            if (!st.has_move_to) return fail(CharstringError::NoCurrentPoint);
            if (n != 11) return fail(CharstringError::BadArgumentCount);
            const F x0 = st.x, y0 = st.y;
            F x1 = x0 + stack.at(0), y1 = y0 + stack.at(1);
            F x2 = x1 + stack.at(2), y2 = y1 + stack.at(3);
            F x3 = x2 + stack.at(4), y3 = y2 + stack.at(5);
            curve_to(x1, y1, x2, y2, x3, y3);
            F x4 = x3 + stack.at(6), y4 = y3 + stack.at(7);
            F x5 = x4 + stack.at(8), y5 = y4 + stack.at(9);
            const F dx = x5 - x0, dy = y5 - y0;
            // The last operand runs along the axis with the larger total movement, and the other
            // coordinate returns to its start. With dx = 50 and dy = 10 the end is (x5 + at(10),
            // y0); a tie takes the vertical case.
            if (std::abs(dx) > std::abs(dy)) {
              curve_to(x4, y4, x5, y5, x5 + stack.at(10), y0);
            } else {
              curve_to(x4, y4, x5, y5, x0, y5 + stack.at(10));
            }
            stack.clear();
            break;
          }
          default:
            return E(CharstringError::UnsupportedEscape);
        }
        break;
      }

      default:  // reserved: 0, 2, 9, 13, 15, 16, 17
        // Skipping leaves the operands on the stack, so they count towards the next operator.
        if constexpr (Policy::kSkipReservedOperators) {
          TW_WARN("pdf_font::font::cff", "encountered reserved operator {}", b);
        } else {
          return E(CharstringError::ReservedOperator);
        }
        break;
    }
    // A width-only run ends at the operator that revealed the width. A glyph that gives none is
    // interpreted to its end, and an error on the way fails the run.
    if (st.width_only && ctx.width) return {};
  }
  return {};
}

// Draws the glyph into sink and returns its bounds in whole units. The checks for a missing
// endchar, an empty outline and the bounds come after the run, so a failure does not mean that
// nothing was drawn.
template <class Policy>
std::expected<GlyphBounds, CharstringError> BasicTable<Policy>::outline(
    std::uint16_t gid, OutlineBuilder& sink) const requires Policy::kOutlineOperations {
  auto bytes = char_strings_.get(gid);
  if (!bytes) return std::unexpected(CharstringError::GlyphNotFound);
  auto ctx = make_glyph_context(*this, gid);
  CharstringState<Policy> st(sink, false);
  if (auto r = _parse_char_string(ctx, *bytes, 0, st); !r) return std::unexpected(r.error());
  if (!ctx.ended) return std::unexpected(CharstringError::NoEndchar);
  const BoundsTracker& bt = st.bounds;
  constexpr float kMax = std::numeric_limits<float>::max();
  // The tracker's values are still at these extremes when nothing was drawn, as for a space, which
  // is reported as EmptyOutline and not as a zero box.
  if (bt.x_min == kMax && bt.y_min == kMax && bt.x_max == -kMax && bt.y_max == -kMax) {
    return std::unexpected(CharstringError::EmptyOutline);
  }
  GlyphBounds out;
  const float in[4] = {bt.x_min, bt.y_min, bt.x_max, bt.y_max};
  std::int16_t* dst[4] = {&out.x_min, &out.y_min, &out.x_max, &out.y_max};
  for (int i = 0; i < 4; ++i) {
    const double v = in[i];
    // Also refuses NaN, and keeps the cast below within the range of int32.
    if (!(v >= -2147483648.0 && v < 2147483648.0)) {
      return std::unexpected(CharstringError::BoundsOutOfRange);
    }
    // Truncates toward zero: 12.9 becomes 12 and -3.7 becomes -3, so the box can be slightly
    // smaller than the outline.
    const auto t = static_cast<std::int32_t>(v);
    if (t < INT16_MIN || t > INT16_MAX) return std::unexpected(CharstringError::BoundsOutOfRange);
    *dst[i] = static_cast<std::int16_t>(t);
  }
  return out;
}

// Interprets the charstring just far enough to find its width operand, which is a difference from
// the nominal width: 20 with a nominal width of 500 gives 520. Without an operand the default
// width stands alone, and the nominal width is not added.
template <class Policy>
std::optional<std::uint16_t> BasicTable<Policy>::glyph_width(std::uint16_t gid) const {
  if (is_cid_keyed() && !Policy::kCidWidths) return std::nullopt;
  auto bytes = char_strings_.get(gid);
  if (!bytes) return std::nullopt;
  auto ctx = make_glyph_context(*this, gid);
  DummyOutline dummy;
  CharstringState<Policy> st(dummy, true);
  if (!_parse_char_string(ctx, *bytes, 0, st)) return std::nullopt;
  Float nominal = 0;
  Float default_width = 0;
  if (const auto* nk = name_keyed()) {
    nominal = nk->nominal_width;
    default_width = nk->default_width;
  } else {
    // CID-keyed programs keep these widths per Font DICT, so the glyph selects the Private DICT,
    // which is parsed again on each call. Absent entries count as 0.
    auto priv = font_dict_private(gid);
    if (!priv) return std::nullopt;
    auto pd = parse_private_dict<Float>(priv->dict);
    nominal = pd.nominal_width.value_or(Float(0));
    default_width = pd.default_width.value_or(Float(0));
  }
  const Float w = ctx.width ? *ctx.width + nominal : default_width;
  const std::int32_t i = dict::to_i32(static_cast<double>(w));
  // A negative width or one beyond 16 bits gives no answer rather than a clamped one.
  if (i < 0 || i > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(i);
}

}  // namespace pdf_font::font::cff
