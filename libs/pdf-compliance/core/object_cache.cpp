/*
 * Reads a document's objects into memory in one pass, unless its table is too large.
 */
#include "pdf-compliance/core/object_cache.hpp"

namespace pdf_compliance::check {

ObjectCache ObjectCache::build(const pdf_syntax::Pdf& pdf) {
  ObjectCache cache;
  // Leaves `filled` false, which tells this case from a file without readable objects.
  if (pdf.len() > kObjectCacheMaxEntries) return cache;
  cache.filled = true;
  auto it = pdf.objects();
  cache.objects.reserve(it.remaining());
  while (auto o = it.next()) cache.objects.push_back(std::move(*o));
  return cache;
}

}  // namespace pdf_compliance::check
