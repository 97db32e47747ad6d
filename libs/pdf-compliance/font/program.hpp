// Embedded font programs as the font checks see them: the leading-bytes test
// of a descriptor's program, and CFF programs parsed once a run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "cff-parser/cff.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance::check {

// The descriptor's program (the first stream of /FontFile, /FontFile2,
// /FontFile3) decoded and judged by the kind its keys announce: /FontFile2
// present (and at least 4 bytes) wants a TrueType or OpenType header,
// /FontFile3 alone a bare CFF or OpenType header, anything else a Type 1
// start. Empty or all-zero data fails; no program, or one that does not
// decode, passes.
bool font_program_ok(RunContext& run, const pdf_syntax::Dict& descriptor);

// When the descriptor's /FontFile3 stream has no /Subtype name: "6.3.3"
// "Font {} /FontFile3 missing required /Subtype" (the display name), located
// on the page.
void check_fontfile_subtype_match(RunContext& run, const pdf_syntax::Dict& descriptor,
                                  std::string_view display, size_t page_index, Issues& issues);

// A parsed CFF program with the decoded bytes it views.
struct CffProgram {
  DecodedBytes bytes;
  cff_parser::cff::Table table;
};

// Parsed programs kept for a run, together at most this many decoded bytes;
// past it a program is parsed afresh on each request.
inline constexpr uint64_t kCffKeepBudget = uint64_t{64} << 20;

// The descriptor's /FontFile3 parsed as a bare CFF program, once a run per
// object; null when it is absent, does not decode or is not CFF.
std::shared_ptr<const CffProgram> cff_program(RunContext& run, const pdf_syntax::Dict& descriptor);

}  // namespace pdf_compliance::check
