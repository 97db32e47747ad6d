// Symbolic TrueType fonts: no /Encoding, and exactly one cmap subtable in the
// embedded program, read from its table directory alone.
#include <fmt/format.h>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/font/checks.hpp"
#include "pdf-compliance/font/simple_fonts.hpp"
#include "pdf-compliance/font/walker.hpp"
#include "pdf-font/sfnt/font.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Object;
using pdf_syntax::Stream;

// Takes the count from the header of the first cmap table listed, without walking the subtables.
// None when the program is shorter than its 12-byte header, lists no cmap, or has the table start
// too near or past its end.
std::optional<uint16_t> cmap_subtable_count(std::span<const uint8_t> program) {
  using pdf_font::sfnt::read_u16;
  using pdf_font::sfnt::read_u32;
  if (program.size() < 12) return std::nullopt;
  // The table count may promise more 16-byte records than there are, so it is capped by the size:
  // 50 bytes hold (50 - 12) / 16 = 2 records. The unchecked reads in the loop rely on this.
  const uint64_t records = std::min<uint64_t>(*read_u16(program, 4), (program.size() - 12) / 16);
  for (uint64_t i = 0; i < records; ++i) {
    const size_t at = 12 + i * 16;
    if (*read_u32(program, at) != pdf_font::sfnt::tag("cmap")) continue;
    const uint64_t offset = *read_u32(program, at + 8);
    // The sum is done in 64 bits, so a 32-bit offset near its maximum cannot wrap round and pass.
    if (offset + 4 > program.size()) return std::nullopt;
    return read_u16(program, offset + 2);
  }
  return std::nullopt;
}

void check_symbolic_truetype_encoding(RunContext& run) {
  auto& issues = run.issues();
  const auto& xref = run.pdf().xref();
  for_each_font(run, [&](const FontVisit& v) {
    if (!name_is(v.font, "Subtype", "TrueType") || !is_symbolic(run, v.font)) return;
    // Any direct value counts; a reference only when it leads somewhere.
    if (auto raw = v.font.get_raw<Object>("Encoding");
        raw && (!raw->is_ref() || xref.get<Object>(raw->as_ref()->id())))
      error_at(issues, "6.3.7-se",
               fmt::format("Symbolic TrueType font {} shall not specify /Encoding", v.name),
               v.location());
    auto descriptor = v.font.get<Dict>("FontDescriptor");
    auto file = descriptor ? get_resolved<Stream>(*descriptor, "FontFile2", xref) : std::nullopt;
    DecodedBytes program = file ? run.decode(*file) : nullptr;
    if (!program) return;
    // Independent of the /Encoding finding above, so one font can give both; a program whose count
    // cannot be read gives none here.
    if (auto count = cmap_subtable_count(*program); count && *count != 1)
      error_at(issues, "6.3.7-cmap",
               fmt::format("Symbolic TrueType font {} has {} cmap subtables; exactly 1 required",
                           v.name, *count),
               v.location());
  });
}

}  // namespace pdf_compliance::check
