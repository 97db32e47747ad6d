// A parsed CFF program (name-keyed or CID-keyed): a read-only view over the
// program bytes with glyph lookups, widths and outlines.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "pdf-font/font/cff/charset.hpp"
#include "pdf-font/font/cff/encoding.hpp"
#include "pdf-font/font/cff/index.hpp"
#include "pdf-font/font/cff/policy.hpp"
#include "pdf-font/font/cff/stream.hpp"
#include "pdf-font/font/charstring_error.hpp"
#include "pdf-font/font/outline.hpp"

namespace pdf_font::font::cff {

// a b c d e f
using Matrix = std::array<float, 6>;
inline constexpr Matrix kDefaultFontMatrix = {0.001f, 0, 0, 0.001f, 0, 0};

struct GlyphBounds {
  std::int16_t x_min = 0;
  std::int16_t y_min = 0;
  std::int16_t x_max = 0;
  std::int16_t y_max = 0;
  bool operator==(const GlyphBounds&) const = default;
};

template <class Float>
struct NameKeyedData {
  encoding::Encoding encoding;
  index::Index local_subrs;  // empty when the Private DICT has no Subrs
  Float default_width = 0;
  Float nominal_width = 0;
};

struct FdSelectData {
  std::uint8_t format = 0;  // 0 or 3
  Bytes data;               // format 0: one byte per glyph; format 3: the rest of the program

  std::optional<std::uint8_t> font_dict_index(std::uint16_t gid) const;
};

struct CidKeyedData {
  index::Index fd_array;
  FdSelectData fd_select;
};

template <class Float>
struct PrivateDict {
  std::optional<std::int32_t> subrs;  // offset relative to the Private DICT's start
  std::optional<Float> default_width;
  std::optional<Float> nominal_width;
};

template <class Float>
PrivateDict<Float> parse_private_dict(Bytes dict);

template <class Policy>
class BasicTable {
 public:
  using Float = typename Policy::Float;
  using Charset = charset::BasicCharset<Policy>;

  static std::optional<BasicTable> parse(Bytes data);

  std::uint16_t number_of_glyphs() const { return number_of_glyphs_; }
  bool is_cid_keyed() const { return std::holds_alternative<CidKeyedData>(kind_); }

  std::optional<std::string_view> glyph_name(std::uint16_t gid) const;
  std::optional<std::uint16_t> glyph_index(std::uint8_t code) const;
  std::optional<std::uint16_t> glyph_index_by_name(std::string_view name) const;
  // Each String INDEX entry's position (the first of equal ones), so that a
  // program asked many names walks the INDEX once.
  using StringPositions = std::unordered_map<std::string_view, std::uint32_t>;
  StringPositions string_positions() const;
  // glyph_index_by_name with the String INDEX looked up in `positions`.
  std::optional<std::uint16_t> glyph_index_by_name(std::string_view name,
                                                   const StringPositions& positions) const;
  std::optional<std::uint16_t> glyph_width(std::uint16_t gid) const;

  std::optional<std::uint16_t> glyph_index_by_cid(
      std::uint16_t cid) const requires Policy::kOutlineOperations;
  Matrix glyph_matrix(std::uint16_t gid) const requires Policy::kOutlineOperations;
  std::expected<GlyphBounds, CharstringError> outline(
      std::uint16_t gid, OutlineBuilder& sink) const requires Policy::kOutlineOperations;

  // Parts the charstring interpreter reads.
  const Charset& charset() const { return charset_; }
  const index::Index& strings() const { return strings_; }
  const index::Index& global_subrs() const { return global_subrs_; }
  const index::Index& char_strings() const { return char_strings_; }
  Bytes data() const { return data_; }
  const Matrix& matrix() const { return matrix_; }
  const NameKeyedData<Float>* name_keyed() const {
    return std::get_if<NameKeyedData<Float>>(&kind_);
  }
  const CidKeyedData* cid_keyed() const { return std::get_if<CidKeyedData>(&kind_); }

  // The Private DICT of the Font DICT that FDSelect gives the glyph, with its
  // offset in the program; CID-keyed programs only.
  struct PrivateRange {
    std::size_t offset;
    Bytes dict;
  };
  std::optional<PrivateRange> font_dict_private(std::uint16_t gid) const;
  // Local subroutines of a CID-keyed glyph, resolved through its Font DICT.
  std::optional<index::Index> cid_local_subrs(std::uint16_t gid) const;

 private:
  // The glyph of a name: `in_strings` gives its SID from the String INDEX.
  template <class FindString>
  std::optional<std::uint16_t> gid_by_name(std::string_view name, FindString in_strings) const;

  std::variant<NameKeyedData<Float>, CidKeyedData> kind_;
  Charset charset_;
  index::Index strings_;
  index::Index global_subrs_;
  index::Index char_strings_;
  Bytes data_;
  Matrix matrix_ = kDefaultFontMatrix;
  std::uint16_t number_of_glyphs_ = 0;
  bool has_top_matrix_ = false;
};

using Table = BasicTable<LenientPolicy>;

// The glyph of a standard-encoding code given as a seac argument.
template <class Charset>
std::optional<std::uint16_t> seac_code_to_glyph_id(const Charset& charset, double code);

}  // namespace pdf_font::font::cff
