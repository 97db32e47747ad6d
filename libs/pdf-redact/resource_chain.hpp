// Resource names looked up as readers and the search look them up, for the
// passes that edit pages: a page's own /Resources first, then each
// ancestor's up the page tree; a form's (or an appearance's) own, then those
// of the scope it is drawn in. A name one scope lacks, or holds as a value
// no reader takes there, is looked up in the next. The passes read one
// dictionary standing for such a chain.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "mardo/document.hpp"

namespace pdf_redact::resource_chain {

using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Document;
using tarnwick_mardo::ObjectId;

// One dictionary for a chain of resource dictionaries, nearest first: the
// nearest's entries, each category of named resources holding every name
// some scope gives, as the nearest that gives it writes it. A category only
// one scope has keeps its value as written there.
Dictionary flatten(const Document& doc, std::span<const Dictionary* const> chain);

// The page's resources, its own over its ancestors'; none when no scope has any.
std::optional<Dictionary> page_resources(const Document& doc, ObjectId page);

// The dictionaries a walk makes for forms drawn in a scope, kept while it runs.
class Scopes {
 public:
  explicit Scopes(const Document& doc) : doc_(doc) {}
  // `own` over `outer`; either alone when the other is absent.
  const Dictionary* nested(const Dictionary* own, const Dictionary* outer);

 private:
  const Document& doc_;
  std::map<std::pair<const Dictionary*, const Dictionary*>, std::unique_ptr<const Dictionary>>
      made_;
};

}  // namespace pdf_redact::resource_chain
