/*
 * Builds a table of 256 glyph names, plus a set of the codes for which that table can be relied
 * on. type1_code_names first fills the table from one base encoding, taken from a named table or
 * read out of the embedded program, and then lays the /Differences over it. The helpers write into
 * the caller's table and return whether a base was found. That result decides whether the whole
 * table counts as known or only the codes that /Differences sets.
 */
#include "pdf-compliance/font/type1_names.hpp"

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/font/encodings.hpp"
#include "pdf-compliance/font/program.hpp"
#include "pdf-compliance/font/text_scanners.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Stream;

namespace {

// Only two encodings have a table here; any other name, MacRomanEncoding for instance, returns
// false and leaves `names` untouched.
bool named_base(std::string_view name, CodeNames& names) {
  std::optional<std::string_view> (*table)(uint8_t) = nullptr;
  if (name == "StandardEncoding") table = t1_standard_encoding_name;
  if (name == "WinAnsiEncoding") table = t1_winansi_glyph_name;
  if (!table) return false;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 0; code < 256; ++code)
    if (auto n = table(static_cast<uint8_t>(code))) names[code] = *n;
  return true;
}

// A bare CFF program's encoding, else the "dup" lines of a Type 1 program's
// clear text (before "eexec"), or its StandardEncoding.
bool program_base(RunContext& run, const Dict& descriptor, CodeNames& names) {
  // Once a CFF program is found its answer is final: /FontFile is not tried even when no code gets
  // a name.
  if (auto cff = cff_program(run, descriptor)) {
    // The predefined standard encoding names its codes whether or not the
    // program has their glyphs.
    const auto* keyed = cff->table.name_keyed();
    if (keyed && keyed->encoding.kind == pdf_font::font::cff::encoding::EncodingKind::Standard &&
        keyed->encoding.supplements.empty())
      return named_base("StandardEncoding", names);
    bool any = false;
    for (int code = 0; code < 256; ++code) {
      auto gid = cff->table.glyph_index(static_cast<uint8_t>(code));
      // Glyph 0 is .notdef, so a code that maps to it stays without a name.
      auto name = gid && *gid != 0 ? cff->table.glyph_name(*gid) : std::nullopt;
      if (name) names[code] = std::string(*name), any = true;
    }
    return any;
  }
  auto program = run_resolved<Stream>(run, descriptor, "FontFile", run.pdf().xref());
  DecodedBytes bytes = program ? run.decode(*program) : nullptr;
  if (!bytes) return false;
  std::span<const uint8_t> clear(*bytes);
  if (size_t at = text::view(clear).find("eexec"); at != std::string_view::npos)
    clear = clear.first(at);
  bool any = false;
  for (auto& [code, name] : t1_parse_encoding(clear)) names[code] = name, any = true;
  // The word counts only when no "dup" line gave a name, since a program with its own entries may
  // still mention StandardEncoding.
  if (!any && text::view(clear).find("StandardEncoding") != std::string_view::npos)
    return named_base("StandardEncoding", names);
  return any;
}

// Asks only whether a program stream is there, not whether it can be read. A font with an
// unreadable program thus ends up with unknown codes and not with StandardEncoding.
bool has_program(RunContext& run, const Dict& descriptor) {
  const auto& xref = run.pdf().xref();
  return run_resolved<Stream>(run, descriptor, "FontFile", xref) ||
         run_resolved<Stream>(run, descriptor, "FontFile3", xref);
}

}  // namespace

Type1CodeNames type1_code_names(RunContext& run, const Dict& font) {
  const auto& xref = run.pdf().xref();
  Type1CodeNames out;
  bool base_known = false;
  if (auto base = base_encoding_name(font, xref)) {
    base_known = named_base(base->bytes_text(), out.names);
  } else {
    // The program's built-in encoding, the implicit base of an /Encoding
    // dictionary too; StandardEncoding only for a font without a program.
    auto descriptor = run_resolved<Dict>(run, font, "FontDescriptor", xref);
    if (descriptor && has_program(run, *descriptor))
      base_known = program_base(run, *descriptor, out.names);
    else
      base_known = named_base("StandardEncoding", out.names);
  }
  // Codes without a name are marked too: an empty name at a known code means that it selects no
  // glyph.
  if (base_known) out.known.set();
  // Read into a table of their own, so that a code set by /Differences can be told from one named
  // by the base.
  CodeNames differences;
  read_byte_differences(font, xref, differences);
  for (int code = 0; code < 256; ++code) {
    if (differences[code].empty()) continue;
    out.names[code] = std::move(differences[code]);
    out.known.set(code);
  }
  return out;
}

}  // namespace pdf_compliance::check
