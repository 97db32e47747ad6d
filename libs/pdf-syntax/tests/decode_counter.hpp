// Object-stream decodes counted per document through the library's test
// hook; installed by including this header.
#pragma once

#include <cstddef>
#include <mutex>
#include <unordered_map>

#include "pdf-syntax/data.hpp"

namespace decode_counter {

inline std::mutex mutex;
inline std::unordered_map<const pdf_syntax::Data*, size_t> counts;

inline void on_event(const pdf_syntax::Data& d, pdf_syntax::test_hooks::DataEvent e) {
  std::lock_guard lock(mutex);
  if (e == pdf_syntax::test_hooks::DataEvent::Destroyed) {
    counts.erase(&d);
  } else {
    ++counts[&d];
  }
}

inline const bool installed = [] {
  pdf_syntax::test_hooks::data_event.store(&on_event);
  return true;
}();

// Decodes run so far for `d`.
inline size_t of(const pdf_syntax::Data& d) {
  std::lock_guard lock(mutex);
  auto it = counts.find(&d);
  return it == counts.end() ? 0 : it->second;
}
inline size_t of(const pdf_syntax::Data* d) { return of(*d); }

}  // namespace decode_counter
