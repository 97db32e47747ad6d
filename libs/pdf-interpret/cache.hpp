// The per-operation memo table of the interpreter: 128-bit keys to values of
// any copyable type, shared by reference count among everything that
// interprets one page.
#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "support/siphash.hpp"

namespace pdf_syntax {
class Dict;
class Object;
class Stream;
}  // namespace pdf_syntax

namespace pdf_interpret::cache {

using Key = support::Hash128;

struct KeyHash {
  // Keys are SipHash outputs already; the low word spreads well enough.
  std::size_t operator()(const Key& k) const { return static_cast<std::size_t>(k.lo ^ k.hi); }
};

class Cache {
 public:
  Cache() : record_(std::make_shared<Record>()) {}

  // The value cached under `key` if it is a T; nothing if the key holds a
  // failed build or a value of another type. On a miss, runs `builder` with
  // no lock held (it may use this cache again) and stores what it returns,
  // an empty result included, so a failed build is not retried.
  template <typename T, typename F>
  requires std::copy_constructible<T> && std::same_as<std::invoke_result_t<F&>, std::optional<T>>
      std::optional<T> get_or_insert_with(Key key, F&& builder)
  const {
    Record& r = *record_;
    {
      std::lock_guard lock(r.mutex);
      if (auto it = r.map.find(key); it != r.map.end()) {
        if (const T* v = std::any_cast<T>(&it->second)) return *v;
        return std::nullopt;
      }
      r.map.reserve(r.map.size() + 1);
    }
    std::optional<T> built = builder();
    {
      std::any stored;
      if (built) stored = *built;
      std::lock_guard lock(r.mutex);
      // A concurrent build of the same key may have landed: the later one wins.
      r.map.insert_or_assign(key, std::move(stored));
    }
    return built;
  }

  std::size_t len() const {
    std::lock_guard lock(record_->mutex);
    return record_->map.size();
  }
  bool shares(const Cache& other) const { return record_ == other.record_; }

 private:
  struct Record {
    std::mutex mutex;
    std::unordered_map<Key, std::any, KeyHash> map;
  };
  std::shared_ptr<Record> record_;
};

// Key messages: every key is SipHash-1-3 (128-bit output, all-zero key) over
// a message made of the value's bytes; lengths are one little-endian u64.
// No tag for the kind of value enters the message.
class KeyBuilder {
 public:
  KeyBuilder& bytes_with_length(std::span<const std::uint8_t> bytes) {
    h_.write_u64(bytes.size());
    h_.write(bytes);
    return *this;
  }
  KeyBuilder& boolean(bool b) {
    h_.write_u8(b ? 1 : 0);
    return *this;
  }
  KeyBuilder& number(double v);
  Key finish() const { return h_.finish128(); }

 private:
  support::SipHasher13 h_{0, 0};
};

Key key_of_null();
Key key_of_bool(bool b);
Key key_of_number(double v);
// A string's or name's bytes, a dictionary's source text from "<<" through
// ">>", or an array's source text between its brackets.
Key key_of_bytes(std::span<const std::uint8_t> bytes);
// A stream: its dictionary's source text and then its raw (undecoded) data,
// so two streams with identical dictionaries but different data never share
// an entry.
Key key_of_stream(std::span<const std::uint8_t> dict_text, std::span<const std::uint8_t> raw_data);

// Keys of the read-only model's values. References inside a dictionary or
// array count as their text, not as the objects they name; values written
// with the same bytes share a key (1 and 1.0, a name and a string), except
// that a stream's key also covers its data.
Key cache_key(const pdf_syntax::Dict& dict);
Key cache_key(const pdf_syntax::Stream& stream);
Key cache_key(const pdf_syntax::Object& object);

// A value that turns into a cache key.
template <typename T>
concept CacheKey = requires(const T& v) {
  { cache_key(v) } -> std::same_as<Key>;
};

}  // namespace pdf_interpret::cache
