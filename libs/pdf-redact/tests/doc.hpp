// Editable documents built in memory from object texts, for the redaction tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/document.hpp"
#include "mardo/parser/parser.hpp"
#include "mardo/writer.hpp"

namespace redact_test {

using tarnwick_mardo::Bytes;
using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;
using tarnwick_mardo::Stream;

inline std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline Object parse(std::string_view text) {
  tarnwick_mardo::parser::Cursor c{bytes(text), 0};
  auto o = tarnwick_mardo::parser::direct_object(c);
  EXPECT_TRUE(o.has_value()) << text;
  return o ? std::move(*o) : Object();
}

inline ObjectId id(std::uint32_t n) { return ObjectId{n, 0}; }

// Objects 1 (catalog) and 2 (page tree) are made by `pages`.
class Doc {
 public:
  Doc& obj(std::uint32_t n, std::string_view body) {
    doc_.objects[id(n)] = parse(body);
    doc_.max_id = std::max(doc_.max_id, n);
    return *this;
  }
  Doc& stream(std::uint32_t n, std::string_view dict, std::string_view data) {
    Object d = parse(dict);
    doc_.objects[id(n)] =
        Object(Stream::make(std::move(*d.dict()), Bytes(data.begin(), data.end())));
    doc_.max_id = std::max(doc_.max_id, n);
    return *this;
  }
  // Pages `ids`, each already added; the page tree's own entries go in `tree`.
  Document pages(const std::vector<std::uint32_t>& ids, std::string_view tree = "") {
    std::string kids;
    for (auto n : ids) kids += std::to_string(n) + " 0 R ";
    obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(ids.size()) + " " +
               std::string(tree) + " >>");
    obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    doc_.trailer.set("Root", Object(id(1)));
    return std::move(doc_);
  }
  // One page, object 3, drawing stream 4; `entries` go into the page dictionary.
  Document page(std::string_view content, std::string_view entries = "") {
    stream(4, "<<>>", content);
    obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " +
               std::string(entries) + " >>");
    return pages({3});
  }

 private:
  Document doc_;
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
