// Optional content under the document's default configuration: which groups
// are off, and the visibility stack driven by marked content.
#pragma once

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "pdf-syntax/reader.hpp"

namespace pdf_syntax {
class Dict;
class XRef;
}  // namespace pdf_syntax

namespace pdf_interpret::ocg {

class OcgState {
 public:
  OcgState() = default;
  // From the catalog's OCProperties; a document without one hides nothing.
  static OcgState from_catalog(const pdf_syntax::XRef& xref);

  // Marked content governed by a group (or a membership dictionary) found
  // under the reference `id`.
  void begin_ocg(const pdf_syntax::Dict& dict, pdf_syntax::ObjectIdentifier id);
  // Marked content governed by a membership dictionary.
  void begin_ocmd(const pdf_syntax::Dict& dict);
  // Marked content unrelated to optional content: inherits visibility.
  void begin_marked_content();
  // EMC: pops one entry; nothing on an empty stack.
  void end_marked_content();

  // Painting is suppressed while this is false.
  bool is_visible() const { return stack_.empty() || stack_.back(); }
  std::size_t depth() const { return stack_.size(); }
  // Drops entries above `depth` (marked content left open by nested content).
  void truncate(std::size_t depth) {
    if (stack_.size() > depth) stack_.resize(depth);
  }
  bool is_hidden(pdf_syntax::ObjectIdentifier id) const { return hidden_.contains(id); }

 private:
  void push(bool visible) { stack_.push_back(visible && is_visible()); }
  std::vector<bool> stack_;
  std::unordered_set<pdf_syntax::ObjectIdentifier, pdf_syntax::ObjectIdentifierHash> hidden_;
};

}  // namespace pdf_interpret::ocg
