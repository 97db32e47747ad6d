/*
 * Finds where a bracketed array ends without building its elements, then keeps only the bytes
 * between the brackets and the context. Iterators parse those bytes again on each walk, and both
 * the debug text and Rect are made from such a walk.
 */
#include "pdf-syntax/object/array.hpp"

#include <cmath>

#include "pdf-syntax/object/object.hpp"

namespace pdf_syntax {

bool skip_bare_word(Reader& r) {
  const size_t at = r.offset;
  if (r.at_end() || !is_regular(r.cur())) return false;
  // Whatever skips as an object is no bare word, so the cursor goes back and the caller is told
  // nothing was passed over.
  if (skip_any_object(r, false)) {
    r.offset = at;
    return false;
  }
  r.offset = at;
  while (!r.at_end() && is_regular(r.cur())) r.advance(1);
  TW_WARN("pdf_syntax::object::array", "a bare word passed over");
  return true;
}

bool Array::skip(Reader& r, bool in_content_stream) {
  if (r.at_end() || r.cur() != '[') return false;
  r.advance(1);
  for (;;) {
    r.skip_white_spaces_and_comments();
    if (r.at_end()) return false;
    if (r.cur() == ']') {
      r.advance(1);
      return true;
    }
    size_t e = r.offset;
    if (!in_content_stream) {
      // Tried before plain objects, since the 5 in 5 0 R would otherwise be taken as a number on
      // its own.
      if (ObjRef::skip(r, false)) continue;
      r.offset = e;
    }
    if (!skip_any_object(r, in_content_stream)) {
      r.offset = e;
      if (!in_content_stream && skip_bare_word(r)) continue;
      return false;
    }
  }
}

std::optional<Array> Array::read(Reader& r, const ReaderContext& ctx) {
  size_t start = r.offset;
  if (!skip(r, ctx.in_content_stream())) {
    r.offset = start;
    return std::nullopt;
  }
  return Array(ctx, r.range(start + 1, r.offset - 1));
}

std::optional<MaybeRef<Object>> ArrayIter::next() { return array_step<Object>(r_, ctx_); }

std::string debug_string(const Array& a) {
  std::string out = "[";
  ArrayIter it = a.raw_iter();
  bool first = true;
  while (auto v = it.next()) {
    if (!first) out += ", ";
    out += debug_string(*v);
    first = false;
  }
  out += "]";
  return out;
}

// Fewer than four numbers give no value, and elements after the fourth are not looked at. For
// example, [10 20 5 8] becomes x0 5, y0 8, x1 10, y1 20.
std::optional<Rect> Rect::from_arr(const Array& a) {
  auto it = a.iter<float>();
  float v[4];
  for (float& x : v) {
    auto f = it.next();
    if (!f) return std::nullopt;
    x = *f;
  }
  double a0 = v[0], b0 = v[1], c0 = v[2], d0 = v[3];
  return Rect{std::fmin(a0, c0), std::fmin(b0, d0), std::fmax(a0, c0), std::fmax(b0, d0)};
}

std::optional<Rect> Rect::read(Reader& r, const ReaderContext& ctx) {
  auto a = r.read<Array>(ctx);
  if (!a) return std::nullopt;
  return from_arr(*a);
}

}  // namespace pdf_syntax
