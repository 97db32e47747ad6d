// Readers of the segment payloads of a binary CMap: codespace, notdef, CID and
// Unicode (bf) segments. Each answers success or failure and never reads past
// its payload; entries appended before a failure stay (the caller drops the CMap).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pdf-font/cmap/bcmap/huffman.hpp"
#include "pdf-font/cmap/cmap.hpp"

namespace pdf_font::cmap::bcmap {

bool parse_codespace(std::span<const std::uint8_t> payload, std::vector<CodespaceRange>& out);

bool parse_notdef(std::span<const std::uint8_t> payload, PartitionedRanges& out);

// `spans` is given for segments of ranges and absent for single codes.
bool parse_cid_segment(std::span<const std::uint8_t> payload, PartitionedRanges& out,
                       std::uint8_t code_length, const huffman::Table& deltas,
                       const huffman::Table* spans);

// `fixed_units`: the destination length of every entry, or absent when each
// destination carries its own unit count.
bool parse_bf_segment(std::span<const std::uint8_t> payload, std::vector<BfRange>& out,
                      const huffman::Table& deltas, const huffman::Table* spans,
                      std::optional<std::uint8_t> fixed_units);

}  // namespace pdf_font::cmap::bcmap
