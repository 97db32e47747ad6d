/*
 * Splits a resource dictionary into one dictionary per category when a scope is built, then
 * answers a named lookup from this scope's dictionary and, on a miss, from the same category in
 * each ancestor. The builders all end in the `create` overload that takes a shared parent, which
 * fills the scope once. The lookups change nothing, so many scopes can hang under one parent
 * chain.
 */
#include "pdf-syntax/page/resources.hpp"

#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/object/stream.hpp"

namespace pdf_syntax {

namespace {

// Walks the chain from `scope` upwards until `lookup` gives a value.
template <class T, class F>
std::optional<T> up_the_chain(const Resources* scope, F lookup) {
  // The nearest scope wins. An inner font entry that does not read as a dictionary counts as a
  // miss, so an outer font of the same name is still found.
  for (; scope; scope = scope->parent())
    if (auto v = lookup(*scope)) return v;
  return std::nullopt;
}

}  // namespace

const Dict& shared_empty_dict() {
  // Built on first use, so the default members of `Resources` can copy it even during static
  // initialisation.
  static const Dict empty = Dict::empty();
  return empty;
}

Dict dict_or_empty(const Dict& d, std::string_view key) {
  auto v = d.get<Dict>(key);
  return v ? std::move(*v) : shared_empty_dict();
}

Resources Resources::create(Dict resources, std::optional<Resources> parent,
                            const ReaderContext& ctx) {
  std::shared_ptr<const Resources> shared;
  // Without a parent the pointer stays null, which is what ends the walk up the chain.
  if (parent) shared = std::make_shared<const Resources>(std::move(*parent));
  return create(std::move(resources), std::move(shared), ctx);
}

Resources Resources::create(Dict resources, std::shared_ptr<const Resources> parent,
                            const ReaderContext& ctx) {
  Resources r;
  r.ext_g_states_ = dict_or_empty(resources, "ExtGState");
  r.fonts_ = dict_or_empty(resources, "Font");
  r.color_spaces_ = dict_or_empty(resources, "ColorSpace");
  r.x_objects_ = dict_or_empty(resources, "XObject");
  r.patterns_ = dict_or_empty(resources, "Pattern");
  r.shadings_ = dict_or_empty(resources, "Shading");
  r.properties_ = dict_or_empty(resources, "Properties");
  r.parent_ = std::move(parent);
  r.ctx_ = ctx;
  return r;
}

Resources Resources::from_parent(Dict resources, Resources parent) {
  // Copied out first: building the parent argument moves `parent` away, and a reference to its
  // context would then see a moved-from value.
  ReaderContext ctx = parent.ctx_;
  return create(std::move(resources), std::move(parent), ctx);
}

std::optional<Dict> Resources::get_ext_g_state(const Name& name) const {
  return up_the_chain<Dict>(
      this, [&](const Resources& s) { return s.ext_g_states_.get<Dict>(name.bytes_text()); });
}

std::optional<Dict> Resources::get_font(const Name& name) const {
  return up_the_chain<Dict>(
      this, [&](const Resources& s) { return s.fonts_.get<Dict>(name.bytes_text()); });
}

std::optional<Object> Resources::get_color_space(const Name& name) const {
  return up_the_chain<Object>(
      this, [&](const Resources& s) { return s.color_spaces_.get<Object>(name); });
}

std::optional<Object> Resources::get_pattern(const Name& name) const {
  return up_the_chain<Object>(this,
                              [&](const Resources& s) { return s.patterns_.get<Object>(name); });
}

std::optional<Object> Resources::get_shading(const Name& name) const {
  return up_the_chain<Object>(this,
                              [&](const Resources& s) { return s.shadings_.get<Object>(name); });
}

std::optional<Stream> Resources::get_x_object(const Name& name) const {
  return up_the_chain<Stream>(this,
                              [&](const Resources& s) { return s.x_objects_.get<Stream>(name); });
}

}  // namespace pdf_syntax
