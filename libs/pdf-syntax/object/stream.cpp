#include "pdf-syntax/object/stream.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pdf-syntax/crypto/object_decryption.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/object.hpp"
#include "pdf-syntax/stream_bound.hpp"
#include "pdf-syntax/xref/xref.hpp"
#include "support/log.hpp"

namespace pdf_syntax {

namespace {

constexpr std::string_view kEndstream = "endstream";

// Spaces and tabs, then LF, CR LF or CR alone.
bool skip_stream_eol(Reader& r) {
  while (!r.at_end() && (r.cur() == ' ' || r.cur() == '\t')) r.advance(1);
  if (r.at_end()) return false;
  if (r.cur() == '\n') {
    r.advance(1);
    return true;
  }
  if (r.cur() == '\r') {
    r.advance(1);
    if (!r.at_end() && r.cur() == '\n') r.advance(1);
    return true;
  }
  return false;
}

// The /Length route; the data view, with the reader after "endstream".
std::optional<Bytes> read_by_length(Reader& r, const Dict& dict) {
  auto length = dict.get<uint32_t>("Length");
  if (!length) return std::nullopt;
  r.skip_white_spaces_and_comments();
  if (r.at_end() || !r.forward_tag("stream")) return std::nullopt;
  if (!skip_stream_eol(r)) return std::nullopt;
  size_t start = r.offset;
  size_t end = start + *length;
  if (end < start || end > r.data.size()) return std::nullopt;
  r.offset = end;
  r.skip_white_spaces();
  if (r.at_end()) return std::nullopt;
  if (!r.forward_tag(kEndstream)) return std::nullopt;
  return r.range(start, end);
}

// Scans for "stream" and the first "endstream" after it; the data ends before
// the white space that precedes "endstream". Where no "endstream" closes it
// before the next object (stream_data_bound), the data ends there; with no
// object after it, the file was cut inside this stream: its data runs to the
// end of the file, as a filter may still decode the part that is there.
std::optional<Bytes> read_by_search(Reader& r) {
  Bytes all = r.data;
  const uint8_t* base = all.data();
  size_t n = all.size();
  size_t pos = r.offset;
  const char* kw = "stream";
  const void* hit = pos < n ? memmem(base + pos, n - pos, kw, 6) : nullptr;
  if (!hit) return std::nullopt;
  r.offset = static_cast<size_t>(static_cast<const uint8_t*>(hit) - base) + 6;
  if (!skip_stream_eol(r)) return std::nullopt;
  size_t start = r.offset;
  if (start >= n) return std::nullopt;
  const size_t bound = stream_data_bound(all, start);
  // The data less the white space run before `end`, from its first byte that
  // is no NUL.
  const auto trimmed = [&](size_t end) {
    size_t p = end;
    while (p > start && is_white_space(base[p - 1])) --p;
    while (p < end && base[p] == 0) ++p;
    return p;
  };
  if (const void* end = memmem(base + start, bound - start, kEndstream.data(), kEndstream.size())) {
    const auto keyword = static_cast<size_t>(static_cast<const uint8_t*>(end) - base);
    r.offset = keyword + kEndstream.size();
    return all.subspan(start, trimmed(keyword) - start);
  }
  r.offset = bound;
  return all.subspan(start, (bound == n ? n : trimmed(bound)) - start);
}

// Name or array of names under F/Filter with DP/DecodeParms paired by position.
void build_filters(const Dict& dict, std::vector<Filter>& filters, std::vector<Dict>& params) {
  std::optional<Name> single = dict.get<Name>("F");
  if (!single) single = dict.get<Name>("Filter");
  if (single) {
    if (auto f = filter_from_name(*single)) {
      std::optional<Dict> p = dict.get<Dict>("DP");
      if (!p) p = dict.get<Dict>("DecodeParms");
      filters.push_back(*f);
      params.push_back(p ? std::move(*p) : Dict::empty());
      return;
    }
  }
  std::optional<Array> names = dict.get<Array>("F");
  if (!names) names = dict.get<Array>("Filter");
  if (!names) return;
  std::optional<Array> parms = dict.get<Array>("DP");
  if (!parms) parms = dict.get<Array>("DecodeParms");
  std::optional<ResolvedArrayIter<Object>> pit;
  if (parms) pit.emplace(parms->iter<Object>());
  auto nit = names->iter<Name>();
  while (auto name = nit.next()) {
    std::optional<Dict> p;
    if (pit) {
      if (auto o = pit->next())
        if (auto* d = o->as_dict()) p = *d;
    }
    if (auto f = filter_from_name(*name)) {
      filters.push_back(*f);
      params.push_back(p ? std::move(*p) : Dict::empty());
    }
  }
}

}  // namespace

Stream Stream::create(Bytes raw, Dict dict, uint64_t decoded_limit) {
  auto inner = std::make_shared<Inner>();
  build_filters(dict, inner->filters, inner->params);
  inner->dict = std::move(dict);
  inner->raw = raw;
  inner->limit = decoded_limit;
  return Stream(std::move(inner));
}

std::optional<Stream> Stream::read(Reader& r, const ReaderContext& ctx) {
  size_t start = r.offset;
  auto dict = Dict::read(r, ctx);
  if (!dict) {
    r.offset = start;
    return std::nullopt;
  }
  if (dict->contains_key("F")) {
    TW_WARN("pdf_syntax::object::stream",
            "encountered stream referencing external file, which is unsupported");
    return std::nullopt;
  }
  uint32_t max = ctx.limits().max_decoded_bytes;
  uint64_t limit = max == ReadLimits::kUnset ? kNoLimit : max;
  size_t after_dict = r.offset;
  if (auto data = read_by_length(r, *dict)) return create(*data, std::move(*dict), limit);
  // A dictionary the stream keyword does not follow is no stream: a search
  // past it would hand out the data of some later object.
  r.offset = after_dict;
  r.skip_white_spaces_and_comments();
  if (!r.starts_with("stream")) {
    r.offset = start;
    return std::nullopt;
  }
  TW_WARN("pdf_syntax::object::stream", "failed to parse stream, trying to parse it manually");
  if (auto data = read_by_search(r)) return create(*data, std::move(*dict), limit);
  TW_ERROR("pdf_syntax::util", "was unable to manually parse the stream");
  return std::nullopt;
}

StreamCrypt Stream::crypt() const {
  StreamCrypt c;
  if (auto type = inner_->dict.get<Name>("Type")) {
    c.is_metadata = *type == "Metadata";
    c.is_embedded_file = *type == "EmbeddedFile";
  }
  for (size_t i = 0; i < inner_->filters.size(); ++i) {
    if (inner_->filters[i] != Filter::Crypt) continue;
    auto name = inner_->params[i].get<Name>("Name");
    c.own_filter = name ? std::string(name->bytes_text()) : std::string("Identity");
    break;
  }
  return c;
}

std::optional<RawData> Stream::decrypted_raw() const {
  const ReaderContext& ctx = inner_->dict.ctx();
  if (ctx.is_detached() || ctx.in_content_stream() || ctx.decryption_suppressed())
    return RawData(inner_->raw);
  const Decryptor* dec = ctx.xref().decryptor();
  if (!dec) return RawData(inner_->raw);
  if (auto type = inner_->dict.get<Name>("Type"); type && *type == "XRef")
    return RawData(inner_->raw);
  auto id = ctx.current_object_id();
  if (!id) return RawData(inner_->raw);
  auto out = decrypt_stream(*dec, id->obj_number, id->gen_number, inner_->raw, crypt());
  if (!out) return std::nullopt;
  if (!*out) return RawData(std::vector<uint8_t>{});
  return RawData(std::move(**out));
}

RawData Stream::raw_data() const {
  auto raw = decrypted_raw();
  return raw ? std::move(*raw) : RawData(inner_->raw);
}

std::expected<FilterResult, DecodeFailure> Stream::decoded_image(
    const ImageDecodeOptions& o) const {
  uint32_t max_pixels = inner_->dict.ctx().limits().max_image_pixels;
  if (max_pixels != ReadLimits::kUnset && o.width != 0 && o.height != 0) {
    uint64_t count = uint64_t(o.width) * o.height;
    if (count > max_pixels) {
      TW_WARN("pdf_syntax::object::stream",
              "image pixel count {} exceeds limit {}, stopping image decode", count, max_pixels);
      return std::unexpected(DecodeFailure{DecodeFailure::Kind::ImageDecode});
    }
  }
  auto decrypted = decrypted_raw();
  if (!decrypted) {
    // The stream names a crypt filter the document does not define.
    TW_WARN("pdf_syntax::filter", "failed to apply filter {}", "crypt");
    return std::unexpected(DecodeFailure{DecodeFailure::Kind::StreamDecode});
  }
  const RawData& raw = *decrypted;
  // The general decoders stop one byte past the limit, not at their own caps, which lie
  // below the usual limit: a stream over the limit is reported, not cut short unseen.
  ImageDecodeOptions capped = o;
  if (inner_->limit != kNoLimit)
    capped.max_output = static_cast<size_t>(std::min<uint64_t>(inner_->limit + 1, SIZE_MAX));
  FilterResult result;
  if (inner_->filters.empty()) {
    Bytes b = raw.bytes();
    result.data.assign(b.begin(), b.end());
  } else {
    for (size_t i = 0; i < inner_->filters.size(); ++i) {
      Bytes in = i == 0 ? raw.bytes() : Bytes(result.data);
      capped.last_filter = i + 1 == inner_->filters.size();
      auto step = filter_apply(inner_->filters[i], in, inner_->params[i], capped);
      if (!step) return std::unexpected(step.error());
      result = std::move(*step);
    }
  }
  if (inner_->limit != kNoLimit && result.data.size() > inner_->limit) {
    TW_WARN("pdf_syntax::object::stream",
            "decoded stream size {} exceeds limit {}, stopping decode", result.data.size(),
            inner_->limit);
    return std::unexpected(
        DecodeFailure{DecodeFailure::Kind::SizeLimitExceeded, result.data.size(), inner_->limit});
  }
  return result;
}

std::expected<std::vector<uint8_t>, DecodeFailure> Stream::decoded() const {
  auto r = decoded_image(ImageDecodeOptions{});
  if (!r) return std::unexpected(r.error());
  return std::move(r->data);
}

std::string debug_string(const Stream& s) {
  return fmt::format("Stream (len: {})", s.raw_data().bytes().size());
}

}  // namespace pdf_syntax
