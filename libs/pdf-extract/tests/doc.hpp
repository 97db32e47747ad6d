// Editable documents built in memory from object texts, for the decoder's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/document.hpp"
#include "mardo/parser/parser.hpp"
#include "pdf-extract/text.hpp"

namespace extract_test {

using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

// The span borrows the characters of `s`, which must outlive it.
inline std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A text that doesn't parse fails the test but doesn't stop it: the caller gets a default Object
// and carries on.
inline Object parse(std::string_view text) {
  tarnwick_mardo::parser::Cursor c{bytes(text), 0};
  auto o = tarnwick_mardo::parser::direct_object(c);
  EXPECT_TRUE(o.has_value()) << text;
  return o ? std::move(*o) : Object();
}

// Objects 1 (catalog) and 2 (page tree) are made by `page` or `pages`.
class Doc {
 public:
  Doc& obj(std::uint32_t n, std::string_view body) {
    // Generation is 0 throughout, so bodies refer to this object as "n 0 R"; using a number again
    // replaces the earlier object.
    doc_.objects[{n, 0}] = parse(body);
    // Taking the maximum lets objects be added in any order.
    doc_.max_id = std::max(doc_.max_id, n);
    return *this;
  }
  // `dict` must be the text of a dictionary, since its parsed entries are moved into the stream;
  // `data` is copied in as it stands.
  Doc& stream(std::uint32_t n, std::string_view dict, std::string_view data) {
    Object d = parse(dict);
    doc_.objects[{n, 0}] = Object(tarnwick_mardo::Stream::make(
        std::move(*d.dict()), tarnwick_mardo::Bytes(data.begin(), data.end())));
    doc_.max_id = std::max(doc_.max_id, n);
    return *this;
  }
  // One page, object 3, whose content is stream 4; `entries` go into the page dictionary.
  Document page(std::string_view content, std::string_view entries = "") {
    // Numbers 3 and 4 are overwritten here, so fonts and other resources named in `entries` need
    // other numbers and must be added before this call.
    stream(4, "<<>>", content);
    obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + std::string(entries) + " >>");
    return pages({3});
  }
  // Ids become kids in the order given: {3, 5} gives "3 0 R 5 0 R " and a count of 2. The page
  // objects themselves must already have been added, each naming 2 0 R as its parent.
  Document pages(const std::vector<std::uint32_t>& ids) {
    std::string kids;
    for (auto id : ids) kids += std::to_string(id) + " 0 R ";
    obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(ids.size()) + " >>");
    obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    doc_.trailer.set("Root", Object(ObjectId{1, 0}));
    // The document is moved out, so this ends the building; start a new Doc for another document.
    return std::move(doc_);
  }

 private:
  Document doc_;
};

inline std::vector<tarnwick_extract::text::PositionedChar> chars(const Document& doc,
                                                                 std::uint32_t page = 1) {
  auto r = tarnwick_extract::text::extract_positioned_chars(doc, page);
  EXPECT_TRUE(r.has_value());
  // A failed extraction is reported above and then read as no characters, so later checks still
  // run.
  return r ? std::move(*r) : std::vector<tarnwick_extract::text::PositionedChar>{};
}

inline std::u32string text_of(const std::vector<tarnwick_extract::text::PositionedChar>& cs) {
  std::u32string s;
  for (const auto& c : cs) s.push_back(c.ch);
  return s;
}

}  // namespace extract_test
