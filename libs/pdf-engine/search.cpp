/*
 * Lists the pages whose text contains a query by lower-casing both and testing for a substring.
 */
#include "pdf-engine/search.hpp"

#include "pdf-engine/text_unicode.hpp"

namespace pdf_engine {

std::vector<size_t> search_pages(std::string_view query, size_t page_count,
                                 const std::function<std::string(size_t)>& page_text) {
  std::string needle = lower_case(query);
  std::vector<size_t> found;
  for (size_t i = 0; i < page_count; ++i) {
    // Fetched before the empty-query test, so the callback runs for every page regardless.
    std::string text = page_text(i);
    if (needle.empty() || lower_case(text).find(needle) != std::string::npos) found.push_back(i);
  }
  return found;
}

}  // namespace pdf_engine
