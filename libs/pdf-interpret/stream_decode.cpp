/*
 * Decodes streams either at once or later. decode_or_warn runs the decode immediately and reports
 * a size overrun, while DeferredDecode first proves from the stored length that the limit cannot
 * be reached, copies the bytes, and leaves the decoding to take.
 */
#include "pdf-interpret/stream_decode.hpp"

#include <algorithm>
#include <cstdint>

#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/stream.hpp"
#include "pdf-syntax/xref/xref.hpp"

namespace pdf_interpret {

std::optional<std::vector<std::uint8_t>> decode_or_warn(const pdf_syntax::Stream& stream,
                                                        const interpret::WarningSink& sink) {
  auto decoded = stream.decoded();
  if (decoded) return std::move(*decoded);
  const auto& failure = decoded.error();
  if (failure.kind == pdf_syntax::DecodeFailure::Kind::SizeLimitExceeded)
    interpret::send_warning(
        sink, {interpret::InterpreterWarning::StreamLimitExceeded{failure.size, failure.limit}});
  return std::nullopt;
}

namespace {

// Deflate gives at most 1032 bytes a byte; twice that leaves room for the
// lenient decoder's retries.
constexpr std::uint64_t kMaxFlateRatio = 2064;

}  // namespace

std::optional<DeferredDecode> DeferredDecode::of(const pdf_syntax::Stream& stream) {
  const auto& filters = stream.filters();
  if (filters.size() > 1) return std::nullopt;
  const bool flate = filters.size() == 1;
  const auto& params = stream.decode_params();
  if (flate &&
      (filters[0] != pdf_syntax::Filter::FlateDecode || (!params.empty() && params[0].len() != 0)))
    return std::nullopt;
  const auto& ctx = stream.dict().ctx();
  // A detached context is not asked for its cross-reference data; otherwise a decryptor there
  // rules out deferral.
  if (!ctx.is_detached() && ctx.xref().decryptor()) return std::nullopt;
  const auto raw = stream.raw_view();
  const std::uint64_t limit = stream.decoded_limit();
  // Dividing the limit avoids overflow in multiplying the size. A limit of 1,000,000 under Flate
  // admits at most 484 stored bytes.
  if (limit != pdf_syntax::Stream::kNoLimit &&
      std::uint64_t(raw.size()) > limit / (flate ? kMaxFlateRatio : 1))
    return std::nullopt;
  DeferredDecode d;
  d.stored_.assign(raw.begin(), raw.end());
  d.flate_ = flate;
  d.limit_ = limit;
  return d;
}

std::optional<std::vector<std::uint8_t>> DeferredDecode::take() {
  // The bytes are moved out, so take is meant to be called once; a later call finds nothing
  // stored.
  std::vector<std::uint8_t> stored = std::move(stored_);
  stored_ = {};
  if (!flate_) return stored;
  pdf_syntax::ImageDecodeOptions o;
  // One byte beyond the limit is allowed so that an overrun shows up in the size check below.
  if (limit_ != pdf_syntax::Stream::kNoLimit)
    o.max_output = static_cast<std::size_t>(std::min<std::uint64_t>(limit_ + 1, SIZE_MAX));
  auto r = pdf_syntax::filter_apply(pdf_syntax::Filter::FlateDecode, stored, pdf_syntax::Dict(), o);
  if (!r || r->data.size() > limit_) return std::nullopt;
  return std::move(r->data);
}

}  // namespace pdf_interpret
