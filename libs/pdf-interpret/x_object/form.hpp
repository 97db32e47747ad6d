// Form XObjects: the decoded record a form is drawn from, the forms kept per
// document, and the optional content an XObject enters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "pdf-interpret/cache.hpp"
#include "pdf-interpret/fwd.hpp"
#include "pdf-interpret/warning.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "support/geometry.hpp"

namespace pdf_syntax {
class Resources;
class Stream;
class XRef;
}  // namespace pdf_syntax

namespace pdf_interpret::x_object {

struct FormXObject {
  std::vector<std::uint8_t> content;  // decoded
  pdf_syntax::Dict dict;              // the stream's dictionary
  pdf_syntax::Dict resources;         // empty when absent
  support::Affine matrix;             // identity when absent
  std::array<float, 4> bbox{};
  bool is_transparency_group = false;
  bool isolated = false;  // the group's /I
  // Identity of the stream while it runs, to refuse forms that draw themselves.
  const void* identity = nullptr;

  // Nothing when the content does not decode (a size-limit failure is sent to
  // `sink`) or the BBox is missing.
  static std::optional<FormXObject> create(const pdf_syntax::Stream& stream,
                                           const interpret::WarningSink& sink);
};

// Forms decoded once per document: pages (and forms) that draw the same form
// stream share its decoded content. Forms that fail to decode are not kept,
// so each run reports them; past a byte budget, further forms decode per
// drawing.
class DocumentForms {
 public:
  explicit DocumentForms(const pdf_syntax::XRef& xref, std::size_t max_bytes = kMaxBytes)
      : xref_(&xref), max_bytes_(max_bytes) {}

  // Another document's request decodes without the cache.
  std::shared_ptr<const FormXObject> get_or_create(const pdf_syntax::Stream& stream,
                                                   const pdf_syntax::XRef& xref,
                                                   const interpret::WarningSink& sink);

  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

 private:
  const pdf_syntax::XRef* xref_;
  const std::size_t max_bytes_;
  std::mutex mutex_;
  std::unordered_map<cache::Key, std::shared_ptr<const FormXObject>, cache::KeyHash> forms_;
  std::size_t bytes_ = 0;
};

// Enters the optional content of an XObject's OC entry; true when it pushed.
bool xobject_oc(const pdf_syntax::Dict& dict, context::Context& ctx);

}  // namespace pdf_interpret::x_object
