/*
 * Lets the shared encryption reader work on this model's Dictionary. read_encryption wraps the
 * dictionary in a source, which the reader asks for values, nested dictionaries and key names.
 */
#include "mardo/encryption/dictionary.hpp"

#include <memory>

#include "mardo/object.hpp"
#include "pdf-syntax/crypto/encrypt_reader.hpp"

namespace tarnwick_mardo::encryption {
namespace {

namespace pc = pdf_syntax::crypto;

class DictionarySource final : public pc::EncryptSource {
 public:
  explicit DictionarySource(const Dictionary& dict) : dict_(dict) {}

  pc::EncryptValue value(std::string_view key) const override {
    using Kind = pc::EncryptValue::Kind;
    pc::EncryptValue v;
    const Object* o = dict_.find(key);
    // A missing key and a value of a type not handled below, such as an array, both return the
    // default value.
    if (!o) return v;
    if (const bool* b = o->boolean()) {
      v.kind = Kind::Boolean;
      v.boolean = *b;
    } else if (const std::int64_t* i = o->integer()) {
      v.kind = Kind::Integer;
      v.integer = *i;
    } else if (const float* r = o->real()) {
      v.kind = Kind::Real;
      v.real = *r;
    } else if (const Name* n = o->name()) {
      v.kind = Kind::Name;
      v.bytes = n->bytes;
    } else if (const String* s = o->str()) {
      v.kind = Kind::String;
      v.bytes.assign(s->bytes.begin(), s->bytes.end());
    }
    return v;
  }

  // Null stands for both a missing key and a value that is not a dictionary.
  std::unique_ptr<pc::EncryptSource> dict(std::string_view key) const override {
    const Object* o = dict_.find(key);
    if (!o || !o->dict()) return nullptr;
    return std::make_unique<DictionarySource>(*o->dict());
  }

  std::vector<std::string> keys() const override {
    std::vector<std::string> out;
    out.reserve(dict_.size());
    for (const auto& [key, value] : dict_) out.push_back(key);
    return out;
  }

 private:
  // Not owned: the dictionary must outlive this source and stay unchanged while nested sources
  // refer into it.
  const Dictionary& dict_;
};

}  // namespace

pc::EncryptDict read_encryption(const Dictionary& dict) {
  return pc::read_encrypt_dict(DictionarySource(dict));
}

}  // namespace tarnwick_mardo::encryption
