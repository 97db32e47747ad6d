// Parsed Type 1 font program: clear text, eexec private part, subroutines and
// charstrings. Immutable once built and shared between clones.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf-font/font/outline.hpp"
#include "pdf-font/font/type1/encoding.hpp"
#include "pdf-font/font/type1/stream.hpp"

namespace pdf_font::font::type1 {

struct Parameters {
  std::vector<std::string> glyph_names;  // CharStrings order, duplicates kept
  std::optional<std::vector<float>> weight_vector;
  SubroutineMap subroutines;
  CharstringMap charstrings;
  std::unordered_map<std::string, std::uint16_t> glyph_indices;
  std::array<float, 6> font_matrix{0.001f, 0.0f, 0.0f, 0.001f, 0.0f, 0.0f};
  EncodingType encoding;
};

class Table {
 public:
  // None when the bytes are not a Type 1 program (PFB or text) or hold no charstrings.
  static std::optional<Table> parse(std::span<const std::uint8_t> data);

  std::optional<std::string_view> code_to_string(std::uint8_t code) const {
    return params_->encoding.encode(code);
  }
  std::optional<std::uint16_t> charstring_index(std::string_view name) const;

  // Runs the glyph's charstring into `sink`; true when it ran to endchar or seac.
  // Whatever was drawn before a failure stays in the sink.
  bool outline(std::string_view name, OutlineBuilder& sink) const;
  std::optional<float> glyph_width(std::string_view name) const;

  const Parameters& parameters() const { return *params_; }
  const std::array<float, 6>& font_matrix() const { return params_->font_matrix; }

 private:
  explicit Table(std::shared_ptr<const Parameters> p) : params_(std::move(p)) {}
  std::shared_ptr<const Parameters> params_;
};

namespace detail {
// Joins the segments of a PFB program: text segments, then binary ones, with a
// short trailer holding "cleartomark" kept last. None on a malformed header.
std::optional<std::vector<std::uint8_t>> join_pfb(std::span<const std::uint8_t> data);
}  // namespace detail

}  // namespace pdf_font::font::type1
