// Whole-file reads and writes with the OSError texts of the module.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnwick_py {

// The operating system's text for `err`: "{description} (os error {n})".
std::string os_error_text(int err);

// The whole file; OSError "{path}: {os error text}" when it cannot be read.
std::optional<std::vector<std::uint8_t>> read_file(const std::string& path);

// Creates or truncates `path` and writes `bytes` in one piece; OSError with
// the operating system's text alone on failure.
bool write_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace tarnwick_py
