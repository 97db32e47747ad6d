#include "pdf-compliance/core/painted_xobjects.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"

namespace pdf_compliance {

namespace {

bool white(uint8_t c) { return bytes::is_white(c); }
bool delimiter(uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
int hex(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The names before each "Do" standing as a token of its own. Bytes inside
// strings or inline images can only add names, which errs on the side of
// looking at a resource.
std::unordered_set<std::string> painted_names(std::span<const uint8_t> b) {
  std::unordered_set<std::string> out;
  const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
  for (size_t i = text.find("Do"); i != std::string_view::npos; i = text.find("Do", i + 1)) {
    if (i + 2 < b.size() && !white(b[i + 2]) && !delimiter(b[i + 2])) continue;
    if (i > 0 && !white(b[i - 1]) && !delimiter(b[i - 1])) continue;
    size_t end = i;
    while (end > 0 && white(b[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !white(b[start - 1]) && !delimiter(b[start - 1])) --start;
    if (start == 0 || b[start - 1] != '/') continue;
    std::string name;
    for (size_t k = start; k < end; ++k) {
      if (b[k] == '#' && k + 2 < end && hex(b[k + 1]) >= 0 && hex(b[k + 2]) >= 0) {
        name += static_cast<char>(hex(b[k + 1]) * 16 + hex(b[k + 2]));
        k += 2;
      } else {
        name += static_cast<char>(b[k]);
      }
    }
    out.insert(std::move(name));
  }
  return out;
}

struct PaintedXObjects {
  // None: the page's content could not be read, so everything counts.
  std::unordered_map<size_t, std::optional<std::unordered_set<std::string>>> pages;
};

}  // namespace

bool page_paints_xobject(RunContext& run, size_t index, std::string_view name) {
  auto& pages = run.extension<PaintedXObjects>().pages;
  auto it = pages.find(index);
  if (it == pages.end()) {
    std::optional<std::unordered_set<std::string>> names;
    if (index < run.pdf().pages().len()) {
      if (run.pdf().pages().get(index).page_dict().contains_key("Contents")) {
        DecodedBytes content = run.page_content(index);
        if (content && content->size() <= kMaxPaintScan) names = painted_names(*content);
      } else {
        names.emplace();  // no content: nothing painted
      }
    }
    it = pages.emplace(index, std::move(names)).first;
  }
  return !it->second || it->second->contains(std::string(name));
}

}  // namespace pdf_compliance
