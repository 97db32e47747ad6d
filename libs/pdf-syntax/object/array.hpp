// Lazily parsed arrays, their iterators and the typed aggregate readers
// (fixed-size arrays, small vectors, tuples).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "pdf-syntax/object/indirect.hpp"
#include "pdf-syntax/object/ref.hpp"
#include "pdf-syntax/reader.hpp"
#include "pdf-syntax/small.hpp"
#include "support/log.hpp"

namespace pdf_syntax {

class Object;

// Moves over a bare word where an array element or a dictionary value
// belongs, outside content streams (a run of regular bytes that is no
// object: a stray byte, a number run into letters), which no reader takes a
// value from. Keywords are objects here, so this takes none of them.
bool skip_bare_word(Reader& r);

// One step over an array's elements: white space and comments skipped, the
// element read as MaybeRef<T>; on failure the cursor stays at the element. A
// bare word is an element that reads as null, so the elements after it keep
// their places (a widths array stays aligned with its codes).
template <class T>
std::optional<MaybeRef<T>> array_step(Reader& r, const ReaderContext& ctx) {
  r.skip_white_spaces_and_comments();
  if (r.at_end()) return std::nullopt;
  auto v = MaybeRef<T>::read(r, ctx);
  if (v || ctx.in_content_stream()) return v;
  if constexpr (std::is_same_v<T, Object>) {
    if (skip_bare_word(r)) return MaybeRef<T>(T());
  }
  return v;
}

template <class T>
std::optional<T> array_step_resolved(Reader& r, const ReaderContext& ctx) {
  auto v = array_step<T>(r, ctx);
  if (!v) return std::nullopt;
  if (T* d = v->as_direct()) return std::move(*d);
  return resolve_ref<T>(*v->as_ref(), ctx);
}

// Elements as written; references are not resolved.
class ArrayIter {
 public:
  ArrayIter(ReaderContext ctx, Bytes data) : ctx_(std::move(ctx)), r_(data) {}
  std::optional<MaybeRef<Object>> next();

 private:
  ReaderContext ctx_;
  Reader r_;
};

// Each call chooses the element type.
class FlexArrayIter {
 public:
  FlexArrayIter(ReaderContext ctx, Bytes data) : ctx_(std::move(ctx)), r_(data) {}
  template <class T>
  std::optional<T> next() {
    return array_step_resolved<T>(r_, ctx_);
  }

 private:
  ReaderContext ctx_;
  Reader r_;
};

template <class T>
class ResolvedArrayIter {
 public:
  ResolvedArrayIter(ReaderContext ctx, Bytes data) : ctx_(std::move(ctx)), r_(data) {}
  std::optional<T> next() { return array_step_resolved<T>(r_, ctx_); }

 private:
  ReaderContext ctx_;
  Reader r_;
};

class Array {
 public:
  static std::optional<Array> read(Reader& r, const ReaderContext& ctx);
  static bool skip(Reader& r, bool in_content_stream);

  ArrayIter raw_iter() const { return ArrayIter(ctx_, data_); }
  FlexArrayIter flex_iter() const { return FlexArrayIter(ctx_, data_); }
  template <class T>
  ResolvedArrayIter<T> iter() const {
    return ResolvedArrayIter<T>(ctx_, data_);
  }
  // Collects elements as T up to the first that is not one.
  template <class T>
  std::vector<T> collect() const {
    std::vector<T> out;
    auto it = iter<T>();
    while (auto v = it.next()) out.push_back(std::move(*v));
    return out;
  }

  Bytes data() const { return data_; }
  const ReaderContext& ctx() const { return ctx_; }

 private:
  Array(ReaderContext ctx, Bytes data) : ctx_(std::move(ctx)), data_(data) {}
  friend class Object;
  ReaderContext ctx_;
  Bytes data_;  // between the brackets
};

std::string debug_string(const Array& a);

// Four numbers through 32-bit floats, corners normalised.
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  static std::optional<Rect> read(Reader& r, const ReaderContext& ctx);
  static std::optional<Rect> from_arr(const Array& a);
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Exactly C elements of T.
template <class T, size_t C>
struct ReadImpl<std::array<T, C>> {
  static std::optional<std::array<T, C>> read(Reader& r, const ReaderContext& ctx) {
    auto a = r.read<Array>(ctx);
    if (!a) return std::nullopt;
    auto it = a->template iter<T>();
    std::array<T, C> out{};
    for (size_t i = 0; i < C; ++i) {
      auto v = it.next();
      if (!v) return std::nullopt;
      out[i] = std::move(*v);
    }
    if (it.next()) {
      TW_WARN("pdf_syntax::object::array", "found excess elements in array");
      return std::nullopt;
    }
    return out;
  }
};

// Up to the first element that is not a T; 4 held inline.
template <class T>
struct ReadImpl<SmallVec<T, 4>> {
  static std::optional<SmallVec<T, 4>> read(Reader& r, const ReaderContext& ctx) {
    auto a = r.read<Array>(ctx);
    if (!a) return std::nullopt;
    SmallVec<T, 4> out;
    auto it = a->template iter<T>();
    while (auto v = it.next()) out.push_back(*v);
    return out;
  }
};

// Consecutive objects (not bracketed), each possibly a reference.
template <class... Ts>
struct ReadImpl<std::tuple<Ts...>> {
  static std::optional<std::tuple<Ts...>> read(Reader& r, const ReaderContext& ctx) {
    std::tuple<std::optional<Ts>...> parts;
    bool ok = read_parts(r, ctx, parts, std::index_sequence_for<Ts...>{});
    if (!ok) return std::nullopt;
    return std::apply([](auto&... p) { return std::tuple<Ts...>(std::move(*p)...); }, parts);
  }

 private:
  template <class U>
  static bool read_one(Reader& r, const ReaderContext& ctx, std::optional<U>& out) {
    r.skip_white_spaces_and_comments();
    size_t start = r.offset;
    if (auto ref = ObjRef::read(r, ctx)) {
      out = resolve_ref<U>(*ref, ctx);
      return out.has_value();
    }
    r.offset = start;
    out = read_value<U>(r, ctx);
    if (!out) r.offset = start;
    return out.has_value();
  }
  template <size_t... I>
  static bool read_parts(Reader& r, const ReaderContext& ctx,
                         std::tuple<std::optional<Ts>...>& parts, std::index_sequence<I...>) {
    return (read_one(r, ctx, std::get<I>(parts)) && ...);
  }
};

}  // namespace pdf_syntax
