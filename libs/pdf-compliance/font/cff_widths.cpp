// Declared widths against CFF charstring widths (unscaled, 1 unit of
// tolerance), for simple fonts and CIDFontType0 descendants.
#include <fmt/format.h>

#include <cmath>
#include <map>
#include <unordered_map>
#include <vector>

#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/cid_widths.hpp"
#include "pdf-compliance/font/encodings.hpp"
#include "pdf-compliance/font/program.hpp"
#include "pdf-compliance/font/program_widths.hpp"
#include "pdf-compliance/font/type1_names.hpp"
#include "pdf-compliance/font/walker.hpp"
#include "pdf-font/font/cff/dict.hpp"
#include "pdf-font/font/cff/index.hpp"
#include "pdf-syntax/object/name.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using Bytes = std::span<const uint8_t>;

namespace {

constexpr int64_t kTolerance = 1;

// Whether some glyph of the program (from glyph 1) is named neither
// ".notdef" nor in the CharSet; answers kept by program and CharSet text.
struct BeyondCharset {
  std::map<std::pair<const CffProgram*, std::string>, bool> known;
};

bool glyphs_beyond_charset(RunContext& run, const std::shared_ptr<const CffProgram>& program,
                           const Dict& descriptor) {
  auto charset = descriptor.get<pdf_syntax::String>("CharSet");
  if (!charset) return false;
  const auto names = charset_names(charset->as_bytes());
  if (names.empty()) return false;
  auto& known = run.extension<BeyondCharset>().known;
  auto key = std::pair(program.get(), std::string(text::view(charset->as_bytes())));
  if (auto it = known.find(key); it != known.end()) return it->second;
  bool beyond = false;
  const auto& table = program->table;
  for (uint32_t gid = 1; gid < table.number_of_glyphs() && !beyond; ++gid) {
    std::string_view name = table.glyph_name(static_cast<uint16_t>(gid)).value_or(".notdef");
    beyond = name != ".notdef" && !names.contains(name);
  }
  known.emplace(std::move(key), beyond);
  return beyond;
}

// The CID of each glyph of a CID-keyed program, from its charset (0 for
// glyph 0, none past the charset's end); read once a run per program.
struct GlyphCids {
  std::map<const CffProgram*, std::shared_ptr<const std::vector<std::optional<uint32_t>>>> known;
};

std::shared_ptr<const std::vector<std::optional<uint32_t>>> glyph_cids(
    RunContext& run, const std::shared_ptr<const CffProgram>& program) {
  auto& known = run.extension<GlyphCids>().known;
  if (auto it = known.find(program.get()); it != known.end()) return it->second;
  using pdf_font::font::cff::charset::CharsetKind;
  const auto& table = program->table;
  const auto& charset = table.charset();
  const Bytes data = charset.data;
  auto be16 = [&](size_t at) { return uint32_t(data[at]) << 8 | data[at + 1]; };
  auto cids = std::make_shared<std::vector<std::optional<uint32_t>>>(table.number_of_glyphs());
  auto& out = *cids;
  if (!out.empty()) out[0] = 0;
  if (charset.kind == CharsetKind::Format0) {
    for (size_t gid = 1; gid < out.size() && (gid - 1) * 2 + 2 <= data.size(); ++gid)
      out[gid] = be16((gid - 1) * 2);
  } else if (charset.kind == CharsetKind::Format1 || charset.kind == CharsetKind::Format2) {
    // Ranges walked once: a glyph-by-glyph lookup would rescan them each time.
    const size_t rec = charset.kind == CharsetKind::Format2 ? 4 : 3;
    size_t gid = 1;
    for (size_t at = 0; at + rec <= data.size() && gid < out.size(); at += rec) {
      const uint32_t first = be16(at);
      const uint32_t left = rec == 4 ? be16(at + 2) : data[at + 2];
      for (uint32_t k = 0; k <= left && gid < out.size(); ++k) out[gid++] = first + k;
    }
  } else {
    for (size_t gid = 1; gid < out.size(); ++gid)
      if (auto sid = charset.gid_to_sid(static_cast<uint16_t>(gid))) out[gid] = *sid;
  }
  return known.emplace(program.get(), std::move(cids)).first->second;
}

// Program widths are in glyph space: the FontMatrix takes them to text space
// (thousandths here). A CID-keyed program composes each glyph's Font DICT
// matrix with the top one; a Font DICT matrix under a top DICT that sets none
// stands alone. The x scale is what a width needs.
class GlyphScale {
 public:
  using Table = cff_parser::cff::Table;
  explicit GlyphScale(const Table& t) : table_(t), top_set_(top_sets_matrix(t)) {}

  // The width of glyph `gid` in thousandths of text space, rounded.
  std::optional<int64_t> width(uint16_t gid) {
    auto w = table_.glyph_width(gid);
    if (!w) return std::nullopt;
    const double scale = x_scale(gid) * 1000.0;
    if (!std::isfinite(scale) || scale <= 0) return int64_t(*w);
    return std::llround(double(*w) * scale);
  }

 private:
  double x_scale(uint16_t gid) {
    const auto& top = table_.matrix();
    const auto* cid = table_.cid_keyed();
    auto fd = cid ? cid->fd_select.font_dict_index(gid) : std::nullopt;
    if (!fd) return top[0];
    auto [it, fresh] = by_fd_.try_emplace(*fd, top[0]);
    if (!fresh) return it->second;
    auto bytes = cid->fd_array.get(*fd);
    if (!bytes) return it->second;
    pdf_font::font::cff::dict::DictionaryParser p(*bytes);
    while (auto op = p.parse_next()) {
      if (*op != pdf_font::font::cff::dict::op::kFontMatrix) continue;
      if (!p.parse_operands() || p.operands().size() != 6) break;
      const double a = double(p.operands()[0]), b = double(p.operands()[1]);
      it->second = top_set_ ? a * double(top[0]) + b * double(top[2]) : a;
      break;
    }
    return it->second;
  }

  // Whether the top DICT writes a FontMatrix, even one equal to the default.
  static bool top_sets_matrix(const Table& t) {
    namespace cff = pdf_font::font::cff;
    const Bytes data = t.data();
    if (data.size() < 3) return false;
    cff::Stream s(data, data[2] < 5 ? 4 : data[2]);
    if (!cff::index::skip_index(s)) return false;
    auto top_dicts = cff::index::parse_index(s);
    auto top = top_dicts ? top_dicts->get(0) : std::nullopt;
    if (!top) return false;
    cff::dict::DictionaryParser p(*top);
    while (auto op = p.parse_next())
      if (*op == cff::dict::op::kFontMatrix) return true;
    return false;
  }

  const Table& table_;
  bool top_set_;
  std::map<uint8_t, double> by_fd_;
};

std::string quoted_option(std::optional<std::string_view> name) {
  return name ? "Some(" + pdf_syntax::debug_quoted(*name) + ")" : "None";
}

}  // namespace

namespace {

// The widths of a simple font that disagree with its CFF program, in /Widths
// order: what each visit of the font compares, less the codes its page does
// not show. Kept by font dictionary for the run.
struct CffSimpleMismatches {
  // Kept for every font, though at most one is reported a page: the message
  // is written only when reported, and the names sit end to end in one string.
  struct Mismatch {
    uint64_t index;    // into /Widths
    int64_t width;     // the program's
    uint64_t name_at;  // the code's glyph name in `names`, when it has one
    uint32_t name_len;
    int32_t pdf_width;
    bool named;
    uint8_t low;  // the code's low byte, as the page shows it
  };
  pdf_syntax::Dict font;  // keeps the key's bytes alive
  uint64_t first = 0;     // the code of /Widths[0]
  std::string names;
  std::vector<Mismatch> list;

  void add(uint8_t low, std::optional<std::string_view> name, int64_t width, uint64_t index,
           int32_t pdf_width) {
    Mismatch m{index, width, names.size(), 0, pdf_width, name.has_value(), low};
    if (name) {
      m.name_len = static_cast<uint32_t>(name->size());
      names += *name;
    }
    list.push_back(m);
  }
  // The message after the font's name.
  std::string detail(const Mismatch& m) const {
    const std::optional<std::string_view> name =
        m.named ? std::optional(std::string_view(names).substr(m.name_at, m.name_len))
                : std::nullopt;
    return fmt::format("glyph at code {} ({}): CFF width {} != PDF /Widths[{}] {}", first + m.index,
                       quoted_option(name), m.width, m.index, m.pdf_width);
  }
};
struct CffSimpleRun {
  std::map<std::pair<const uint8_t*, size_t>, CffSimpleMismatches> by_font;
};

CffSimpleMismatches cff_simple_mismatches(const WidthsContext& c, const Dict& descriptor) {
  CffSimpleMismatches out;
  out.font = c.font;
  auto program = cff_program(c.run, descriptor);
  if (!program) return out;
  auto widths = read_simple_widths(c.font, descriptor);
  auto range = widths ? width_range(*widths) : std::nullopt;
  if (!range) return out;
  out.first = range->first;
  const Type1CodeNames names = type1_code_names(c.run, c.font);
  if (glyphs_beyond_charset(c.run, program, descriptor)) return out;
  const auto& table = program->table;
  GlyphScale scale(table);
  const auto notdef = scale.width(0);
  for (uint64_t k = 0; k < range->count; ++k) {
    const uint64_t code = range->first + k;
    const int32_t w = widths->widths[k];
    if (widths->missing_width && w == *widths->missing_width) continue;
    const auto low = static_cast<uint8_t>(code);
    // A code whose name cannot be told (a named encoding without a table
    // here) takes the program's own encoding.
    std::optional<std::string_view> name;
    if (names.known[low]) name = names.names[low];
    std::optional<int64_t> width;
    if (!name) {
      auto gid = table.glyph_index(low);
      if (!gid || *gid == 0) continue;
      width = scale.width(*gid);
    } else if (name->empty() || *name == ".notdef") {
      continue;
    } else if (auto gid = table.glyph_index_by_name(*name); gid && *gid != 0) {
      width = scale.width(*gid);
    } else {
      width = notdef;
    }
    if (!width || width_distance(*width, w) <= kTolerance) continue;
    out.add(low, name, *width, k, w);
  }
  return out;
}

}  // namespace

void check_cff_simple_widths(const WidthsContext& c, const Dict& descriptor) {
  const pdf_syntax::Bytes body = c.font.data();
  auto& by_font = c.run.extension<CffSimpleRun>().by_font;
  const std::pair key(body.data(), body.size());
  auto it = by_font.find(key);
  CffSimpleMismatches unkept;
  if (it == by_font.end()) {
    unkept = cff_simple_mismatches(c, descriptor);
    if (by_font.size() < kMaxResolvedObjects) it = by_font.emplace(key, std::move(unkept)).first;
  }
  const CffSimpleMismatches& found = it == by_font.end() ? unkept : it->second;
  if (found.list.empty()) return;
  const std::optional<CodeSet> shown = rendered_codes_for_font(c);
  for (const auto& m : found.list) {
    if (shown && !shown->test(m.low)) continue;
    c.error("6.3.5-fw", fmt::format("Font {} {}", c.name, found.detail(m)));
    return;
  }
}

bool check_cidfont_type0_widths(const WidthsContext& c, const Dict& cidfont, const Dict& descriptor,
                                std::string_view label) {
  auto program = cff_program(c.run, descriptor);
  if (!program) return false;
  const auto& table = program->table;
  // A CID-keyed program numbers its glyphs apart from their CIDs (a subset
  // packs them): the charset says which glyph a CID is. Other programs use
  // the CID as the glyph index.
  std::shared_ptr<const std::vector<std::optional<uint32_t>>> cids;
  std::unordered_map<uint32_t, uint16_t> glyph_of;
  if (table.is_cid_keyed()) {
    cids = glyph_cids(c.run, program);
    for (size_t gid = cids->size(); gid-- > 0;)
      if ((*cids)[gid]) glyph_of[*(*cids)[gid]] = static_cast<uint16_t>(gid);
  }
  auto glyph = [&](uint64_t cid) -> std::optional<uint16_t> {
    if (!cids) return cid <= 0xFFFF ? std::optional<uint16_t>(cid) : std::nullopt;
    auto it = glyph_of.find(static_cast<uint32_t>(cid));
    return it == glyph_of.end() ? std::nullopt : std::optional<uint16_t>(it->second);
  };
  GlyphScale scale(table);
  const auto [all, list] = read_cidfont_widths(cidfont);
  const bool found = any_listed_width(list, [&](uint64_t cid, int32_t w) {
    if (!c.compares_cid(cid)) return false;
    auto gid = glyph(cid);
    auto width = gid ? scale.width(*gid) : std::nullopt;
    if (!width || width_distance(*width, w) <= kTolerance) return false;
    c.error("6.3.5-fw",
            fmt::format("Font {} CID {}: CFF width {} != PDF /W entry {}", label, cid, *width, w));
    return true;
  });
  if (found) return true;
  auto dw = cidfont.get<int32_t>("DW");
  if (!dw || *dw <= 0 || table.number_of_glyphs() < 2) return false;
  for (uint32_t gid = 1; gid < table.number_of_glyphs(); ++gid) {
    const std::optional<uint32_t> cid = cids ? (*cids)[gid] : gid;
    if (!cid || !c.compares_cid(*cid) || all.width(*cid)) continue;
    auto width = scale.width(static_cast<uint16_t>(gid));
    if (!width || width_distance(*width, *dw) <= kTolerance) continue;
    c.error("6.3.5-fw",
            fmt::format("Font {} CID {}: CFF width {} != PDF /DW {}", label, *cid, *width, *dw));
    return true;
  }
  return false;
}

}  // namespace pdf_compliance::check
