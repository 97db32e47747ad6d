#include "mardo/encryption/state.hpp"

#include <algorithm>
#include <vector>

#include "mardo/document.hpp"
#include "mardo/encryption/algorithms.hpp"
#include "mardo/encryption/dictionary.hpp"
#include "pdf-syntax/crypto/crypt_filter.hpp"
#include "support/crypto.hpp"
#include "support/log.hpp"
#include "support/password.hpp"

namespace tarnwick_mardo::encryption {

namespace {

using K = DecryptionError::Kind;

Error wrap(DecryptionError e) { return Error::decryption_error(e); }

// No name means RC4 before crypt filters (V 1 and 2), where every string and
// stream is encrypted alike, and Identity from V 4 on, the format's default.
// A name CF does not define (the empty one, Identity, or a filter of a method
// no reader knows) means "not encrypted", as the read-only model reads it:
// RC4 there would read other bytes than the reader shows, and write them back
// so.
std::shared_ptr<const CryptFilter> filter_named(const EncryptionState& state,
                                                const std::optional<std::string>& name) {
  if (!name) return state.version >= 4 ? identity_crypt_filter() : rc4_crypt_filter();
  const auto* filter = pdf_syntax::crypto::named_crypt_filter(state.crypt_filters, *name);
  return filter ? *filter : identity_crypt_filter();
}

// The record and the prepared password that open the document: each key
// length the handler leaves possible, with each form of the password (its
// prepared bytes, then the bytes as given). The error of the first try when
// none opens.
struct Opening {
  PasswordAlgorithm algorithm;
  std::string password;
};
Result<Opening> open_with(const Document& doc, std::string_view password) {
  MARDO_TRY(a, PasswordAlgorithm::try_from(doc));
  if (a.revision < 2 || a.revision > 6)
    return std::unexpected(Error::decryption_error(K::UnsupportedRevision));
  std::optional<Error> first;
  const std::vector<std::string> forms = support::password::candidates(a.revision, password);
  for (const std::optional<std::size_t> length : a.key_lengths()) {
    a.key_length = length;
    for (const std::string& form : forms) {
      const auto owner = a.authenticate_owner_password(doc, form);
      const auto user = a.authenticate_user_password(doc, form);
      if (owner || user) return Opening{a, form};
      if (!first) first = wrap(user.error());
    }
  }
  return std::unexpected(std::move(*first));
}

std::expected<void, DecryptionError> transform(const EncryptionState& state, ObjectId id,
                                               Object& object, bool encrypt, signature::Road road,
                                               const signature::Objects* objects) {
  const auto apply = [&](const CryptFilter& filter,
                         Bytes& bytes) -> std::expected<void, DecryptionError> {
    const Bytes key = filter.compute_key(state.file_key, id.number, id.generation);
    auto r = encrypt ? filter.encrypt(key, bytes) : filter.decrypt(key, bytes);
    if (!r) return std::unexpected(r.error());
    bytes = std::move(*r);
    return {};
  };
  // A signature's /Contents is stored in clear: its digest covers the file
  // around that string.
  const auto entries = [&](Dictionary& d) -> std::expected<void, DecryptionError> {
    const bool value = signature::is_signature_value(road, d, objects);
    for (auto& [key, entry] : d) {
      if (value && signature::stored_in_clear(key) && std::holds_alternative<String>(entry.v))
        continue;
      const auto next = signature::road_of(road, key, d, objects);
      if (auto r = transform(state, id, entry, encrypt, next, objects); !r) return r;
    }
    return {};
  };
  const Dictionary* dict = object.dict();
  if (Stream* s = object.stream()) {
    dict = &s->dict;
    if (s->dict.has_type("XRef")) return {};
  }
  if (dict && !state.encrypt_metadata && dict->has_type("Metadata")) return {};

  if (String* str = std::get_if<String>(&object.v)) {
    // What does not decrypt (AES data shorter than its vector) reads as the
    // read-only model reads it: a string as stored, a stream empty.
    Bytes b(str->bytes.begin(), str->bytes.end());
    if (auto r = apply(*state.get_string_filter(), b); !r)
      return encrypt ? r : std::expected<void, DecryptionError>{};
    str->bytes.assign(b.begin(), b.end());
    return {};
  }
  if (Stream* s = object.stream()) {
    // A Crypt filter in the chain names its own crypt filter in its decode parameters (one
    // dictionary, or the entry at its place in an array); without a name, or named
    // Identity, it is Identity, whatever /CF defines, as the read-only model reads it.
    std::shared_ptr<const CryptFilter> filter;
    if (auto names = s->filters()) {
      const auto at = std::find(names->begin(), names->end(), std::string_view("Crypt"));
      if (at != names->end()) {
        filter = identity_crypt_filter();
        const Object* parms = s->dict.find("DecodeParms");
        const std::size_t index = static_cast<std::size_t>(at - names->begin());
        if (parms && parms->array())
          parms = index < parms->array()->size() ? &(*parms->array())[index] : nullptr;
        const Object* n = parms && parms->dict() ? parms->dict()->find("Name") : nullptr;
        if (n && n->name() && n->name()->bytes != "Identity") {
          if (const auto* named =
                  pdf_syntax::crypto::named_crypt_filter(state.crypt_filters, n->name()->bytes))
            filter = *named;
        }
      }
    }
    // A stream's own Crypt filter wins; embedded files then take /EFF when it is given.
    if (!filter && state.embedded_file_filter && s->dict.has_type("EmbeddedFile"))
      filter = filter_named(state, state.embedded_file_filter);
    if (!filter) filter = state.get_stream_filter();
    Bytes content = s->content;
    if (auto r = apply(*filter, content); !r) {
      if (encrypt) return r;
      content.clear();
    }
    s->set_content(std::move(content));
    // Strings in a stream's dictionary (embedded-file /Params, say) carry the stream's key too.
    return entries(s->dict);
  }
  if (Array* a = object.array()) {
    for (Object& e : *a) {
      if (auto r = transform(state, id, e, encrypt, road, objects); !r) return r;
    }
    return {};
  }
  if (Dictionary* d = object.dict()) return entries(*d);
  return {};
}

}  // namespace

std::expected<void, DecryptionError> decrypt_object(const EncryptionState& state, ObjectId id,
                                                    Object& object, signature::Road road,
                                                    const signature::Objects* objects) {
  return transform(state, id, object, false, road, objects);
}

std::expected<void, DecryptionError> encrypt_object(const EncryptionState& state, ObjectId id,
                                                    Object& object, signature::Road road,
                                                    const signature::Objects* objects) {
  return transform(state, id, object, true, road, objects);
}

std::shared_ptr<const CryptFilter> EncryptionState::get_stream_filter() const {
  return filter_named(*this, stream_filter);
}

std::shared_ptr<const CryptFilter> EncryptionState::get_string_filter() const {
  return filter_named(*this, string_filter);
}

namespace {
// The filters /CF defines, by the method the read-only model takes for each.
CryptFilterMap crypt_filter_map(const pdf_syntax::crypto::EncryptDict& d) {
  using M = pdf_syntax::crypto::CryptMethod;
  CryptFilterMap map;
  // Key lengths are the handler's; the default given here counts for nothing.
  for (const auto& [name, data] : pdf_syntax::crypto::crypt_filters(d, 128)) {
    switch (data.method) {
      case M::Rc4:
        map[name] = rc4_crypt_filter();
        break;
      case M::Aes128:
        map[name] = aes128_crypt_filter();
        break;
      case M::Aes256:
        map[name] = aes256_crypt_filter();
        break;
      case M::Identity:
        map[name] = identity_crypt_filter();
        break;
    }
  }
  return map;
}
}  // namespace

CryptFilterMap get_crypt_filters(const Document& doc) {
  auto enc = doc.get_encrypted();
  if (!enc) return {};
  return crypt_filter_map(read_encryption(**enc));
}

Result<void> authenticate_password(const Document& doc, std::string_view password) {
  if (!doc.get_encrypted()) return std::unexpected(Error::simple(ErrorKind::NotEncrypted));
  if (auto opened = open_with(doc, password); !opened)
    return std::unexpected(std::move(opened.error()));
  return {};
}

Result<EncryptionState> EncryptionState::decode(const Document& doc, std::string_view password) {
  auto enc = doc.get_encrypted();
  if (!enc) return std::unexpected(Error::simple(ErrorKind::NotEncrypted));
  const pdf_syntax::crypto::EncryptDict d = read_encryption(**enc);
  if (!d.filter) return std::unexpected(Error::dict_key("Filter"));
  if (*d.filter != "Standard")
    return std::unexpected(Error::with_text(ErrorKind::UnsupportedSecurityHandler, *d.filter));
  MARDO_TRY(opening, open_with(doc, password));
  const PasswordAlgorithm& a = opening.algorithm;
  auto key = a.compute_file_encryption_key(doc, opening.password);
  if (!key) return std::unexpected(wrap(key.error()));
  EncryptionState s;
  s.file_key = std::move(*key);
  // A version 4 handler whose RC4 filter declares a shorter key checks the
  // password with that key but keys objects with it completed to 16 bytes,
  // as the writers of such files do and the read-only model reads them.
  if (a.version == 4 && s.file_key.size() < 16) s.file_key.resize(16, 0);
  if (a.version > 3) s.crypt_filters = crypt_filter_map(d);
  s.version = a.version;
  s.revision = a.revision;
  s.key_length = a.key_length;
  s.permissions = static_cast<std::uint64_t>(a.permissions);
  s.encrypt_metadata = !pdf_syntax::crypto::metadata_in_clear(d);
  s.o_value = a.o_value;
  s.oe_value = a.oe_value;
  s.u_value = a.u_value;
  s.ue_value = a.ue_value;
  s.perms_value = a.perms_value;
  // A /Perms that does not match /P and /EncryptMetadata is damage, which the
  // read-only model does not check: the file opens, and a save writes a
  // /Perms that matches what it writes (keep_dictionary).
  if (a.revision >= 5 && !a.validate_permissions(s.file_key)) {
    TW_WARN("tarnwick_mardo::reader",
            "/Perms does not match /P and /EncryptMetadata of the encryption dictionary: "
            "written anew on save");
    s.perms_value = a.compute_permissions(s.file_key);
  }
  if (a.version == 4 || a.version == 5) {
    s.stream_filter = d.stm_f;
    s.string_filter = d.str_f;
    s.embedded_file_filter = d.eff;
  }
  return s;
}

Result<EncryptionState> EncryptionState::try_from(EncryptionVersion v) {
  const std::uint64_t permissions = v.permissions | 0xFFFFFFFFFFFFF0C0ull;
  if (v.file_key.size() != 32) return std::unexpected(Error::decryption_error(K::InvalidKeyLength));
  PasswordAlgorithm a;
  a.version = 5;
  a.revision = v.revision;
  a.encrypt_metadata = v.encrypt_metadata;
  a.permissions = static_cast<std::int64_t>(permissions);
  auto owner = sanitize_password_r6(v.owner_password);
  if (!owner) return std::unexpected(wrap(owner.error()));
  auto user = sanitize_password_r6(v.user_password);
  if (!user) return std::unexpected(wrap(user.error()));
  auto u = a.compute_hashed_user_password_r6(v.file_key, *user);
  if (!u) return std::unexpected(wrap(u.error()));
  a.u_value = u->first;
  a.ue_value = u->second;
  auto o = a.compute_hashed_owner_password_r6(v.file_key, *owner);
  if (!o) return std::unexpected(wrap(o.error()));
  a.o_value = o->first;
  a.oe_value = o->second;
  EncryptionState s;
  s.version = 5;
  s.revision = v.revision;
  // Optional for V 5, but some readers derive a 40-bit key without it.
  s.key_length = 256;
  s.encrypt_metadata = v.encrypt_metadata;
  s.crypt_filters = std::move(v.crypt_filters);
  s.stream_filter = std::move(v.stream_filter);
  s.string_filter = std::move(v.string_filter);
  s.o_value = std::move(a.o_value);
  s.oe_value = std::move(a.oe_value);
  s.u_value = std::move(a.u_value);
  s.ue_value = std::move(a.ue_value);
  s.permissions = permissions;
  s.perms_value = a.compute_permissions(v.file_key);
  s.file_key = std::move(v.file_key);
  return s;
}

Result<EncryptionState> aes256_encryption_state(std::string_view owner, std::string_view user,
                                                std::uint64_t permissions) {
  EncryptionVersion v;
  v.revision = 6;
  v.file_key = support::crypto::random_bytes(32);
  v.crypt_filters["StdCF"] = aes256_crypt_filter();
  v.stream_filter = v.string_filter = "StdCF";
  v.owner_password = std::string(owner);
  v.user_password = std::string(user);
  v.permissions = permissions;
  return EncryptionState::try_from(std::move(v));
}

void EncryptionState::keep_dictionary(const Dictionary& stored, std::optional<ObjectId> id) {
  dictionary = stored;
  dictionary_id = id;
  if (revision < 5) return;
  const Object* perms = dictionary.find("Perms");
  const String* held = perms ? perms->str() : nullptr;
  if (!held ||
      !std::equal(held->bytes.begin(), held->bytes.end(), perms_value.begin(), perms_value.end())) {
    dictionary.set("Perms", Object::string(std::string(perms_value.begin(), perms_value.end())));
  }
}

Dictionary EncryptionState::encode() const {
  const auto str = [](const Bytes& b) { return Object::string(std::string(b.begin(), b.end())); };
  Dictionary d;
  d.set("Filter", "Standard");
  d.set("V", version);
  d.set("R", revision);
  if (key_length) d.set("Length", static_cast<std::int64_t>(*key_length));
  if (version > 3) d.set("EncryptMetadata", encrypt_metadata);
  d.set("O", str(o_value));
  d.set("U", str(u_value));
  d.set("P", static_cast<std::int64_t>(permissions));
  if (revision >= 4) {
    Dictionary cf;
    for (const auto& [name, filter] : crypt_filters) {
      Dictionary entry;
      entry.set("Type", "CryptFilter");
      entry.set("CFM", filter->method());
      cf.set(name, std::move(entry));
    }
    d.set("CF", std::move(cf));
    if (stream_filter) d.set("StmF", Object(Name{*stream_filter}));
    if (string_filter) d.set("StrF", Object(Name{*string_filter}));
    if (embedded_file_filter) d.set("EFF", Object(Name{*embedded_file_filter}));
  }
  if (revision >= 5) {
    d.set("OE", str(oe_value));
    d.set("UE", str(ue_value));
    d.set("Perms", str(perms_value));
  }
  return d;
}

}  // namespace tarnwick_mardo::encryption

namespace tarnwick_mardo {

Result<const Dictionary*> Document::get_encrypted() const {
  MARDO_TRY(e, trailer.get("Encrypt"));
  // Some writers put the dictionary into the trailer itself; it secures the file all the same.
  if (const Dictionary* direct = e->dict()) return direct;
  MARDO_TRY(id, e->as_reference());
  return get_dictionary(id);
}

Result<void> Document::encrypt(const encryption::EncryptionState& state) {
  if (get_encrypted()) return std::unexpected(Error::simple(ErrorKind::AlreadyEncrypted));
  if (!trailer.has("ID")) {
    const Bytes raw = support::crypto::random_bytes(16);
    const Object id = Object::string(std::string(raw.begin(), raw.end()), StringForm::Hexadecimal);
    trailer.set("ID", Array{id, id});
  }
  // Encrypted objects are bound to their numbers: any that a save would
  // renumber are renumbered now, with room left for the dictionary.
  if (max_id >= kMaxObjectNumber) {
    if (auto r = renumber_densely(); !r) return r;
  }
  Dictionary dict = state.encode();
  const auto roads = signature::roads(objects, trailer);
  for (auto& [id, object] : objects) {
    if (auto r = encryption::encrypt_object(state, id, object, roads.at(id), &objects); !r)
      return std::unexpected(Error::decryption_error(r.error()));
  }
  const ObjectId id = add_object(Object(std::move(dict)));
  trailer.set("Encrypt", id);
  encryption_state.reset();
  return {};
}

std::expected<void, Document::EncryptFailure> Document::encrypt_with_passwords(
    std::string_view user, std::optional<std::string_view> owner) {
  // Print, modify, copy, annotate, fill forms, extract for accessibility,
  // assemble, print in high quality.
  constexpr std::uint64_t kAllPermissions = 0xF3C;
  auto state = encryption::aes256_encryption_state(owner.value_or(user), user, kAllPermissions);
  if (!state) return std::unexpected(EncryptFailure{true, std::move(state.error())});
  if (auto r = encrypt(*state); !r)
    return std::unexpected(EncryptFailure{false, std::move(r.error())});
  return {};
}

}  // namespace tarnwick_mardo
