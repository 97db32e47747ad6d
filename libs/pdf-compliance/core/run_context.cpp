#include "pdf-compliance/core/run_context.hpp"

#include "pdf-compliance/metadata/xmp_text.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Stream;

RunContext::RunContext(const pdf_syntax::Pdf& pdf, PdfALevel level, RunOptions options)
    : pdf_(pdf), level_(level), options_(options), objects_(check::ObjectCache::build(pdf)) {}

std::optional<Dict> RunContext::catalog() const {
  auto root = pdf_.xref().root_id();
  if (!root) return std::nullopt;
  return pdf_.xref().get<Dict>(*root);
}

bool RunContext::keep(const DecodedBytes& bytes) {
  if (stats_.kept + bytes->size() > options_.decode_budget) {
    ++stats_.over_budget;
    return false;
  }
  stats_.kept += bytes->size();
  return true;
}

DecodedBytes RunContext::decode(const Stream& s) {
  pdf_syntax::Bytes raw = s.raw_view();
  Key key{raw.data(), raw.size()};
  if (auto it = decoded_.find(key); it != decoded_.end()) {
    ++stats_.reused;
    return it->second.bytes;
  }
  ++stats_.decodes;
  auto out = s.decoded();
  if (!out) {
    decoded_[key] = Entry{nullptr, true};
    return nullptr;
  }
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(*out));
  if (keep(bytes)) decoded_[key] = Entry{bytes, false};
  return bytes;
}

std::optional<std::vector<DecodedBytes>> RunContext::page_content_parts(size_t index) {
  std::string key;
  return content_parts(index, key);
}

std::optional<std::vector<DecodedBytes>> RunContext::content_parts(size_t index, std::string& key) {
  const auto* page = pdf_.pages().pages().get(index);
  if (!page) return std::nullopt;
  const Dict& dict = page->page_dict();
  if (auto s = dict.get<Stream>("Contents")) {
    auto bytes = decode(*s);
    if (!bytes) return std::nullopt;
    return std::vector<DecodedBytes>{std::move(bytes)};
  }
  auto arr = dict.get<Array>("Contents");
  if (!arr) return std::nullopt;
  // A content array is bounded as a whole by its streams' decode limit, as the
  // page list joins it: one large stream listed many times would multiply it.
  std::vector<DecodedBytes> parts;
  uint64_t total = 0;
  auto it = arr->iter<Stream>();
  while (auto s = it.next()) {
    auto bytes = decode(*s);
    if (!bytes) continue;
    total += bytes->size() + 1;
    if (total > s->decoded_limit()) break;
    parts.push_back(std::move(bytes));
    const Key k{s->raw_view().data(), s->raw_view().size()};
    key.append(reinterpret_cast<const char*>(&k), sizeof k);
  }
  return parts;
}

DecodedBytes RunContext::page_content(size_t index) {
  const auto* page = pdf_.pages().pages().get(index);
  if (!page) return nullptr;
  if (auto s = page->page_dict().get<Stream>("Contents")) return decode(*s);
  std::string key;
  auto parts = content_parts(index, key);
  if (!parts) return nullptr;
  if (auto it = joined_.find(key); it != joined_.end()) {
    ++stats_.reused;
    return it->second.bytes;
  }
  size_t size = 0;
  for (const auto& p : *parts) size += p->size() + 1;
  auto all = std::make_shared<std::vector<uint8_t>>();
  all->reserve(size);
  for (const auto& p : *parts) {
    all->insert(all->end(), p->begin(), p->end());
    all->push_back(' ');
  }
  DecodedBytes joined = std::move(all);
  if (keep(joined)) joined_[key] = Entry{joined, false};
  return joined;
}

const std::optional<std::vector<uint8_t>>& RunContext::xmp_packet() {
  if (!xmp_) xmp_ = check::get_xmp_metadata(pdf_, [this](const Stream& s) { return decode(s); });
  return *xmp_;
}

}  // namespace pdf_compliance
