// Every object of the file read once for the whole-file walks of a run.
#pragma once

#include <vector>

#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/pdf.hpp"

namespace pdf_compliance::check {

// Files with more table entries than this get an empty cache.
inline constexpr size_t kObjectCacheMaxEntries = 20000;

struct ObjectCache {
  // In the document's object order (by position in the file); objects that
  // cannot be read are left out.
  std::vector<pdf_syntax::Object> objects;
  // Whether the file was small enough for the cache to be filled.
  bool filled = false;

  static ObjectCache build(const pdf_syntax::Pdf& pdf);
};

}  // namespace pdf_compliance::check
