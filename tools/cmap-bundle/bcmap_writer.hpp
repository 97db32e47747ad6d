// Writes text CMaps in the binary CMap form: typed segments whose code gaps and
// range extents are coded with two canonical Huffman tables shared by the bundle.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "text_cmap.hpp"

namespace cmap_bundle {

// A canonical Huffman code: per symbol its length and code bits.
struct HuffmanCode {
  struct Entry {
    std::uint8_t length = 0;
    std::uint32_t bits = 0;
  };
  std::map<std::uint32_t, Entry> codes;
};

// Symbols of all maps, counted before the tables are built.
struct SymbolCounts {
  std::map<std::uint32_t, std::uint64_t> gaps;
  std::map<std::uint32_t, std::uint64_t> extents;
};

class Writer {
 public:
  // First pass: count the symbols each map will need.
  bool count(const TextCMap& m, SymbolCounts& counts, std::string& error) const;
  // Builds both tables and returns the bundle's table block.
  bool build_tables(const SymbolCounts& counts, std::vector<std::uint8_t>& block,
                    std::string& error);
  // Second pass: one binary CMap file.
  bool write(const TextCMap& m, std::vector<std::uint8_t>& out, std::string& error) const;

 private:
  HuffmanCode gaps_, extents_;
};

}  // namespace cmap_bundle
