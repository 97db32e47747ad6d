// Editable documents built in memory from object texts. Header-only: its
// users link the editable model.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mardo/document.hpp"
#include "mardo/parser/parser.hpp"

namespace test_support {

inline std::span<const std::uint8_t> text_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// One direct object from its text; a text that does not parse fails the test.
inline tarnwick_mardo::Object parse_object(std::string_view text) {
  tarnwick_mardo::parser::Cursor c{text_bytes(text), 0};
  auto o = tarnwick_mardo::parser::direct_object(c);
  EXPECT_TRUE(o.has_value()) << text;
  return o ? std::move(*o) : tarnwick_mardo::Object();
}

// Objects 1 (catalog) and 2 (page tree) are made by `page` or `pages`.
class EditableDoc {
 public:
  // `page_entries` go into the dictionary of the page `page` makes, before
  // its /Contents.
  explicit EditableDoc(std::string page_entries = "") : page_entries_(std::move(page_entries)) {}

  EditableDoc& obj(std::uint32_t n, std::string_view body) {
    doc_.objects[{n, 0}] = parse_object(body);
    doc_.max_id = std::max(doc_.max_id, n);
    return *this;
  }
  EditableDoc& stream(std::uint32_t n, std::string_view dict, std::string_view data) {
    tarnwick_mardo::Object d = parse_object(dict);
    doc_.objects[{n, 0}] = tarnwick_mardo::Object(tarnwick_mardo::Stream::make(
        std::move(*d.dict()), tarnwick_mardo::Bytes(data.begin(), data.end())));
    doc_.max_id = std::max(doc_.max_id, n);
    return *this;
  }
  // Pages `ids`, each already added; the page tree's own entries go in `tree`.
  tarnwick_mardo::Document pages(const std::vector<std::uint32_t>& ids,
                                 std::string_view tree = "") {
    std::string kids;
    for (auto n : ids) kids += std::to_string(n) + " 0 R ";
    std::string pages_dict =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(ids.size()) + " ";
    if (!tree.empty()) pages_dict += std::string(tree) + " ";
    obj(2, pages_dict + ">>");
    obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    doc_.trailer.set("Root", tarnwick_mardo::Object(tarnwick_mardo::ObjectId{1, 0}));
    return std::move(doc_);
  }
  // One page, object 3, drawing stream 4; `entries` go into the page dictionary.
  tarnwick_mardo::Document page(std::string_view content, std::string_view entries = "") {
    stream(4, "<<>>", content);
    obj(3, "<< /Type /Page /Parent 2 0 R " + page_entries_ + "/Contents 4 0 R " +
               std::string(entries) + " >>");
    return pages({3});
  }

 private:
  tarnwick_mardo::Document doc_;
  std::string page_entries_;
};

}  // namespace test_support
