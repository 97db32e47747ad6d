// Values of the editable document: objects, dictionaries in a defined entry
// order (the writer emits that order) and streams with their encoded bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "mardo/error.hpp"

namespace tarnwick_mardo {

using Bytes = std::vector<std::uint8_t>;

enum class StringForm : std::uint8_t { Literal, Hexadecimal };

struct Null {
  friend bool operator==(Null, Null) { return true; }
};
struct Name {
  std::string bytes;
  friend bool operator==(const Name&, const Name&) = default;
};
struct String {
  std::string bytes;
  StringForm form = StringForm::Literal;
  friend bool operator==(const String&, const String&) = default;
};

class Object;
using Array = std::vector<Object>;

// Insertion-ordered map with swap removal. Small dictionaries are searched
// linearly; larger ones keep a hash index from key to position.
class Dictionary {
 public:
  using Entry = std::pair<std::string, Object>;

  Dictionary() = default;
  Dictionary(const Dictionary& other);
  Dictionary(Dictionary&&) noexcept = default;
  Dictionary& operator=(const Dictionary& other);
  Dictionary& operator=(Dictionary&&) noexcept = default;
  ~Dictionary();

  Result<const Object*> get(std::string_view key) const;
  Result<Object*> get_mut(std::string_view key);
  const Object* find(std::string_view key) const;
  Object* find(std::string_view key);
  bool has(std::string_view key) const { return find(key) != nullptr; }
  void set(std::string_view key, Object value);
  std::optional<Object> remove(std::string_view key);
  Result<std::string_view> get_type() const;
  bool has_type(std::string_view type) const;

  // Defined after Object: the entries' element type must be complete for these.
  std::size_t size() const;
  bool empty() const;
  void reserve(std::size_t n);
  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;
  std::vector<Entry>::iterator begin();
  std::vector<Entry>::iterator end();
  const std::vector<Entry>& entries() const { return entries_; }

  friend bool operator==(const Dictionary& a, const Dictionary& b);

 private:
  std::ptrdiff_t position(std::string_view key) const;
  void rebuild_index();

  std::vector<Entry> entries_;
  std::unique_ptr<std::unordered_map<std::string, std::uint32_t>> index_;
};

struct Stream {
  Dictionary dict;
  Bytes content;
  bool allows_compression = true;

  // A stream whose /Length is set to the content's length.
  static Stream make(Dictionary dict, Bytes content);
  void set_content(Bytes content);
  // Filter names in /Filter order (views into dict).
  Result<std::vector<std::string_view>> filters() const;
  Result<Bytes> decompressed_content() const;
  // The data decoded through its filters, or as stored when that fails.
  Bytes decoded_or_stored() const;
  Result<void> decompress();

  friend bool operator==(const Stream&, const Stream&) = default;
};

class Object {
 public:
  using Variant = std::variant<Null, bool, std::int64_t, float, Name, String, Array, Dictionary,
                               Stream, ObjectId>;
  enum class Kind : std::uint8_t {
    Null,
    Boolean,
    Integer,
    Real,
    Name,
    String,
    Array,
    Dictionary,
    Stream,
    Reference
  };

  Object() = default;
  Object(Null) {}
  Object(bool b) : v(b) {}
  Object(std::int64_t i) : v(i) {}
  Object(int i) : v(static_cast<std::int64_t>(i)) {}
  Object(float f) : v(f) {}
  Object(Name n) : v(std::move(n)) {}
  Object(String s) : v(std::move(s)) {}
  Object(Array a) : v(std::move(a)) {}
  Object(Dictionary d) : v(std::move(d)) {}
  Object(Stream s) : v(std::move(s)) {}
  Object(ObjectId r) : v(r) {}
  // A text becomes a Name.
  Object(std::string_view name) : v(Name{std::string(name)}) {}
  Object(const char* name) : v(Name{std::string(name)}) {}

  static Object string(std::string bytes, StringForm form = StringForm::Literal) {
    return Object(String{std::move(bytes), form});
  }

  Kind kind() const { return static_cast<Kind>(v.index()); }
  std::string_view kind_name() const;

  bool is_null() const { return kind() == Kind::Null; }
  const bool* boolean() const { return std::get_if<bool>(&v); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&v); }
  const float* real() const { return std::get_if<float>(&v); }
  const Name* name() const { return std::get_if<Name>(&v); }
  const String* str() const { return std::get_if<String>(&v); }
  const Array* array() const { return std::get_if<Array>(&v); }
  Array* array() { return std::get_if<Array>(&v); }
  const Dictionary* dict() const { return std::get_if<Dictionary>(&v); }
  Dictionary* dict() { return std::get_if<Dictionary>(&v); }
  const Stream* stream() const { return std::get_if<Stream>(&v); }
  Stream* stream() { return std::get_if<Stream>(&v); }
  const ObjectId* reference() const { return std::get_if<ObjectId>(&v); }
  // An Integer or a Real as a double; none for any other variant.
  std::optional<double> number() const {
    if (const auto* i = integer()) return static_cast<double>(*i);
    if (const auto* r = real()) return static_cast<double>(*r);
    return std::nullopt;
  }

  // Typed views: ObjectType {expected, found} for another variant.
  Result<std::string_view> as_str() const;
  Result<std::string_view> as_name() const;
  Result<std::int64_t> as_i64() const;
  Result<const Array*> as_array() const;
  Result<const Dictionary*> as_dict() const;
  Result<const Stream*> as_stream() const;
  Result<ObjectId> as_reference() const;
  // /Type of a dictionary or a stream's dictionary.
  Result<std::string_view> type_name() const;

  friend bool operator==(const Object&, const Object&) = default;

  Variant v;
};

std::string_view kind_name(Object::Kind kind);

inline std::size_t Dictionary::size() const { return entries_.size(); }
inline bool Dictionary::empty() const { return entries_.empty(); }
inline void Dictionary::reserve(std::size_t n) { entries_.reserve(n); }
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::begin() const {
  return entries_.begin();
}
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::end() const {
  return entries_.end();
}
inline std::vector<Dictionary::Entry>::iterator Dictionary::begin() { return entries_.begin(); }
inline std::vector<Dictionary::Entry>::iterator Dictionary::end() { return entries_.end(); }

// Replaces each reference within `object` (at any depth) by what
// `replace(id)` gives for it.
template <class Replace>
void rewrite_references(Object& object, Replace replace) {
  std::vector<Object*> todo{&object};
  while (!todo.empty()) {
    Object* o = todo.back();
    todo.pop_back();
    if (const ObjectId* r = o->reference()) {
      *o = replace(*r);
    } else if (Dictionary* d = o->stream() ? &o->stream()->dict : o->dict()) {
      for (auto& [key, value] : *d) todo.push_back(&value);
    } else if (Array* a = o->array()) {
      for (Object& e : *a) todo.push_back(&e);
    }
  }
}

}  // namespace tarnwick_mardo
