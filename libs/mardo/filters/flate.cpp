#include "pdf-syntax/filter/flate.hpp"

#include "mardo/filters/filters.hpp"
#include "support/log.hpp"

namespace tarnwick_mardo::filters {

// The read-only model's inflater: damaged data decodes to the bytes that
// model shows (a zlib stream, else raw deflate, else what a tolerant pass
// keeps before the damage), so an edit saves what the reader showed.
Result<Bytes> flate_decode(std::span<const std::uint8_t> in, std::uint64_t limit) {
  if (in.empty()) return Bytes();
  pdf_syntax::filter::LzwFlateParams params;
  bool reached = false;
  params.max_output = static_cast<std::size_t>(limit) + 1;
  params.reached_max_output = &reached;
  auto out = pdf_syntax::filter::flate::decode(in, params);
  if (reached) return std::unexpected(Error::stream_too_large(limit));
  if (!out) {
    TW_WARN("tarnwick_mardo::object", "flate stream is corrupt: nothing inflates");
    return Bytes();
  }
  if (out->size() > limit) return std::unexpected(Error::stream_too_large(limit));
  return Bytes(std::move(*out));
}

}  // namespace tarnwick_mardo::filters
