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

void RunContext::keep(std::unordered_map<Key, Entry, KeyHash>& map, Key key,
                      const DecodedBytes& bytes) {
  if (stats_.kept + bytes->size() > options_.decode_budget) {
    ++stats_.over_budget;
    return;
  }
  stats_.kept += bytes->size();
  map[key] = Entry{bytes, false};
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
  keep(decoded_, key, bytes);
  return bytes;
}

DecodedBytes RunContext::page_content(size_t index) {
  const auto* page = pdf_.pages().pages().get(index);
  if (!page) return nullptr;
  const Dict& dict = page->page_dict();
  if (auto s = dict.get<Stream>("Contents")) return decode(*s);
  auto arr = dict.get<Array>("Contents");
  if (!arr) return nullptr;
  pdf_syntax::Bytes body = arr->data();
  Key key{body.data(), body.size()};
  if (auto it = joined_.find(key); it != joined_.end()) {
    ++stats_.reused;
    return it->second.bytes;
  }
  // A content array is bounded as a whole by its streams' decode limit, as the
  // page list joins it: one large stream listed many times would multiply it.
  auto all = std::make_shared<std::vector<uint8_t>>();
  auto it = arr->iter<Stream>();
  while (auto s = it.next()) {
    auto bytes = decode(*s);
    if (!bytes) continue;
    const uint64_t total = uint64_t{all->size()} + bytes->size() + 1;
    if (total > s->decoded_limit()) break;
    all->insert(all->end(), bytes->begin(), bytes->end());
    all->push_back(' ');
  }
  DecodedBytes joined = std::move(all);
  keep(joined_, key, joined);
  return joined;
}

const std::optional<std::vector<uint8_t>>& RunContext::xmp_packet() {
  if (!xmp_) xmp_ = check::get_xmp_metadata(pdf_, [this](const Stream& s) { return decode(s); });
  return *xmp_;
}

}  // namespace pdf_compliance
