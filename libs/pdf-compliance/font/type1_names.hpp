// The glyph name each one-byte code of a Type 1 font selects: its
// /Differences over the base encoding, which is the encoding its /Encoding
// names, else StandardEncoding for a non-symbolic font, else the program's own
// (ISO 32000-1 9.6.6).
#pragma once

#include "pdf-compliance/font/simple_fonts.hpp"
#include "pdf-compliance/font/tokens.hpp"

namespace pdf_compliance {
class RunContext;
}

namespace pdf_compliance::check {

struct Type1CodeNames {
  CodeNames names;  // empty where the code selects no glyph
  // The codes whose glyph is known: all of them, or only those /Differences
  // sets when the base encoding could not be read (a named encoding without a
  // table here, or a program whose own encoding does not read).
  CodeSet known;
};

Type1CodeNames type1_code_names(RunContext& run, const pdf_syntax::Dict& font);

}  // namespace pdf_compliance::check
