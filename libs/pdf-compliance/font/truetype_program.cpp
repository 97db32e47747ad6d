/*
 * Turns an embedded TrueType font program into an object that answers questions about glyphs,
 * widths and outlines, and shares the parsed result within a run. truetype_program resolves and
 * decodes the FontFile2 stream, then passes the bytes to TrueTypeProgram::parse. Parsing fails
 * without usable head and maxp tables, while cmap, metrics and loca are optional. A query whose
 * table is absent returns nullopt, as does a character lookup that yields glyph 0.
 */
#include "pdf-compliance/font/truetype_program.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "pdf-compliance/font/walker.hpp"
#include "pdf-font/sfnt/post.hpp"

namespace pdf_compliance::check {

namespace sfnt = pdf_font::sfnt;

std::optional<TrueTypeProgram> TrueTypeProgram::parse(DecodedBytes bytes) {
  if (!bytes) return std::nullopt;
  auto font = sfnt::Font::parse(*bytes, 0);
  if (!font) return std::nullopt;
  auto head = font->table(sfnt::tag("head"));
  auto maxp = font->table(sfnt::tag("maxp"));
  auto upem = head ? sfnt::head_units_per_em(*head) : std::nullopt;
  auto glyphs = maxp ? sfnt::maxp_num_glyphs(*maxp) : std::nullopt;
  if (!upem || !glyphs) return std::nullopt;
  TrueTypeProgram p(bytes);
  p.units_per_em_ = *upem;
  p.num_glyphs_ = *glyphs;
  auto cmap = font->table(sfnt::tag("cmap"));
  if (auto records = cmap ? sfnt::Cmap::parse(*cmap) : std::nullopt) {
    // Records may share one subtable: if (0,3) and (3,1) give the same offset, it is stored once.
    // Record order is kept and becomes the search order of glyph_index.
    std::unordered_set<uint32_t> offsets;
    bool windows_seen = false, mac_seen = false;
    for (const sfnt::CmapRecord& r : records->records()) {
      // The first (3,1) record wins, even if its subtable cannot be read; the flag is set before
      // the attempt.
      if (r.platform_id == 3 && r.encoding_id == 1 && !windows_seen) {
        windows_seen = true;
        p.windows_ = records->subtable(r);
      }
      if (r.platform_id == 1 && r.encoding_id == 0 && !mac_seen) {
        mac_seen = true;
        p.mac_ = records->subtable(r);
      }
      const bool unicode =
          r.platform_id == 0 || (r.platform_id == 3 && (r.encoding_id == 1 || r.encoding_id == 10));
      if (!unicode || !offsets.insert(r.offset).second) continue;
      if (auto sub = records->subtable(r)) p.unicode_.push_back(*sub);
    }
  }
  auto hhea = font->table(sfnt::tag("hhea"));
  auto hmtx = font->table(sfnt::tag("hmtx"));
  if (hhea && hmtx) p.metrics_ = sfnt::HorizontalMetrics::parse(*hhea, *hmtx, *glyphs);
  // head's indexToLocFormat (offset 50): 0 for 16-bit offsets, 1 for 32-bit.
  auto format = sfnt::read_u16(*head, 50);
  // With any other format value loca_ stays empty, which has_outline reads as "cannot tell".
  if (auto loca = font->table(sfnt::tag("loca")); loca && format && *format <= 1) {
    p.loca_ = *loca;
    p.long_loca_ = *format == 1;
  }
  return p;
}

std::optional<uint16_t> TrueTypeProgram::glyph_index(char32_t c) const {
  // The cached 0 stands for "no glyph", so misses are remembered too and the subtables are
  // searched once per character.
  auto [it, fresh] = glyphs_.try_emplace(c, 0);
  if (fresh) {
    for (const sfnt::CmapSubtable& sub : unicode_) {
      if (uint32_t g = sub.lookup(c); g != 0 && g <= 0xFFFF) {
        it->second = static_cast<uint16_t>(g);
        break;
      }
    }
  }
  if (it->second == 0) return std::nullopt;
  return it->second;
}

// Consults the (3,1) subtable alone, where glyph_index tries every stored Unicode subtable.
std::optional<uint16_t> TrueTypeProgram::windows_unicode_glyph(char32_t c) const {
  if (!windows_) return std::nullopt;
  uint32_t g = windows_->lookup(c);
  if (g == 0 || g > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(g);
}

std::optional<uint16_t> TrueTypeProgram::mac_roman_glyph(uint8_t code) const {
  if (!mac_) return std::nullopt;
  uint32_t g = mac_->lookup(code);
  if (g == 0 || g > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(g);
}

std::optional<uint16_t> TrueTypeProgram::advance(uint16_t gid) const {
  return metrics_ ? metrics_->advance(gid) : std::nullopt;
}

// A glyph's data runs from its loca entry to the next one. Short entries hold half the offset: 50
// and 80 mean bytes 100 to 160, so there is an outline; equal entries mean an empty glyph and give
// false.
std::optional<bool> TrueTypeProgram::has_outline(uint16_t gid) const {
  if (loca_.empty() || gid >= num_glyphs_) return std::nullopt;
  auto at = [&](size_t i) -> std::optional<uint32_t> {
    if (long_loca_) return sfnt::read_u32(loca_, i * 4);
    auto v = sfnt::read_u16(loca_, i * 2);
    return v ? std::optional<uint32_t>(uint32_t{*v} * 2) : std::nullopt;
  };
  auto from = at(gid), to = at(size_t{gid} + 1);
  if (!from || !to) return std::nullopt;
  return *to > *from;
}

// Converts to thousandths of an em: 1229 at 2048 units per em is 600.1, rounded to 600.
int32_t scaled_advance(uint16_t advance, uint16_t units_per_em) {
  const double v = std::round(double(advance) * 1000.0 / double(units_per_em));
  constexpr double hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::min(v, hi));
}

namespace {

struct TrueTypePrograms {
  // Null: the object is not a TrueType program.
  std::unordered_map<pdf_syntax::ObjectIdentifier, std::shared_ptr<const TrueTypeProgram>,
                     pdf_syntax::ObjectIdentifierHash>
      by_id;
  // Total decoded bytes of the programs in by_id; null entries count as 0.
  uint64_t kept = 0;
};

}  // namespace

std::shared_ptr<const TrueTypeProgram> truetype_program(RunContext& run,
                                                        const pdf_syntax::Dict& descriptor) {
  auto stream = run_resolved<pdf_syntax::Stream>(run, descriptor, "FontFile2", run.pdf().xref());
  if (!stream) return nullptr;
  auto parse = [&]() -> std::shared_ptr<const TrueTypeProgram> {
    auto p = TrueTypeProgram::parse(run.decode(*stream));
    return p ? std::make_shared<const TrueTypeProgram>(std::move(*p)) : nullptr;
  };
  auto ref = descriptor.get_ref("FontFile2");
  // A stream without a reference has no id to cache under, so it is parsed on each call.
  if (!ref) return parse();
  auto& programs = run.extension<TrueTypePrograms>();
  if (auto it = programs.by_id.find(ref->id()); it != programs.by_id.end()) return it->second;
  auto program = parse();
  const uint64_t size = program ? program->bytes()->size() : 0;
  // A program that would exceed the budget is still returned, but parsed again next time. Failures
  // have size 0, so they always fit and are not retried.
  if (programs.kept + size <= kTrueTypeKeepBudget) {
    programs.kept += size;
    programs.by_id.emplace(ref->id(), program);
  }
  return program;
}

}  // namespace pdf_compliance::check
