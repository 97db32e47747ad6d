// The codes of a Type 0 font's strings as its encoding CMap reads them: one
// reading for the layout of glyphs and for their text alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "mardo/document.hpp"
#include "pdf-font/cmap/cmap.hpp"

namespace pdf_manip::cid_codes {

using pdf_font::cmap::CMap;

// A predefined CMap from the bundle (Identity-H and -V are built, not read);
// null for a name that is not predefined.
std::shared_ptr<const CMap> predefined_cmap(std::string_view name);

// A Type 0 font's /Encoding: a predefined name, or an embedded CMap stream
// (its base CMap from the bundle); null when neither can be read.
std::shared_ptr<const CMap> encoding_cmap(const tarnwick_mardo::Document& doc,
                                          const tarnwick_mardo::Dictionary& font);

// One code of `bytes` at `offset` (below the size): its value and length. The
// first of 1 to 4 bytes the CMap maps, else the shortest in its code space,
// else one byte; without a CMap, two bytes (one at the end).
std::pair<std::uint32_t, std::size_t> read_code(const CMap* cmap,
                                                std::span<const std::uint8_t> bytes,
                                                std::size_t offset);

// The CID of a code: the first code length the CMap maps it at.
std::optional<std::uint32_t> cid_of(const CMap& cmap, std::uint32_t code);

}  // namespace pdf_manip::cid_codes
