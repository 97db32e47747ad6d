/*
 * Turns a soft-mask dictionary into an immutable object that can be rendered later.
 * SoftMask::create first checks the group, its colour space and the mask type, giving up at the
 * first one that fails, then copies what it needs from the running context and last hashes the
 * result into a key. group_context later builds a new context from that copy, so changes to the
 * graphics state after creation do not reach the mask. The cross-reference table is held by plain
 * pointer and must outlive the mask.
 */
#include "pdf-interpret/soft_mask/soft_mask.hpp"

#include <bit>
#include <cstring>

#include "pdf-interpret/context.hpp"
#include "pdf-syntax/object/array.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/number.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_interpret::soft_mask {

using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;

namespace {

// Bytes go in lowest first whatever the host's order: 258 is written as 2, 1, 0, 0.
void write_i32(support::SipHasher13& h, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  const std::uint8_t b[4] = {std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16),
                             std::uint8_t(u >> 24)};
  h.write(std::span<const std::uint8_t>(b, 4));
}

// Hashes the bit pattern, so 0.0 and -0.0 give different keys.
void write_f64(support::SipHasher13& h, double v) { h.write_u64(std::bit_cast<std::uint64_t>(v)); }

void write_key(support::SipHasher13& h, const cache::Key& k) {
  h.write_u64(k.lo);
  h.write_u64(k.hi);
}

}  // namespace

std::optional<SoftMask> SoftMask::create(const Dict& dict, context::Context& ctx,
                                         pdf_syntax::Resources resources) {
  // The raw entry is read for its reference, whose object id identifies the group in the key. A G
  // that is not a reference makes no mask.
  auto raw = dict.get_raw<pdf_syntax::Stream>("G");
  if (!raw || !raw->as_ref()) return std::nullopt;
  const pdf_syntax::ObjectIdentifier id = raw->as_ref()->id();
  auto stream = dict.get<pdf_syntax::Stream>("G");
  if (!stream) return std::nullopt;
  const auto& sink = ctx.settings().warning_sink;
  auto form = x_object::FormXObject::create(*stream, sink);
  if (!form) return std::nullopt;
  auto group = form->dict.get<Dict>("Group");
  if (!group) return std::nullopt;
  // A group colour space is required for both types, though only a Luminosity mask with BC goes on
  // to use it.
  auto cs_obj = group->get<Object>("CS");
  if (!cs_obj) return std::nullopt;
  auto group_cs = color::ColorSpace::create(*cs_obj, ctx.object_cache(), sink);
  if (!group_cs) return std::nullopt;

  // Optional: without a usable function the mask is still made, with transfer left empty.
  std::optional<function::Function> transfer;
  std::optional<Object> tr = dict.get<Object>("TR");
  if (tr) transfer = function::Function::create_with_sink(*tr, sink);

  auto s = dict.get<Name>("S");
  if (!s) return std::nullopt;
  MaskType type;
  // Stays in force for Alpha, and for Luminosity without BC.
  color::Color background{{0.0f}, color::ColorSpace::device_gray(), 1.0f};
  if (*s == "Alpha") {
    type = MaskType::Alpha;
  } else if (*s == "Luminosity") {
    type = MaskType::Luminosity;
    if (auto bc = dict.get<pdf_syntax::Array>("BC")) {
      color::Components comps;
      for (const auto& n : bc->collect<pdf_syntax::Number>()) comps.push_back(n.as_f32());
      background = color::Color{std::move(comps), std::move(*group_cs), 1.0f};
    }
  } else {
    return std::nullopt;
  }

  SoftMask m(std::move(*form), std::move(resources));
  m.settings_ = ctx.settings();
  m.background_ = std::move(background);
  m.cache_ = ctx.object_cache();
  m.xref_ = &ctx.xref();
  m.budget_ = ctx.budget();
  m.group_id_ = id;
  m.transform_ = ctx.get().ctm;
  m.bbox_ = ctx.bbox();
  m.transfer_ = std::move(transfer);
  m.mask_type_ = type;

  // The group reference and the CTM first, then everything else that changes
  // the rendered mask.
  support::SipHasher13 h(0, 0);
  write_i32(h, id.obj_number);
  write_i32(h, id.gen_number);
  // The CTM is digested on its own and enters the main hash as one 128-bit key.
  support::SipHasher13 th(0, 0);
  th.write_u64(6);
  for (double c : m.transform_.m) write_f64(th, c);
  write_key(h, th.finish128());
  h.write_u8(type == MaskType::Alpha ? 1 : 0);
  // The count goes before the components, so lists of different lengths cannot run into the fields
  // that follow.
  h.write_u64(m.background_.components.size());
  for (float c : m.background_.components) h.write_u64(std::bit_cast<std::uint32_t>(c));
  h.write_u8(m.transfer_ ? 1 : 0);
  // tr is set here, since transfer_ is only ever made from it.
  if (m.transfer_) write_key(h, cache::cache_key(*tr));
  for (double v : {m.bbox_.x0, m.bbox_.y0, m.bbox_.x1, m.bbox_.y1}) write_f64(h, v);
  m.key_ = h.finish128();
  return m;
}

std::optional<context::Context> SoftMask::group_context() const {
  if (!xref_) return std::nullopt;
  context::Context ctx(transform_, bbox_, cache_, *xref_, settings_,
                       interpret::state::State(transform_));
  // Sharing the budget makes the group's run count against the same bound.
  if (budget_) ctx.share_budget(budget_);
  return ctx;
}

types::SoftMaskRef create_soft_mask(const Dict& dict, context::Context& ctx,
                                    const pdf_syntax::Resources& resources) {
  auto mask = SoftMask::create(dict, ctx, resources);
  if (!mask) return {};
  return std::make_shared<const SoftMask>(std::move(*mask));
}

}  // namespace pdf_interpret::soft_mask
