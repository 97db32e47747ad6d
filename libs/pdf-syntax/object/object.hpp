// The untyped object of the read-only model and the object dispatcher.
// Brings in the object types only: the table (xref/xref.hpp), the filters
// (filter/dispatch.hpp) and decryption have headers of their own.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/number.hpp"
#include "pdf-syntax/object/ref.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/object/string.hpp"
#include "pdf-syntax/reader.hpp"

namespace pdf_syntax {

struct Null {
  // Read from an integer that no signed 64-bit integer holds, or from a
  // reference whose numbers no identifier holds: null to every reader,
  // while a check of integer limits still finds it out of range.
  bool integer_past_i64 = false;
  friend bool operator==(Null, Null) { return true; }
};

inline constexpr uint16_t kMaxNesting = 256;

class Object {
 public:
  enum class Kind : uint8_t { Null, Boolean, Number, String, Name, Dict, Array, Stream };

  Object() : v_(Null{}) {}
  Object(Null n) : v_(n) {}
  Object(bool b) : v_(b) {}
  Object(Number n) : v_(n) {}
  Object(String s) : v_(std::move(s)) {}
  Object(Name n) : v_(std::move(n)) {}
  Object(Dict d) : v_(std::move(d)) {}
  Object(Array a) : v_(std::move(a)) {}
  Object(Stream s) : v_(std::move(s)) {}

  // The null of a value whose integers are past every range it may have.
  static Object past_range() { return Object(Null{true}); }

  static std::optional<Object> read(Reader& r, const ReaderContext& ctx);
  static bool skip(Reader& r, bool in_content_stream);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_integer_past_i64() const {
    const Null* n = std::get_if<Null>(&v_);
    return n && n->integer_past_i64;
  }
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const Number* as_number() const { return std::get_if<Number>(&v_); }
  const String* as_string() const { return std::get_if<String>(&v_); }
  const Name* as_name() const { return std::get_if<Name>(&v_); }
  const Dict* as_dict() const { return std::get_if<Dict>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  const Stream* as_stream() const { return std::get_if<Stream>(&v_); }

 private:
  std::variant<Null, bool, Number, String, Name, Dict, Array, Stream> v_;
};

// For a stream its dictionary and the stream; for a dictionary the dictionary alone.
std::optional<std::pair<Dict, std::optional<Stream>>> dict_or_stream(const Object& o);

std::string debug_string(const Object& o);
std::string debug_string(const Number& n);
std::string debug_string(const Name& n);
std::string debug_string(const String& s);
std::string debug_string(const MaybeRef<Object>& m);

}  // namespace pdf_syntax
