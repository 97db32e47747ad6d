// Editable documents built in memory from object texts, for the redaction tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/document.hpp"
#include "mardo/writer.hpp"
#include "test-support/editable_doc.hpp"

namespace redact_test {

using tarnwick_mardo::Bytes;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;
using tarnwick_mardo::Stream;

inline std::span<const std::uint8_t> bytes(std::string_view s) {
  return test_support::text_bytes(s);
}
inline Object parse(std::string_view text) { return test_support::parse_object(text); }

inline ObjectId id(std::uint32_t n) { return ObjectId{n, 0}; }

// Pages made by `page` have a letter-size /MediaBox.
struct Doc : test_support::EditableDoc {
  Doc() : EditableDoc("/MediaBox [0 0 612 792] ") {}
};

inline std::string text(const Bytes& b) { return {b.begin(), b.end()}; }
inline std::string written(const Object& o) { return tarnwick_mardo::writer::object_bytes(o); }

inline const Object& at(const Document& doc, std::uint32_t n) { return doc.objects.at(id(n)); }
inline const tarnwick_mardo::Dictionary& dict_at(const Document& doc, std::uint32_t n) {
  const Object& o = at(doc, n);
  return o.stream() ? o.stream()->dict : *o.dict();
}
// A stream's data decoded (stored bytes when there is no filter).
inline std::string data_of(const Object& o) {
  const Stream& s = *o.stream();
  auto d = s.decompressed_content();
  return text(d ? *d : s.content);
}
// The value under `key` of object n as written, "absent" when missing.
inline std::string entry(const Document& doc, std::uint32_t n, std::string_view key) {
  const Object* v = dict_at(doc, n).find(key);
  return v ? written(*v) : "absent";
}

}  // namespace redact_test
