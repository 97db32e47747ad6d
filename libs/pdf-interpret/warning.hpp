// Warnings the interpreter hands to the caller's sink, by value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

namespace pdf_interpret::interpret {

struct InterpreterWarning {
  // An image stream failed to decode (any failure but the size limit); the
  // two words the decode failure carries.
  struct ImageDecodeFailure {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    friend bool operator==(const ImageDecodeFailure&, const ImageDecodeFailure&) = default;
  };
  // A stream's decoded size passed the decode limit.
  struct StreamLimitExceeded {
    std::uint64_t observed = 0;
    std::uint64_t limit = 0;
    friend bool operator==(const StreamLimitExceeded&, const StreamLimitExceeded&) = default;
  };

  std::variant<ImageDecodeFailure, StreamLimitExceeded> value;
  friend bool operator==(const InterpreterWarning&, const InterpreterWarning&) = default;
};

// The settings' warning sink: a shared callable. An empty handle ignores
// every warning, as the default sink does.
using WarningSink = std::shared_ptr<const std::function<void(InterpreterWarning)>>;

inline WarningSink make_warning_sink(std::function<void(InterpreterWarning)> f) {
  return std::make_shared<const std::function<void(InterpreterWarning)>>(std::move(f));
}

inline void send_warning(const WarningSink& sink, InterpreterWarning w) {
  if (sink && *sink) (*sink)(std::move(w));
}

}  // namespace pdf_interpret::interpret
