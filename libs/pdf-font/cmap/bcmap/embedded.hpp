// The embedded bundle of predefined CMaps in binary form. Each member is
// compressed on its own and decompressed on its first use, so a document
// using two maps pays for those two; what was decompressed is kept for the
// life of the process.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pdf-font/cmap/bcmap/huffman.hpp"
#include "pdf-font/cmap/name.hpp"

namespace pdf_font::cmap::bcmap::embedded {

// Layout: a u32 piece count, then (compressed length, decompressed length) a
// piece as two u32, then the compressed pieces in that order: the Huffman
// tables first, then member i as piece i + 1 (member i is predefined CMap i).
class Bundle {
 public:
  huffman::Tables tables;

  Bundle() = default;
  Bundle(Bundle&&) = default;
  Bundle& operator=(Bundle&&) = default;

  std::size_t size() const { return members_.size(); }
  // Member i, decompressed on the first request; a broken member gives one
  // of the fixed texts of a broken bundle.
  std::expected<std::span<const std::uint8_t>, std::string> entry(std::size_t i) const;

 private:
  friend std::expected<Bundle, std::string> build_bundle(std::span<const std::uint8_t>);
  friend std::expected<Bundle, std::string> build_bundle_borrowed(std::span<const std::uint8_t>);
  struct Member {
    std::span<const std::uint8_t> compressed;
    std::size_t size = 0;
    std::once_flag once;
    std::expected<std::vector<std::uint8_t>, std::string> bytes;
  };
  std::vector<std::uint8_t> data_;  // the whole bundle, compressed, unless borrowed
  std::vector<std::unique_ptr<Member>> members_;
};

// Splits a bundle and decompresses its tables. The error is one of the fixed
// texts of a broken bundle; the process-wide bundle treats it as fatal.
std::expected<Bundle, std::string> build_bundle(std::span<const std::uint8_t> compressed);
// The same over data that outlives the bundle, which borrows it.
std::expected<Bundle, std::string> build_bundle_borrowed(std::span<const std::uint8_t> data);

// The process-wide bundle, built from the program's data on first use. A broken
// bundle is a fault of the build: it stops the process with its text.
const Bundle& bundle();

// The binary CMap of a predefined name (borrowed for the life of the process);
// none for any other name or a member past the last entry.
std::optional<std::span<const std::uint8_t>> load_embedded(const CMapName& name);

}  // namespace pdf_font::cmap::bcmap::embedded
