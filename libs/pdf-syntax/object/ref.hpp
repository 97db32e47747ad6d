// Indirect references (N G R) and values that may be one.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "pdf-syntax/reader.hpp"

namespace pdf_syntax {

class Object;

struct ObjRef {
  int32_t obj_number = 0;
  int32_t gen_number = 0;
  friend bool operator==(const ObjRef&, const ObjRef&) = default;
  ObjectIdentifier id() const { return {obj_number, gen_number}; }

  static std::optional<ObjRef> read(Reader& r, const ReaderContext& ctx);
  // Integer, white space, integer, white space, R; Unheld where the numbers
  // are past what an identifier holds (reference_numbers).
  static Lexed<ObjRef> lex(Reader& r);
  // Lexical test: digits, white space, digits, white space, R.
  static bool skip(Reader& r, bool in_content_stream);
};

std::string debug_string(const ObjectIdentifier& id);
std::string debug_string(const ObjRef& r);

// A value read in place or a reference; the reference is tried first.
template <class T>
class MaybeRef {
 public:
  explicit MaybeRef(ObjRef r) : v_(r) {}
  explicit MaybeRef(T v) : v_(std::move(v)) {}

  bool is_ref() const { return v_.index() == 0; }
  const ObjRef* as_ref() const { return std::get_if<ObjRef>(&v_); }
  const T* as_direct() const { return std::get_if<T>(&v_); }
  T* as_direct() { return std::get_if<T>(&v_); }

  static std::optional<MaybeRef> read(Reader& r, const ReaderContext& ctx) {
    size_t start = r.offset;
    // Built in place: a temporary moved into the optional reads as possibly
    // uninitialised to g++ -O2 with sanitizers.
    auto ref = ObjRef::lex(r);
    if (ref) return std::optional<MaybeRef>(std::in_place, *ref);
    // A reference to no object that can be: null, never another object.
    if (ref.error() == Unread::Unheld) {
      if constexpr (std::is_same_v<T, Object>)
        return std::optional<MaybeRef>(std::in_place, T::past_range());
      r.offset = start;
      return std::nullopt;
    }
    if (auto v = read_value<T>(r, ctx))
      return std::optional<MaybeRef>(std::in_place, std::move(*v));
    r.offset = start;
    return std::nullopt;
  }

 private:
  std::variant<ObjRef, T> v_;
};

}  // namespace pdf_syntax
