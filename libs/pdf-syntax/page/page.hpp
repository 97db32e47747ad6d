// One entry of the flattened page list: the page dictionary with its boxes
// and rotation after inheritance, its resource scope and its content.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/page/resources.hpp"
#include "support/geometry.hpp"
#include "support/once_cell.hpp"

namespace pdf_syntax {

// Clockwise, as /Rotate counts.
enum class Rotation : uint8_t { Deg0 = 0, Deg90 = 1, Deg180 = 2, Deg270 = 3 };

// What a page-tree node hands down to its kids.
struct InheritedAttributes {
  std::optional<Rect> media_box;
  std::optional<Rect> crop_box;
  std::optional<int32_t> rotation;  // already reduced to 0..359
};

inline constexpr Rect kDefaultMediaBox{0, 0, 612, 792};

// The Euclidean remainder of a /Rotate value by 360.
int32_t reduce_rotation(int32_t degrees);
// The turn a /Rotate value gives the page: its remainder by 360 when that
// is 90, 180 or 270; none for any other value.
Rotation rotation_of_degrees(int32_t degrees);

// A page's /Annots walked one element at a time, in order: each element that
// is a dictionary or a reference to one. Any other element (null, a number, a
// stream, a reference to a missing object) is passed over, so one bad entry
// hides no annotation after it.
class AnnotIter {
 public:
  explicit AnnotIter(const Dict& page_dict);
  std::optional<Dict> next();
  // The 1-based position in /Annots of the element next() gave last.
  size_t position() const { return position_; }

 private:
  std::optional<ArrayIter> elements_;
  ReaderContext ctx_;
  size_t position_ = 0;
};

class Page {
 public:
  // Nothing only when `brute_force` is set and the dictionary has no
  // /Contents key.
  // `scope` is the enclosing node's resource scope, shared with its other kids.
  // `own`, when given, is the page's scope already built from its /Resources
  // under `scope` (pages naming one resource object share it).
  static std::optional<Page> create(const Dict& dict, const InheritedAttributes& inherited,
                                    std::shared_ptr<const Resources> scope, bool brute_force,
                                    const Resources* own = nullptr);

  const Dict& page_dict() const { return dict_; }
  const Rect& media_box() const { return media_box_; }
  const Rect& crop_box() const { return crop_box_; }
  Rotation rotation() const { return rotation_; }
  const Resources& resources() const { return resources_; }
  const ReaderContext& ctx() const { return ctx_; }

  // Width and height in points, at least 1 each, swapped for 90 and 270.
  std::pair<float, float> render_dimensions() const;
  // Page space to device space; `y_down` when the device's y axis points down.
  support::Affine initial_transform(bool y_down) const;

  struct Content {
    std::optional<std::vector<uint8_t>> bytes;  // nothing when the page has none
    // The first decoded-size limit the content passed (observed size, limit).
    std::optional<std::pair<uint64_t, uint64_t>> limit_exceeded;
  };

  // The decoded content, built on first request and kept; nothing when the
  // page has none.
  std::optional<Bytes> page_stream() const;
  // The decoded content read afresh and not kept: one pass over many pages
  // then holds one page's content at a time.
  Content content_once() const { return read_content(dict_); }
  // The content as typed operators; a page without content yields none.
  TypedIter typed_operations() const;
  // The first decoded-size limit the content passed (observed size, limit):
  // such a stream, or the rest of a content array past the limit, is left out.
  std::optional<std::pair<uint64_t, uint64_t>> content_limit_exceeded() const;
  // The /Annots dictionaries in order (as AnnotIter walks them).
  std::vector<Dict> annots() const;
  AnnotIter annot_iter() const { return AnnotIter(dict_); }

 private:
  Page() = default;
  static Content read_content(const Dict& page);
  const Content& content() const;
  Dict dict_ = shared_empty_dict();
  Rect media_box_;
  Rect crop_box_;
  Rotation rotation_ = Rotation::Deg0;
  std::unique_ptr<support::OnceCell<Content>> content_;
  Resources resources_;
  ReaderContext ctx_;
};

}  // namespace pdf_syntax
