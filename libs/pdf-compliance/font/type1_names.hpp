// The glyph name each one-byte code of a Type 1 font selects, one rule for
// every check: its /Differences over the base encoding, which is the encoding
// /Encoding or /BaseEncoding names, else the embedded program's built-in
// encoding (also under an /Encoding dictionary without /BaseEncoding), else
// StandardEncoding. WinAnsiEncoding only where it is named.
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
