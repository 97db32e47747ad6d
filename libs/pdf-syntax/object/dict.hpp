// Lazily parsed dictionaries: keys are decoded when the dictionary is read,
// values are parsed from their offsets on each lookup.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf-syntax/object/indirect.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/ref.hpp"
#include "pdf-syntax/reader.hpp"

namespace pdf_syntax {

class Object;

class Dict {
 public:
  // The empty dictionary (a new body each time).
  Dict();
  static Dict empty() { return Dict(); }

  static std::optional<Dict> read(Reader& r, const ReaderContext& ctx);
  static bool skip(Reader& r, bool in_content_stream);
  // `open` empty: the inline-image form, ended by `close` ("ID").
  static std::optional<Dict> read_inner(Reader& r, const ReaderContext& ctx, std::string_view open,
                                        std::string_view close);

  size_t len() const;
  bool contains_key(std::string_view key) const { return find(key) != kNone; }
  bool contains_key(const Name& key) const { return contains_key(key.bytes_text()); }

  // The value of `key` as T, a reference resolved through the context's table.
  template <class T>
  std::optional<T> get(std::string_view key) const;
  template <class T>
  std::optional<T> get(const Name& key) const {
    return get<T>(key.bytes_text());
  }
  // The value as written: a reference or a T read in place.
  template <class T>
  std::optional<MaybeRef<T>> get_raw(std::string_view key) const;
  std::optional<ObjRef> get_ref(std::string_view key) const;

  // Keys in the map's order.
  std::vector<std::reference_wrapper<const Name>> keys() const;

  // Entries in ascending byte order of their keys; values read as reached.
  class Entries {
   public:
    std::optional<std::pair<Name, MaybeRef<Object>>> next();

   private:
    friend class Dict;
    const Dict* dict_ = nullptr;
    SmallVec<uint32_t, 16> order_;  // entry indices in key order
    size_t pos_ = 0;
  };
  Entries entries() const;

  Bytes data() const;
  const ReaderContext& ctx() const;
  // True when both handles share one body.
  bool same_body(const Dict& o) const { return repr_ == o.repr_; }

  struct Repr;  // defined in dict.cpp

 private:
  static constexpr size_t kNone = ~size_t{0};
  explicit Dict(std::shared_ptr<const Repr> r) : repr_(std::move(r)) {}
  size_t find(std::string_view key) const;
  Reader value_reader(size_t index) const;
  // The context the value at `index` is read with, where it is not ctx():
  // a signature's /Contents, stored in clear in an encrypted file, is not
  // decrypted.
  std::optional<ReaderContext> value_ctx(size_t index) const;

  std::shared_ptr<const Repr> repr_;
  friend std::string debug_string(const Dict& d, bool pretty);
};

std::string debug_string(const Dict& d, bool pretty = false);

template <class T>
std::optional<MaybeRef<T>> Dict::get_raw(std::string_view key) const {
  size_t i = find(key);
  if (i == kNone) return std::nullopt;
  Reader r = value_reader(i);
  if (auto special = value_ctx(i)) return MaybeRef<T>::read(r, *special);
  return MaybeRef<T>::read(r, ctx());
}

template <class T>
std::optional<T> Dict::get(std::string_view key) const {
  size_t i = find(key);
  if (i == kNone) return std::nullopt;
  Reader r = value_reader(i);
  const auto special = value_ctx(i);
  const ReaderContext& c = special ? *special : ctx();
  auto raw = MaybeRef<T>::read(r, c);
  if (!raw) return std::nullopt;
  if (T* v = raw->as_direct()) return std::move(*v);
  return resolve_id<T>(raw->as_ref()->id(), c);
}

}  // namespace pdf_syntax
