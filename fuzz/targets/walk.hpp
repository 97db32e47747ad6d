// Shared by the document targets: reads everything reachable from an object,
// within a step budget so that one input stays fast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/pdf.hpp"

namespace fuzz {

inline std::shared_ptr<const std::vector<uint8_t>> copy(const uint8_t* data, size_t size) {
  return std::make_shared<const std::vector<uint8_t>>(data, data + size);
}

// One walk's state: the step budget and, when streams are decoded, the streams
// already decoded (by their stored bytes), so that a stream reached from many
// places is decoded once per input.
struct Walk {
  size_t budget = 2000;
  bool decode = false;
  std::set<std::pair<const uint8_t*, size_t>> decoded;
};

inline void touch(const pdf_syntax::Object& o, int depth, Walk& w) {
  using namespace pdf_syntax;
  if (depth > 8 || w.budget == 0) return;
  --w.budget;
  if (auto ds = dict_or_stream(o)) {
    auto it = ds->first.entries();
    while (auto e = it.next()) {
      if (auto* v = e->second.as_direct()) touch(*v, depth + 1, w);
      if (auto resolved = ds->first.get<Object>(e->first)) touch(*resolved, depth + 1, w);
      (void)ds->first.get<Rect>(e->first);
    }
    if (w.decode && ds->second) {
      const Bytes raw = ds->second->raw_view();
      if (w.decoded.emplace(raw.data(), raw.size()).second) (void)ds->second->decoded();
    }
    if (depth == 0) (void)debug_string(ds->first);
  } else if (auto* a = o.as_array()) {
    auto it = a->flex_iter();
    while (auto v = it.next<Object>()) touch(*v, depth + 1, w);
    if (depth == 0) (void)debug_string(*a);
  }
}

// Splits the input into object bodies at "\nendobj\n" lines (at most 16).
inline std::vector<std::string_view> bodies(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  while (out.size() < 16 && !in.empty()) {
    size_t end = in.find("\nendobj\n");
    out.push_back(in.substr(0, end));
    in = end == std::string_view::npos ? std::string_view{} : in.substr(end + 8);
  }
  return out;
}

// A document: the catalog (1), the page tree (2), `objects` as 3, 4, ... and,
// when `page` is given, a page after them whose dictionary ends with `page`
// (say "/Resources<<...>>/Contents 9 0 R") and whose content is `content`.
inline std::optional<pdf_syntax::Pdf> document(const std::vector<std::string_view>& objects,
                                               std::optional<std::string_view> page = {},
                                               std::string_view content = {}) {
  std::string f = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  auto add = [&](std::string_view body) {
    offsets.push_back(f.size());
    f += std::to_string(offsets.size()) + " 0 obj\n";
    f += body;
    f += "\nendobj\n";
  };
  const size_t page_number = objects.size() + 3;
  add("<</Type/Catalog/Pages 2 0 R>>");
  add(page ? "<</Type/Pages/Kids[" + std::to_string(page_number) + " 0 R]/Count 1>>"
           : std::string("<</Type/Pages/Kids[]/Count 0>>"));
  for (auto body : objects) add(body);
  if (page) {
    add("<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents " +
        std::to_string(page_number + 1) + " 0 R" + std::string(*page) + ">>");
    add("<</Length " + std::to_string(content.size()) + ">>stream\n" + std::string(content) +
        "\nendstream");
  }
  size_t xref = f.size();
  f += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f\r\n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", off);
    f += line;
  }
  f += "trailer\n<</Size " + std::to_string(offsets.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
       std::to_string(xref) + "\n%%EOF\n";
  auto pdf = pdf_syntax::Pdf::new_with_password(
      copy(reinterpret_cast<const uint8_t*>(f.data()), f.size()), {});
  if (!pdf) return std::nullopt;
  return std::move(*pdf);
}

// A document whose objects 3, 4, ... are the input's bodies, with the catalog,
// page tree and table around them; for targets whose entry takes an object
// rather than a file.
inline std::optional<pdf_syntax::Pdf> object_document(const uint8_t* data, size_t size) {
  return document(bodies(data, size));
}

}  // namespace fuzz
