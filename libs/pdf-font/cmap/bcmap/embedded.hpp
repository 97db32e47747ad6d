// The embedded bundle of predefined CMaps in binary form: decompressed once per
// process on first use and kept for its life.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pdf-font/cmap/bcmap/huffman.hpp"
#include "pdf-font/cmap/name.hpp"

namespace pdf_font::cmap::bcmap::embedded {

struct Bundle {
  std::vector<std::uint8_t> bytes;  // decompressed
  huffman::Tables tables;
  // [start, end) of each member in `bytes`; member i is predefined CMap i.
  std::vector<std::pair<std::size_t, std::size_t>> entries;

  std::span<const std::uint8_t> entry(std::size_t i) const {
    return std::span<const std::uint8_t>(bytes).subspan(entries[i].first,
                                                        entries[i].second - entries[i].first);
  }
};

// Decompresses and splits a bundle. The error is one of the fixed texts of a
// broken bundle; the process-wide bundle treats it as fatal.
std::expected<Bundle, std::string> build_bundle(std::span<const std::uint8_t> compressed);

// The process-wide bundle, built from the program's data on first use. A broken
// bundle is a fault of the build: it stops the process with its text.
const Bundle& bundle();

// The binary CMap of a predefined name (borrowed for the life of the process);
// none for any other name or a member past the last entry.
std::optional<std::span<const std::uint8_t>> load_embedded(const CMapName& name);

}  // namespace pdf_font::cmap::bcmap::embedded
