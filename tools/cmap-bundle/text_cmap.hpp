// A small reader for the well-formed text CMaps the bundle is built from. It
// refuses anything it does not understand, so the bundle never silently drops data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cmap_bundle {

struct CodeRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t cid = 0;  // CID of start (notdef: of every code)
};

struct BfEntry {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::vector<std::uint16_t> dst;
};

struct Codespace {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::uint8_t bytes = 0;
};

struct TextCMap {
  std::optional<std::string> name;
  std::optional<std::string> registry, ordering;
  std::optional<int> supplement;
  std::optional<int> wmode;
  std::optional<std::string> usecmap;
  std::vector<Codespace> codespace;
  std::vector<CodeRange> cid[4];     // by code length
  std::vector<CodeRange> notdef[4];  // by code length
  std::vector<BfEntry> bf;
};

// Reads a text CMap; on failure returns none and sets `error`.
std::optional<TextCMap> read_text_cmap(const std::string& text, std::string& error);

}  // namespace cmap_bundle
