// Whole-file reads and writes with the OSError texts of the module.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick_py {

// The operating system's text for `err`: "{description} (os error {n})".
std::string os_error_text(int err);

// The whole file; OSError "{path}: {os error text}" when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path);

// Writes `path` by way of a temporary file in its folder that is renamed over
// it once complete, so that a failure leaves no file or the old one (a file
// being replaced keeps its permission bits). `fill` writes the content to the
// open descriptor and gives an error text on failure. OSError with that text,
// or with the operating system's text alone, on failure.
bool write_file_atomic(const std::string& path,
                       const std::function<std::optional<std::string>(int fd)>& fill);

// `bytes` as the whole file, written as write_file_atomic does.
bool write_file(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes all of `bytes` to `fd`; the operating system's text on failure.
std::optional<std::string> write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace tarnwick_py
