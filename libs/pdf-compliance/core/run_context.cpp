#include "pdf-compliance/core/run_context.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "pdf-compliance/metadata/xmp_text.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/big_buffer.hpp"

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

struct RunContext::Inflater {
  z_stream zs{};
  bool ready = false;
  uint8_t* buf = nullptr;
  size_t size = 0;
  ~Inflater() {
    if (ready) inflateEnd(&zs);
    support::big_buffer::deallocate(buf, size);
  }
  // Makes the buffer `want` bytes, keeping its first `used`.
  void grow(size_t want, size_t used) {
    auto* p = static_cast<uint8_t*>(support::big_buffer::allocate(want));
    if (used) std::memcpy(p, buf, used);
    support::big_buffer::deallocate(buf, size);
    buf = p;
    size = want;
  }
};

DecodedBytes RunContext::inflate_kept(const Stream& s, bool& kept) {
  // Larger output goes the general way, whose caps lie above this; the
  // buffer, kept for the run, grows no larger.
  constexpr size_t kMostDirect = size_t{8} << 20;
  if (s.filters().size() != 1 || s.filters()[0] != pdf_syntax::Filter::FlateDecode) return nullptr;
  if (s.decode_params()[0].len() != 0 || pdf_.xref().decryptor()) return nullptr;
  const size_t most = static_cast<size_t>(std::min<uint64_t>(s.decoded_limit(), kMostDirect));
  pdf_syntax::Bytes raw = s.raw_view();
  if (!inflater_) inflater_ = std::make_shared<Inflater>();
  Inflater& in = *inflater_;
  if (in.ready) {
    in.ready = inflateReset2(&in.zs, 15) == Z_OK;
  } else {
    in.zs = z_stream{};
    in.ready = inflateInit2(&in.zs, 15) == Z_OK;
  }
  if (!in.ready) return nullptr;
  if (in.size == 0) in.grow(size_t{256} << 10, 0);
  z_stream& zs = in.zs;
  size_t in_pos = 0, out_pos = 0;
  while (true) {
    if (out_pos == in.size) {
      if (out_pos >= most) return nullptr;
      in.grow(std::min(out_pos * 2, most), out_pos);
    }
    const size_t in_chunk = std::min<size_t>(raw.size() - in_pos, 1u << 30);
    const size_t out_chunk = std::min<size_t>(in.size - out_pos, 1u << 30);
    zs.next_in = const_cast<Bytef*>(raw.data() + in_pos);
    zs.avail_in = static_cast<uInt>(in_chunk);
    zs.next_out = in.buf + out_pos;
    zs.avail_out = static_cast<uInt>(out_chunk);
    const int rc = inflate(&zs, Z_FINISH);
    in_pos += in_chunk - zs.avail_in;
    out_pos += out_chunk - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if ((rc == Z_OK || rc == Z_BUF_ERROR) && zs.avail_out == 0) continue;
    return nullptr;
  }
  if (out_pos > most) return nullptr;
  if (!(kept = keep(out_pos)))
    return std::make_shared<const DecodedData>(std::vector<uint8_t>(in.buf, in.buf + out_pos));
  return copy_kept(in.buf, out_pos);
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
  return joined;
}

const std::optional<std::vector<uint8_t>>& RunContext::xmp_packet() {
  if (!xmp_) xmp_ = check::get_xmp_metadata(pdf_, [this](const Stream& s) { return decode(s); });
  return *xmp_;
}

}  // namespace pdf_compliance
