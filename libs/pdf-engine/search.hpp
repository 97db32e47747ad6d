// Finding the pages whose text contains a query, in any letter case.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pdf_engine {

// Indices below `page_count`, ascending, of the pages whose lower-cased text
// holds the lower-cased query; every page for an empty query. `page_text`
// is asked for each page once, in order.
std::vector<size_t> search_pages(std::string_view query, size_t page_count,
                                 const std::function<std::string(size_t)>& page_text);

}  // namespace pdf_engine
