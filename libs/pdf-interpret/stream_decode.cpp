#include "pdf-interpret/stream_decode.hpp"

#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/stream.hpp"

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

}  // namespace pdf_interpret
