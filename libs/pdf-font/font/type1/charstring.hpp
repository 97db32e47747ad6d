// Interpreter of Type 1 charstrings.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "pdf-font/font/charstring_error.hpp"
#include "pdf-font/font/type1/charstring_parser.hpp"
#include "pdf-font/font/type1/table.hpp"

namespace pdf_font::font::type1::charstring {

struct Context {
  Context(const Parameters& p, bool width_only_run) : parameters(p), width_only(width_only_run) {}

  const Parameters& parameters;
  bool width_only;
  std::optional<float> width;
  bool has_endchar = false;
  bool has_seac = false;
  // Charstring bytes this glyph operation may still execute.
  std::size_t budget = kMaxExecutedBytes;

  // Nested subroutine calls can repeat work exponentially; no real glyph
  // comes near this.
  static constexpr std::size_t kMaxExecutedBytes = 1u << 20;
};

inline constexpr std::uint8_t kMaxDepth = 10;

// Runs one charstring (a glyph at depth 0, or a subroutine or seac component).
std::expected<void, CharstringError> _parse_char_string(Context& ctx,
                                                        std::span<const std::uint8_t> data,
                                                        std::uint8_t depth,
                                                        charstring_parser::CharStringParser& p);

}  // namespace pdf_font::font::type1::charstring
