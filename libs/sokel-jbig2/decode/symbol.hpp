// Symbol dictionary segments: header and decoding into exported symbol bitmaps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sokel-jbig2/arithmetic_decoder.hpp"
#include "sokel-jbig2/bitmap.hpp"
#include "sokel-jbig2/decode/generic.hpp"
#include "sokel-jbig2/error.hpp"
#include "sokel-jbig2/huffman_table.hpp"
#include "sokel-jbig2/reader.hpp"

namespace tarnwick_jbig2::decode::symbol {

using generic::AdaptiveTemplatePixel;

// The order matters: decoding adds 1 to a value to get the standard table number, so B1 to B5 must
// stay 0 to 4.
enum class TableSelection : std::uint8_t { B1, B2, B3, B4, B5, Custom };

struct SymbolDictionaryHeader {
  bool sdhuff = false;
  bool sdrefagg = false;
  TableSelection sdhuffdh = TableSelection::B4;
  TableSelection sdhuffdw = TableSelection::B2;
  TableSelection sdhuffbmsize = TableSelection::B1;
  TableSelection sdhuffagginst = TableSelection::B1;
  bool context_used = false;
  bool context_retained = false;
  std::uint8_t sdtemplate = 0;
  std::uint8_t sdrtemplate = 0;
  // Filled only for arithmetic coding; refinement_at only with sdrefagg and refinement template 0.
  std::vector<AdaptiveTemplatePixel> at{};
  std::vector<AdaptiveTemplatePixel> refinement_at{};
  // Decoding fails unless the export runs yield exactly this many symbols.
  std::uint32_t sdnumexsyms = 0;
  std::uint32_t sdnumnewsyms = 0;
  // A view of the bytes after the header, which must stay alive until decoding is done.
  std::span<const std::uint8_t> data{};
};

// Statistics one dictionary leaves for another to start from. Each vector must be at least as long
// as the later header's template needs.
struct RetainedContexts {
  std::vector<ContextState> generic;
  std::vector<ContextState> refinement;
};

struct SymbolDictionary {
  std::vector<Bitmap> exported;
  // Set only when the header has context_retained.
  std::optional<RetainedContexts> retained;
};

// Most symbols a dictionary may define or export; larger counts fail before allocation.
inline constexpr std::uint32_t kMaxSymbols = 1u << 20;

Result<SymbolDictionaryHeader> parse(Reader& reader);

// Exported symbols are copies, even of inputs. `retained` may be null unless context_used is set.
Result<SymbolDictionary> decode(const SymbolDictionaryHeader& header,
                                std::span<const Bitmap* const> input_symbols,
                                std::span<const SharedTable> custom_tables,
                                StandardHuffmanTables& standard_tables,
                                const RetainedContexts* retained, Budget* budget = nullptr);

}  // namespace tarnwick_jbig2::decode::symbol
