// What editing calls must know of the whole document — its pages and how many
// values name each object — learnt in one walk and then kept up to date by the
// calls that change the document, so that such a call costs what it edits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "mardo/document.hpp"

namespace pdf_manip::names {

// Holds only while every object changed since it was made has been passed to
// `refresh` (or reached by `note_new`); a caller that lets anything else
// change the document drops it.
class Index {
 public:
  // Without `with_pages`, pages() is empty: for callers that count pages
  // themselves.
  explicit Index(const tarnwick_mardo::Document& doc, bool with_pages = true);

  // The pages as Document::get_pages gave them when the index was made: an
  // edit that changes the page tree drops the index.
  const std::map<std::uint32_t, tarnwick_mardo::ObjectId>& pages() const { return pages_; }

  // How many values of the document (the trailer's and every object's, at any
  // depth) are references to `id`.
  std::size_t references_to(tarnwick_mardo::ObjectId id) const;

  // prune::named_elsewhere without the walk: whether a value other than
  // `holder`, itself a value of the document, names `target`.
  bool named_elsewhere(tarnwick_mardo::ObjectId target, const tarnwick_mardo::Object* holder) const;

  // Object `id` changed, was added or went: its references count as it now
  // stands. The trailer likewise.
  void refresh(const tarnwick_mardo::Document& doc, tarnwick_mardo::ObjectId id);
  void refresh_trailer(const tarnwick_mardo::Document& doc);
  // Counts `id` and every object it reaches that the index does not know yet:
  // what one call added together (an annotation and its appearance).
  void note_new(const tarnwick_mardo::Document& doc, tarnwick_mardo::ObjectId id);

  // A cheap test that nothing added or removed objects behind the index's
  // back: it knows as many objects as the document holds.
  bool fits(const tarnwick_mardo::Document& doc) const {
    return held_.size() == doc.objects.size() + 1;  // + the trailer
  }

  // Whether both count the same references: an index kept up to date against
  // one made afresh.
  bool same_counts(const Index& other) const { return counts_ == other.counts_; }

 private:
  using Key = std::uint64_t;
  static constexpr Key kTrailer = ~Key{0};
  static Key key(tarnwick_mardo::ObjectId id) { return (Key{id.number} << 16) | id.generation; }
  // What `holder` was counted as naming stops counting.
  void release(Key holder);

  std::map<std::uint32_t, tarnwick_mardo::ObjectId> pages_;
  std::unordered_map<Key, std::size_t> counts_;
  // Each known object's references (with repeats), the trailer's under kTrailer.
  std::unordered_map<Key, std::vector<tarnwick_mardo::ObjectId>> held_;
};

}  // namespace pdf_manip::names
