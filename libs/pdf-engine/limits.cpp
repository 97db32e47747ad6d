/*
 * Turns limit errors into messages and carries a stream-limit warning out of an operation as an
 * error. The sink from collecting_sink writes to a shared LimitSlot while the operation runs;
 * slot_error then reads that slot, so call it once the work is done.
 */
#include "pdf-engine/limits.hpp"

#include <fmt/format.h>

namespace pdf_engine::limits {

namespace {
// Integer division drops the remainder: 268435456 bytes print as 256, as does any size below 257
// MiB.
constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kMega = 1000000;

// Needs one overload per alternative of LimitError's variant, or std::visit does not compile.
struct Display {
  std::string operator()(const FileTooLarge& e) const {
    return fmt::format("PDF file too large: {} MB (limit: {} MB)", e.size / kMiB, e.limit / kMiB);
  }
  std::string operator()(const DecompressedStreamTooLarge& e) const {
    return fmt::format("Decompressed stream too large: {} MB (limit: {} MB)", e.size / kMiB,
                       e.limit / kMiB);
  }
  std::string operator()(const ImageTooLarge& e) const {
    return fmt::format("Image too large: {}\u00d7{} ({} MP, limit: {} MP)", e.width, e.height,
                       e.pixels / kMega, e.limit / kMega);
  }
  std::string operator()(const ReferenceDepthExceeded& e) const {
    return fmt::format("Object reference depth exceeded: {} (limit: {})", e.depth, e.limit);
  }
  std::string operator()(const TooManyOperators& e) const {
    return fmt::format("Content stream has too many operators: {} (limit: {})", e.count, e.limit);
  }
  std::string operator()(const XfaNestingTooDeep& e) const {
    return fmt::format("XFA template nesting too deep: {} (limit: {})", e.depth, e.limit);
  }
  std::string operator()(const FormCalcRecursionTooDeep& e) const {
    return fmt::format("FormCalc recursion too deep: {} (limit: {})", e.depth, e.limit);
  }
};
}  // namespace

std::string to_string(const LimitError& e) { return std::visit(Display{}, e.v); }

pdf_syntax::ReadLimits default_reader_limits() {
  pdf_syntax::ReadLimits l;
  l.max_decoded_bytes = kDefaultMaxDecodedBytes;
  l.max_image_pixels = kDefaultMaxImagePixels;
  return l;
}

// The first pair stays and later ones are dropped, even larger ones. Test and store share one
// lock, so two threads cannot both find the slot empty.
void LimitSlot::offer(std::uint64_t observed, std::uint64_t limit) {
  std::lock_guard lock(mutex_);
  if (!first_) first_.emplace(observed, limit);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> LimitSlot::first() const {
  std::lock_guard lock(mutex_);
  return first_;
}

pdf_interpret::interpret::WarningSink collecting_sink(
    std::shared_ptr<LimitSlot> slot, pdf_interpret::interpret::WarningSink wrapped) {
  using pdf_interpret::interpret::InterpreterWarning;
  // The sink shares ownership of the slot, which therefore lives at least as long as the sink.
  return pdf_interpret::interpret::make_warning_sink(
      [slot = std::move(slot), wrapped = std::move(wrapped)](InterpreterWarning w) {
        // Read before the move below, since `s` points into `w`.
        if (const auto* s = std::get_if<InterpreterWarning::StreamLimitExceeded>(&w.value))
          slot->offer(s->observed, s->limit);
        pdf_interpret::interpret::send_warning(wrapped, std::move(w));
      });
}

std::optional<LimitError> slot_error(const LimitSlot& slot) {
  auto first = slot.first();
  if (!first) return std::nullopt;
  return LimitError{DecompressedStreamTooLarge{first->first, first->second}};
}

}  // namespace pdf_engine::limits
