// Processing limits: the limit error, the default reader limits documents
// open with, and the collector that turns a stream-limit warning of one page
// operation into that operation's error.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "pdf-interpret/warning.hpp"
#include "pdf-syntax/reader.hpp"

namespace pdf_engine::limits {

struct FileTooLarge {
  std::uint64_t size = 0, limit = 0;  // bytes
};
struct DecompressedStreamTooLarge {
  std::uint64_t size = 0, limit = 0;  // bytes
};
struct ImageTooLarge {
  std::uint64_t width = 0, height = 0, pixels = 0, limit = 0;
};
struct ReferenceDepthExceeded {
  std::uint32_t depth = 0, limit = 0;
};
struct TooManyOperators {
  std::uint64_t count = 0, limit = 0;
};
struct XfaNestingTooDeep {
  std::uint32_t depth = 0, limit = 0;
};
struct FormCalcRecursionTooDeep {
  std::uint32_t depth = 0, limit = 0;
};

struct LimitError {
  std::variant<FileTooLarge, DecompressedStreamTooLarge, ImageTooLarge, ReferenceDepthExceeded,
               TooManyOperators, XfaNestingTooDeep, FormCalcRecursionTooDeep>
      v;
};

// Byte counts in whole MiB, pixel counts in whole millions, the rest as is.
std::string to_string(const LimitError& e);

// Decoded size of one stream and pixel count of one image that a document
// opened by the engine accepts.
inline constexpr std::uint32_t kDefaultMaxDecodedBytes = std::uint32_t{256} << 20;
inline constexpr std::uint32_t kDefaultMaxImagePixels = std::uint32_t{1} << 28;

pdf_syntax::ReadLimits default_reader_limits();

// The first stream-limit warning of one operation: observed size and limit.
class LimitSlot {
 public:
  void offer(std::uint64_t observed, std::uint64_t limit);
  std::optional<std::pair<std::uint64_t, std::uint64_t>> first() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> first_;
};

// A sink that records stream-limit warnings in `slot` and hands every
// warning on to `wrapped`.
pdf_interpret::interpret::WarningSink collecting_sink(
    std::shared_ptr<LimitSlot> slot, pdf_interpret::interpret::WarningSink wrapped);

// The slot's first pair as the operation's limit error, when there is one.
std::optional<LimitError> slot_error(const LimitSlot& slot);

}  // namespace pdf_engine::limits
