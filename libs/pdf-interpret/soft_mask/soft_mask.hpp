// Soft masks set by an extended graphics state's SMask dictionary: what the
// device needs to render the mask's group later, captured when gs runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "pdf-interpret/budget.hpp"
#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/color/color_space.hpp"
#include "pdf-interpret/function/function.hpp"
#include "pdf-interpret/fwd.hpp"
#include "pdf-interpret/settings.hpp"
#include "pdf-interpret/types.hpp"
#include "pdf-interpret/x_object/form.hpp"
#include "pdf-syntax/page/resources.hpp"
#include "pdf-syntax/reader.hpp"
#include "support/geometry.hpp"

namespace pdf_syntax {
class Dict;
class XRef;
}  // namespace pdf_syntax

namespace pdf_interpret::soft_mask {

enum class MaskType : std::uint8_t { Luminosity, Alpha };

// Immutable once made; shared as types::SoftMaskRef.
class SoftMask {
 public:
  // Nothing (and no warning) when the dictionary makes no usable mask.
  static std::optional<SoftMask> create(const pdf_syntax::Dict& dict, context::Context& ctx,
                                        pdf_syntax::Resources resources);

  // A fresh context for running the mask's group under the CTM captured at
  // gs, sharing the nesting bound of the run that set the mask; nothing when
  // the mask was made without a document.
  std::optional<context::Context> group_context() const;
  const pdf_syntax::Resources& resources() const { return resources_; }

  // The backdrop: BC in the group's colour space (Luminosity), else
  // DeviceGray 0; alpha 1.
  color::Color background_color() const { return background_; }
  MaskType mask_type() const { return mask_type_; }
  // From TR; absent for Identity or anything that is not a function.
  const std::optional<function::Function>& transfer_function() const { return transfer_; }
  const x_object::FormXObject& group() const { return group_; }
  pdf_syntax::ObjectIdentifier group_id() const { return group_id_; }
  // The CTM when the mask was set (the group's BBox and Matrix are in group()).
  const support::Affine& transform() const { return transform_; }
  // The interpreter's clip box when the mask was set, device space.
  const support::Rect& bbox() const { return bbox_; }

  // Key of a rendered mask: the group reference, the CTM, the type, the
  // backdrop, the transfer function and the clip box all enter it, so masks
  // that differ in any of them are never shared.
  cache::Key cache_key() const { return key_; }

 private:
  SoftMask(x_object::FormXObject group, pdf_syntax::Resources resources)
      : group_(std::move(group)), resources_(std::move(resources)) {}

  interpret::InterpreterSettings settings_;
  x_object::FormXObject group_;
  color::Color background_{{0.0f}, color::ColorSpace::device_gray(), 1.0f};
  pdf_syntax::Resources resources_;
  cache::Cache cache_;
  const pdf_syntax::XRef* xref_ = nullptr;
  std::shared_ptr<context::RunBudget> budget_;
  pdf_syntax::ObjectIdentifier group_id_;
  support::Affine transform_;
  support::Rect bbox_;
  std::optional<function::Function> transfer_;
  MaskType mask_type_ = MaskType::Luminosity;
  cache::Key key_{};
};

// The soft mask of an SMask dictionary; empty when it makes none.
types::SoftMaskRef create_soft_mask(const pdf_syntax::Dict& dict, context::Context& ctx,
                                    const pdf_syntax::Resources& resources);

}  // namespace pdf_interpret::soft_mask
