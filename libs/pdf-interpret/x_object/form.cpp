/*
 * Turns a form stream into a decoded record, shares such records between the drawings of one
 * document, and enters the optional content an XObject names. A lookup goes by the stream's cache
 * key; on a miss the record is built outside the lock and then kept if the byte budget allows.
 * Shared records are const.
 */
#include "pdf-interpret/x_object/form.hpp"

#include "pdf-interpret/context.hpp"
#include "pdf-interpret/stream_decode.hpp"
#include "pdf-syntax/content/ops.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/page/resources.hpp"

namespace pdf_interpret::x_object {

using pdf_syntax::Dict;
using pdf_syntax::Name;

std::optional<FormXObject> FormXObject::create(const pdf_syntax::Stream& stream,
                                               const interpret::WarningSink& sink) {
  const Dict& dict = stream.dict();
  // Read before decoding, so that a form without a box is refused without the cost of its content.
  auto bbox = dict.get<std::array<float, 4>>("BBox");
  if (!bbox) return std::nullopt;
  auto content = decode_or_warn(stream, sink);
  if (!content) return std::nullopt;
  FormXObject f{.content = std::move(*content),
                .dict = dict,
                .resources = dict.get<Dict>("Resources").value_or(Dict()),
                .matrix = {},
                .bbox = *bbox,
                .is_transparency_group = false,
                .isolated = false,
                .identity = stream.raw_view().data()};
  if (auto m = dict.get<std::array<double, 6>>("Matrix")) f.matrix = support::Affine{*m};
  if (auto group = dict.get<Dict>("Group")) {
    auto s = group->get<Name>("S");
    f.is_transparency_group = s && *s == "Transparency";
    f.isolated = group->get<bool>("I").value_or(false);
  }
  return f;
}

std::shared_ptr<const FormXObject> DocumentForms::get_or_create(
    const pdf_syntax::Stream& stream, const pdf_syntax::XRef& xref,
    const interpret::WarningSink& sink) {
  auto make = [&]() -> std::shared_ptr<const FormXObject> {
    auto form = FormXObject::create(stream, sink);
    if (!form) return nullptr;
    return std::make_shared<const FormXObject>(std::move(*form));
  };
  if (&xref != xref_) return make();
  const cache::Key key = cache::cache_key(stream);
  {
    std::lock_guard lock(mutex_);
    if (auto it = forms_.find(key); it != forms_.end()) return it->second;
  }
  auto form = make();
  if (!form) return form;
  std::lock_guard lock(mutex_);
  // Another thread may have stored the same form during the decode; try_emplace then keeps the
  // first and its bytes are counted once. Nothing is evicted: with 60 MiB of 64 held, an 8 MiB
  // form is returned unkept, yet a later 3 MiB one still fits.
  if (bytes_ + form->content.size() <= max_bytes_ && forms_.try_emplace(key, form).second)
    bytes_ += form->content.size();
  return form;
}

bool xobject_oc(const Dict& dict, context::Context& ctx) {
  // Fetched unresolved, because begin_ocg needs the object id that only the reference carries. A
  // reference that yields no dictionary pushes nothing.
  auto raw = dict.get_raw<Dict>("OC");
  if (!raw) return false;
  if (const auto* ref = raw->as_ref()) {
    auto d = dict.get<Dict>("OC");
    if (!d) return false;
    ctx.ocg_state().begin_ocg(*d, ref->id());
    return true;
  }
  ctx.ocg_state().begin_ocmd(*raw->as_direct());
  return true;
}

}  // namespace pdf_interpret::x_object
