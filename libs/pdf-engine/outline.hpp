// The document outline (bookmarks) as a tree of titles.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pdf-syntax/reader.hpp"

namespace pdf_syntax {
class Dict;
class Pdf;
}  // namespace pdf_syntax

namespace pdf_engine {

struct BookmarkItem {
  std::string title;
  std::optional<size_t> page;  // never filled: destinations are not resolved
  std::vector<BookmarkItem> children;
};

// Bounds of the outline walk; a file can make the item graph cyclic or
// arbitrarily deep.
inline constexpr size_t kMaxOutlineDepth = 64;
inline constexpr size_t kMaxOutlineItems = 100000;

// The items of one level from its first item, children included, in Next
// order. `first_id` is the first item's object when it was reached by
// reference. The walk stops at an item seen before, below depth 64 and after
// 100,000 items, keeping what it listed.
std::vector<BookmarkItem> parse_outline_items(
    const pdf_syntax::Dict& first, std::optional<pdf_syntax::ObjectIdentifier> first_id = {});

// The top-level items of the catalog's outline; empty when there is none.
std::vector<BookmarkItem> bookmarks(const pdf_syntax::Pdf& pdf);

}  // namespace pdf_engine
