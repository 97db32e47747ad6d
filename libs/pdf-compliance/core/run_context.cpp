#include "pdf-compliance/core/run_context.hpp"

#include <algorithm>
#include <cstring>

#include "pdf-compliance/metadata/xmp_text.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/filter/flate.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/big_buffer.hpp"

namespace pdf_compliance {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Stream;

RunContext::RunContext(const pdf_syntax::Pdf& pdf, PdfALevel level, RunOptions options)
    : pdf_(pdf), level_(level), options_(options), objects_(check::ObjectCache::build(pdf)) {
  // Files that fail tend to fail on every page: room for a few dozen issues a
  // page spares the list's moves as it doubles (a large file reports
  // thousands). Room not used is never touched.
  constexpr size_t kIssuesPerPage = 40, kMostReserved = size_t{1} << 16;
  issues_.reserve(std::min(kMostReserved, 64 + kIssuesPerPage * pdf.pages().len()));
}

std::optional<Dict> RunContext::catalog() const {
  auto root = pdf_.xref().root_id();
  if (!root) return std::nullopt;
  return pdf_.xref().get<Dict>(*root);
}

bool RunContext::keep(size_t size) {
  if (stats_.kept + size > options_.decode_budget) {
    ++stats_.over_budget;
    return false;
  }
  stats_.kept += size;
  return true;
}

uint8_t* RunContext::reserve(size_t size, std::shared_ptr<const void>& owner) {
  // Bytes past a quarter block get a block of their own, so that the blocks
  // waste at most a quarter; blocks are mapped in huge pages.
  constexpr size_t kBlock = size_t{4} << 20;
  auto make = [](size_t bytes) {
    void* p = support::big_buffer::allocate(bytes);
    return std::shared_ptr<uint8_t>(static_cast<uint8_t*>(p), [bytes](uint8_t* q) {
      support::big_buffer::deallocate(q, bytes);
    });
  };
  if (size > kBlock / 4) {
    auto own = make(size);
    owner = own;
    return own.get();
  }
  if (!block_ || block_size_ - block_used_ < size) {
    block_ = make(kBlock);
    block_size_ = kBlock;
    block_used_ = 0;
  }
  uint8_t* p = block_.get() + block_used_;
  block_used_ += size;
  owner = block_;
  return p;
}

DecodedBytes RunContext::inflate_kept(const Stream& s, bool& kept) {
  // Larger output goes the general way, whose caps lie above this.
  constexpr size_t kMostDirect = size_t{8} << 20;
  if (s.filters().size() != 1 || s.filters()[0] != pdf_syntax::Filter::FlateDecode) return nullptr;
  if (s.decode_params()[0].len() != 0 || pdf_.xref().decryptor()) return nullptr;
  const size_t most = static_cast<size_t>(std::min<uint64_t>(s.decoded_limit(), kMostDirect));
  // Inflated straight into the current block's free room when it fits there,
  // sparing a copy of every kept byte; larger output is copied as before.
  std::span<uint8_t> room;
  if (block_) room = {block_.get() + block_used_, block_size_ - block_used_};
  auto out = pdf_syntax::filter::flate::inflate_complete(s.raw_view(), most, room);
  if (!out) return nullptr;
  if (!(kept = keep(out->size())))
    return std::make_shared<const DecodedData>(std::vector<uint8_t>(out->begin(), out->end()));
  if (!room.empty() && out->data() == room.data()) {
    block_used_ += out->size();
    return std::make_shared<const DecodedData>(room.data(), out->size(),
                                               std::shared_ptr<const void>(block_));
  }
  return copy_kept(out->data(), out->size());
}

DecodedBytes RunContext::copy_kept(const uint8_t* data, size_t size) {
  std::shared_ptr<const void> owner;
  uint8_t* p = reserve(size, owner);
  if (size) std::memcpy(p, data, size);
  return std::make_shared<const DecodedData>(p, size, std::move(owner));
}

DecodedBytes RunContext::decode(const Stream& s) {
  pdf_syntax::Bytes raw = s.raw_view();
  Key key{raw.data(), raw.size()};
  if (auto it = decoded_.find(key); it != decoded_.end()) {
    ++stats_.reused;
    return it->second.bytes;
  }
  ++stats_.decodes;
  bool kept = false;
  if (auto direct = inflate_kept(s, kept)) {
    if (kept) decoded_[key] = Entry{direct, false};
    return direct;
  }
  auto out = s.decoded();
  if (!out) {
    decoded_[key] = Entry{nullptr, true};
    return nullptr;
  }
  if (!keep(out->size())) return std::make_shared<const DecodedData>(std::move(*out));
  auto bytes = copy_kept(out->data(), out->size());
  decoded_[key] = Entry{bytes, false};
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
  if (auto it = pages_kept_.find(index); it != pages_kept_.end()) {
    stats_.reused += it->second.reuses;
    return it->second.bytes;
  }
  const auto* page = pdf_.pages().pages().get(index);
  if (!page) return nullptr;
  if (auto s = page->page_dict().get<Stream>("Contents")) {
    auto bytes = decode(*s);
    const pdf_syntax::Bytes raw = s->raw_view();
    if (auto it = decoded_.find(Key{raw.data(), raw.size()});
        bytes && it != decoded_.end() && it->second.bytes == bytes)
      pages_kept_[index] = PageKept{bytes, 1};
    return bytes;
  }
  // Every decode() call counts one decode or one reuse.
  const size_t calls_before = stats_.decodes + stats_.reused;
  std::string key;
  auto parts = content_parts(index, key);
  if (!parts) return nullptr;
  const size_t calls = stats_.decodes + stats_.reused - calls_before;
  if (auto it = joined_.find(key); it != joined_.end()) {
    ++stats_.reused;
    if (it->second.bytes) pages_kept_[index] = PageKept{it->second.bytes, calls + 1};
    return it->second.bytes;
  }
  size_t size = 0;
  for (const auto& p : *parts) size += p->size() + 1;
  auto join = [&](uint8_t* out) {
    for (const auto& p : *parts) {
      if (!p->empty()) std::memcpy(out, p->data(), p->size());
      out += p->size();
      *out++ = ' ';
    }
  };
  if (!keep(size)) {
    std::vector<uint8_t> all(size);
    join(all.data());
    return std::make_shared<const DecodedData>(std::move(all));
  }
  std::shared_ptr<const void> owner;
  uint8_t* p = reserve(size, owner);
  join(p);
  auto joined = std::make_shared<const DecodedData>(p, size, std::move(owner));
  joined_[key] = Entry{joined, false};
  pages_kept_[index] = PageKept{joined, calls + 1};
  return joined;
}

const std::optional<std::vector<uint8_t>>& RunContext::xmp_packet() {
  if (!xmp_) xmp_ = check::get_xmp_metadata(pdf_, [this](const Stream& s) { return decode(s); });
  return *xmp_;
}

}  // namespace pdf_compliance
