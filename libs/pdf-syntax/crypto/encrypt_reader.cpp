/*
 * Reads an encryption dictionary into a plain EncryptDict through an abstract source that hides
 * which object model holds it. Small helpers fetch a value, check its kind and return nothing on a
 * mismatch, so a bad entry drops out alone and the rest is still read. The adapter for Dict shares
 * a memo of the dictionaries it has resolved with the child sources it creates for /CF and its
 * filters.
 */
#include "pdf-syntax/crypto/encrypt_reader.hpp"

#include <optional>
#include <unordered_map>
#include <utility>

#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_syntax::crypto {
namespace {

using Kind = EncryptValue::Kind;

std::optional<std::string> name(const EncryptSource& s, std::string_view key) {
  EncryptValue v = s.value(key);
  if (v.kind != Kind::Name) return std::nullopt;
  // v.bytes is a member, not a local variable, so without the explicit move it would be copied.
  return std::move(v.bytes);
}

std::optional<Buffer> string(const EncryptSource& s, std::string_view key) {
  const EncryptValue v = s.value(key);
  if (v.kind != Kind::String) return std::nullopt;
  return Buffer(v.bytes.begin(), v.bytes.end());
}

// Reads a number of either kind as T, so a /V written as 4.0 counts as 4.
template <class T>
std::optional<T> integer(const EncryptSource& s, std::string_view key) {
  const EncryptValue v = s.value(key);
  std::int64_t n;
  if (v.kind == Kind::Integer) {
    n = v.integer;
  } else if (v.kind == Kind::Real) {
    n = Number::real(v.real).as_i64();
  } else {
    return std::nullopt;
  }
  // Checked before the cast, which would wrap: for an 8-bit entry, 256 would become 0 and -1 would
  // become 255. Both are absent instead.
  if (!std::in_range<T>(n)) return std::nullopt;
  return static_cast<T>(n);
}

// The read-only model's values. A reference is looked up once per object:
// a /CF whose entries all name one large dictionary reads it once.
class DictSource final : public EncryptSource {
 public:
  using Named = std::unordered_map<ObjectIdentifier, std::optional<Dict>, ObjectIdentifierHash>;

  DictSource(Dict dict, std::shared_ptr<Named> named)
      : dict_(std::move(dict)), named_(std::move(named)) {}

  EncryptValue value(std::string_view key) const override {
    auto raw = dict_.get_raw<Object>(key);
    if (!raw) return {};
    if (const Object* direct = raw->as_direct()) return lift(*direct);
    // What the reference names, read as written there: a reference again is
    // no value, not the number it starts with.
    auto named = resolve_id<MaybeRef<Object>>(raw->as_ref()->id(), dict_.ctx());
    if (!named || !named->as_direct()) return {};
    return lift(*named->as_direct());
  }

  std::unique_ptr<EncryptSource> dict(std::string_view key) const override {
    std::optional<Dict> d;
    if (auto ref = dict_.get_ref(key)) {
      // try_emplace adds an empty slot for an object not seen before, and just then is it
      // resolved. An object that does not read as a dictionary keeps its empty slot and is not
      // tried again.
      auto [at, fresh] = named_->try_emplace(ref->id());
      if (fresh) at->second = resolve_id<Dict>(ref->id(), dict_.ctx());
      // Copied, not moved, since a later reference to the same object needs the memo's entry
      // intact.
      d = at->second;
    } else {
      // A direct dictionary has no object identifier to file it under, so it bypasses the memo.
      d = dict_.get<Dict>(key);
    }
    if (!d) return nullptr;
    return std::make_unique<DictSource>(std::move(*d), named_);
  }

  std::vector<std::string> keys() const override {
    std::vector<std::string> out;
    for (const Name& key : dict_.keys()) out.emplace_back(key.bytes_text());
    return out;
  }

 private:
  // Anything but a boolean, number, name or string, such as an array or null, keeps the kind Other
  // and so reads as absent. For numbers both fields are filled, and `kind` tells which one counts.
  static EncryptValue lift(const Object& o) {
    EncryptValue v;
    if (const bool* b = o.as_bool()) {
      v.kind = Kind::Boolean;
      v.boolean = *b;
    } else if (const Number* n = o.as_number()) {
      v.kind = n->is_integer() ? Kind::Integer : Kind::Real;
      v.integer = n->integer_value();
      v.real = n->real_value();
    } else if (const Name* nm = o.as_name()) {
      v.kind = Kind::Name;
      v.bytes = nm->bytes_text();
    } else if (const String* s = o.as_string()) {
      v.kind = Kind::String;
      const Bytes b = s->as_bytes();
      v.bytes.assign(b.begin(), b.end());
    }
    return v;
  }

  Dict dict_;
  // Shared ownership, because a child source is handed out on its own and must keep the memo
  // alive.
  std::shared_ptr<Named> named_;
};

}  // namespace

EncryptDict read_encrypt_dict(const EncryptSource& source) {
  EncryptDict e;
  e.filter = name(source, "Filter");
  e.v = integer<std::uint8_t>(source, "V");
  e.r = integer<std::uint8_t>(source, "R");
  e.length = integer<std::uint16_t>(source, "Length");
  // A value of another kind leaves the entry absent, which metadata_in_clear() takes as true.
  if (const EncryptValue m = source.value("EncryptMetadata"); m.kind == Kind::Boolean)
    e.encrypt_metadata = m.boolean;
  if (auto cf = source.dict("CF")) {
    for (const std::string& key : cf->keys()) {
      auto filter = cf->dict(key);
      // An entry that is no dictionary is skipped. One without /CFM is kept here and passed over
      // later by crypt_filters().
      if (!filter) continue;
      e.crypt_filters.push_back(
          {key, name(*filter, "CFM"), integer<std::uint16_t>(*filter, "Length")});
    }
  }
  e.stm_f = name(source, "StmF");
  e.str_f = name(source, "StrF");
  e.eff = name(source, "EFF");
  e.o = string(source, "O");
  e.u = string(source, "U");
  e.oe = string(source, "OE");
  e.ue = string(source, "UE");
  e.perms = string(source, "Perms");
  e.p = integer<std::int64_t>(source, "P");
  return e;
}

EncryptDict read_encrypt_dict(const Dict& dict) {
  // The memo starts empty for each call and goes away with the source, so nothing resolved here
  // carries over to another read.
  return read_encrypt_dict(DictSource(dict, std::make_shared<DictSource::Named>()));
}

}  // namespace pdf_syntax::crypto
