// CFF INDEX: a borrowed array of variable-length objects.
#pragma once

#include <cstdint>
#include <optional>

#include "pdf-font/font/cff/stream.hpp"

namespace pdf_font::font::cff::index {

struct Index {
  Bytes data;     // all objects together
  Bytes offsets;  // count + 1 offsets of offset_size bytes each
  std::uint8_t offset_size = 1;

  std::uint32_t count() const {
    std::size_t n = offsets.size() / offset_size;
    return n == 0 ? 0 : static_cast<std::uint32_t>(n - 1);
  }
  std::optional<Bytes> get(std::uint32_t i) const;
};

// Reads an INDEX with a 16-bit count at the stream's position and moves past it.
std::optional<Index> parse_index(Stream& s);
std::optional<Index> parse_index_impl(std::uint32_t count, Stream& s);
// Like parse_index_impl, but moves past the data without checking its length.
bool skip_index_impl(std::uint32_t count, Stream& s);
bool skip_index(Stream& s);

}  // namespace pdf_font::font::cff::index
