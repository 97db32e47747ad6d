#include "pdf-syntax/page/page.hpp"

#include <cmath>
#include <numbers>

#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "support/log.hpp"

namespace pdf_syntax {

namespace {

constexpr float kDegenerateSide = 1.0f / 4096.0f;  // 2^-12
constexpr float kDefaultWidth = 612, kDefaultHeight = 792;

Rotation rotation_of(int32_t reduced) {
  switch (reduced) {
    case 90:
      return Rotation::Deg90;
    case 180:
      return Rotation::Deg180;
    case 270:
      return Rotation::Deg270;
    default:
      return Rotation::Deg0;
  }
}

}  // namespace

// A content array is bounded as a whole by its streams' decode limit: the same
// large stream listed many times would otherwise multiply it.
Page::Content Page::read_content(const Dict& page) {
  Page::Content out;
  auto decode = [&out](const Stream& s) -> std::optional<std::vector<uint8_t>> {
    auto r = s.decoded_image(ImageDecodeOptions{});
    if (r) return std::move(r->data);
    if (r.error().kind == DecodeFailure::Kind::SizeLimitExceeded && !out.limit_exceeded)
      out.limit_exceeded = {r.error().size, r.error().limit};
    return std::nullopt;
  };
  if (auto s = page.get<Stream>("Contents")) {
    out.bytes = decode(*s);
    return out;
  }
  auto arr = page.get<Array>("Contents");
  if (!arr) {
    TW_WARN("pdf_syntax::page", "contents entry of page was neither stream nor array of streams");
    return out;
  }
  std::vector<uint8_t> all;
  auto it = arr->iter<Stream>();
  while (auto s = it.next()) {
    auto bytes = decode(*s);
    if (!bytes) continue;
    const uint64_t total = uint64_t{all.size()} + bytes->size() + 1;
    if (total > s->decoded_limit()) {
      if (!out.limit_exceeded) out.limit_exceeded = {total, s->decoded_limit()};
      break;
    }
    all.insert(all.end(), bytes->begin(), bytes->end());
    all.push_back(' ');
  }
  out.bytes = std::move(all);
  return out;
}

namespace {

// The crop box clipped to the media box when its lower-left corner lies
// inside it; the crop box as it is otherwise.
Rect effective_box(const Rect& media, const Rect& crop) {
  if (!(crop.x0 >= media.x0 && crop.y0 >= media.y0)) return crop;
  double x0 = std::fmax(media.x0, crop.x0);
  double y0 = std::fmax(media.y0, crop.y0);
  double x1 = std::fmax(x0, std::fmin(media.x1, crop.x1));
  double y1 = std::fmax(y0, std::fmin(media.y1, crop.y1));
  return {x0, y0, x1, y1};
}

// Width and height before the swap for rotation.
std::pair<float, float> unrotated_size(const Rect& media, const Rect& crop) {
  Rect b = effective_box(media, crop);
  double w = b.x1 - b.x0, h = b.y1 - b.y0;
  if (std::fabs(static_cast<float>(w)) <= kDegenerateSide ||
      std::fabs(static_cast<float>(h)) <= kDegenerateSide)
    return {kDefaultWidth, kDefaultHeight};
  return {static_cast<float>(std::fmax(w, 1.0)), static_cast<float>(std::fmax(h, 1.0))};
}

}  // namespace

int32_t reduce_rotation(int32_t degrees) {
  int32_t r = degrees % 360;
  return r < 0 ? r + 360 : r;
}

Rotation rotation_of_degrees(int32_t degrees) { return rotation_of(reduce_rotation(degrees)); }

std::optional<Page> Page::create(const Dict& dict, const InheritedAttributes& inherited,
                                 std::shared_ptr<const Resources> scope, bool brute_force,
                                 const Resources* own) {
  if (brute_force && !dict.contains_key("Contents")) return std::nullopt;
  Page p;
  p.dict_ = dict;
  if (auto mb = dict.get<Rect>("MediaBox"))
    p.media_box_ = *mb;
  else
    p.media_box_ = inherited.media_box.value_or(kDefaultMediaBox);
  if (auto cb = dict.get<Rect>("CropBox"))
    p.crop_box_ = *cb;
  else
    p.crop_box_ = inherited.crop_box.value_or(p.media_box_);
  int32_t rot = 0;
  if (auto r = dict.get<int32_t>("Rotate"))
    rot = reduce_rotation(*r);
  else
    rot = inherited.rotation.value_or(0);
  p.rotation_ = rotation_of(rot);
  p.ctx_ = scope ? scope->ctx() : ReaderContext::detached(false);
  p.resources_ =
      own ? *own : Resources::create(dict_or_empty(dict, "Resources"), std::move(scope), p.ctx_);
  p.content_ = std::make_unique<support::OnceCell<Content>>();
  return p;
}

std::pair<float, float> Page::render_dimensions() const {
  auto [w, h] = unrotated_size(media_box_, crop_box_);
  if (rotation_ == Rotation::Deg90 || rotation_ == Rotation::Deg270) return {h, w};
  return {w, h};
}

support::Affine Page::initial_transform(bool y_down) const {
  using support::Affine;
  const double x0 = crop_box_.x0, y0 = crop_box_.y0;
  const double h = unrotated_size(media_box_, crop_box_).second;
  // (W', H'): the size after the swap for rotation.
  auto [wr, hr] = render_dimensions();
  const double w2 = wr, h2 = hr;

  Affine m = Affine::translate(-x0, -y0);
  if (y_down) m = m.then(Affine{{1, 0, 0, -1, 0, h}});
  // P maps (X, Y) to (Y, H' - X); Q maps (X, Y) to (W' - Y, X). Both go
  // through sine and cosine, so their zero entries carry the cosine residue.
  const double quarter = std::numbers::pi / 2;
  auto p = [&] { return Affine::rotate(-quarter).then(Affine::translate(0, h2)); };
  auto q = [&] { return Affine::translate(0, -w2).then(Affine::rotate(quarter)); };
  switch (rotation_) {
    case Rotation::Deg0:
      break;
    case Rotation::Deg90:
      m = m.then(y_down ? q() : p());
      break;
    case Rotation::Deg180:
      m = m.then(Affine{{-1, 0, 0, -1, w2, h2}});
      break;
    case Rotation::Deg270:
      m = m.then(y_down ? p() : q());
      break;
  }
  return m;
}

const Page::Content& Page::content() const {
  static const Content kNone;
  const Content* c = content_->get_or_init([this] { return read_content(dict_); });
  return c ? *c : kNone;
}

std::optional<Bytes> Page::page_stream() const {
  const Content& c = content();
  if (!c.bytes) return std::nullopt;
  return Bytes(*c.bytes);
}

std::optional<std::pair<uint64_t, uint64_t>> Page::content_limit_exceeded() const {
  return content().limit_exceeded;
}

TypedIter Page::typed_operations() const {
  auto content = page_stream();
  return TypedIter(content ? *content : Bytes{});
}

AnnotIter::AnnotIter(const Dict& page_dict) {
  if (auto arr = page_dict.get<Array>("Annots")) {
    elements_.emplace(arr->raw_iter());
    ctx_ = arr->ctx();
  }
}

std::optional<Dict> AnnotIter::next() {
  // Ends at the array's end, or at an element that does not parse: where the
  // next one starts is then unknown.
  while (elements_) {
    auto e = elements_->next();
    if (!e) break;
    ++position_;
    if (const ObjRef* r = e->as_ref()) {
      // Read as any object: a stream's dictionary is not an annotation.
      auto o = resolve_ref<Object>(*r, ctx_);
      if (const Dict* d = o ? o->as_dict() : nullptr) return *d;
    } else if (const Dict* d = e->as_direct()->as_dict()) {
      return *d;
    }
  }
  elements_.reset();
  return std::nullopt;
}

std::vector<Dict> Page::annots() const {
  std::vector<Dict> out;
  AnnotIter it = annot_iter();
  while (auto d = it.next()) out.push_back(std::move(*d));
  return out;
}

}  // namespace pdf_syntax
