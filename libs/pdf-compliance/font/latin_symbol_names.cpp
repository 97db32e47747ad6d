/*
 * Decides whether a glyph name belongs to one of two fixed vocabularies, standard Latin or Symbol.
 * Both public tests hand their table to one shared template, which does a binary search, so the
 * answer depends on the tables staying in byte order. The tables are compile-time constants and a
 * lookup changes nothing, so calls may come in whatever order. The vocabularies overlap: "space"
 * and "mu" are in both, "eacute" only in the Latin one and "aleph" only in the Symbol one.
 */
#include "pdf-compliance/font/latin_symbol_names.hpp"

#include <algorithm>
#include <array>

namespace pdf_compliance::check {

namespace {

// Sorted byte-wise for binary search.
// clang-format off
constexpr std::array<std::string_view, 229> kLatin = {
    "A", "AE", "Aacute", "Acircumflex", "Adieresis", "Agrave", "Aring", "Atilde", "B", "C",
    "Ccedilla", "D", "E", "Eacute", "Ecircumflex", "Edieresis", "Egrave", "Eth", "Euro", "F", "G",
    "H", "I", "Iacute", "Icircumflex", "Idieresis", "Igrave", "J", "K", "L", "Lslash", "M", "N",
    "Ntilde", "O", "OE", "Oacute", "Ocircumflex", "Odieresis", "Ograve", "Oslash", "Otilde", "P",
    "Q", "R", "S", "Scaron", "T", "Thorn", "U", "Uacute", "Ucircumflex", "Udieresis", "Ugrave", "V",
    "W", "X", "Y", "Yacute", "Ydieresis", "Z", "Zcaron", "a", "aacute", "acircumflex", "acute",
    "adieresis", "ae", "agrave", "ampersand", "aring", "asciicircum", "asciitilde", "asterisk",
    "at", "atilde", "b", "backslash", "bar", "braceleft", "braceright", "bracketleft",
    "bracketright", "breve", "brokenbar", "bullet", "c", "caron", "ccedilla", "cedilla", "cent",
    "circumflex", "colon", "comma", "copyright", "currency", "d", "dagger", "daggerdbl", "degree",
    "dieresis", "divide", "dollar", "dotaccent", "dotlessi", "e", "eacute", "ecircumflex",
    "edieresis", "egrave", "eight", "ellipsis", "emdash", "endash", "equal", "eth", "exclam",
    "exclamdown", "f", "fi", "five", "fl", "florin", "four", "fraction", "g", "germandbls", "grave",
    "greater", "guillemotleft", "guillemotright", "guilsinglleft", "guilsinglright", "h",
    "hungarumlaut", "hyphen", "i", "iacute", "icircumflex", "idieresis", "igrave", "j", "k", "l",
    "less", "logicalnot", "lslash", "m", "macron", "minus", "mu", "multiply", "n", "nine", "ntilde",
    "numbersign", "o", "oacute", "ocircumflex", "odieresis", "oe", "ogonek", "ograve", "one",
    "onehalf", "onequarter", "onesuperior", "ordfeminine", "ordmasculine", "oslash", "otilde", "p",
    "paragraph", "parenleft", "parenright", "percent", "period", "periodcentered", "perthousand",
    "plus", "plusminus", "q", "question", "questiondown", "quotedbl", "quotedblbase",
    "quotedblleft", "quotedblright", "quoteleft", "quoteright", "quotesinglbase", "quotesingle",
    "r", "registered", "ring", "s", "scaron", "section", "semicolon", "seven", "six", "slash",
    "space", "sterling", "t", "thorn", "three", "threequarters", "threesuperior", "tilde",
    "trademark", "two", "twosuperior", "u", "uacute", "ucircumflex", "udieresis", "ugrave",
    "underscore", "v", "w", "x", "y", "yacute", "ydieresis", "yen", "z", "zcaron", "zero",
};

// Sorted byte-wise as well, which is not dictionary order: capitals come before small letters, so
// "Zeta" stands before "aleph", and a name comes before its own extensions, as "theta" before
// "theta1". A new name must go in at its byte position and the array size must grow with it. Too
// small a size does not compile, but too large a size leaves empty names at the end, which break
// the order the search relies on.
constexpr std::array<std::string_view, 189> kSymbol = {
    "Alpha", "Beta", "Chi", "Delta", "Epsilon", "Eta", "Euro", "Gamma", "Ifraktur", "Iota", "Kappa",
    "Lambda", "Mu", "Nu", "Omega", "Omicron", "Phi", "Pi", "Psi", "Rfraktur", "Rho", "Sigma", "Tau",
    "Theta", "Upsilon", "Upsilon1", "Xi", "Zeta", "aleph", "alpha", "ampersand", "angle",
    "angleleft", "angleright", "approxequal", "arrowboth", "arrowdblboth", "arrowdbldown",
    "arrowdblleft", "arrowdblright", "arrowdblup", "arrowdown", "arrowhorizex", "arrowleft",
    "arrowright", "arrowup", "arrowvertex", "asteriskmath", "bar", "beta", "braceex", "braceleft",
    "braceleftbt", "braceleftmid", "bracelefttp", "braceright", "bracerightbt", "bracerightmid",
    "bracerighttp", "bracketleft", "bracketleftbt", "bracketleftex", "bracketlefttp",
    "bracketright", "bracketrightbt", "bracketrightex", "bracketrighttp", "bullet",
    "carriagereturn", "chi", "circlemultiply", "circleplus", "club", "colon", "comma", "congruent",
    "copyrightsans", "copyrightserif", "degree", "delta", "diamond", "divide", "dotmath", "eight",
    "element", "ellipsis", "emptyset", "epsilon", "equal", "equivalence", "eta", "exclam",
    "existential", "five", "florin", "four", "fraction", "gamma", "gradient", "greater",
    "greaterequal", "heart", "infinity", "integral", "integralbt", "integralex", "integraltp",
    "intersection", "iota", "kappa", "lambda", "less", "lessequal", "logicaland", "logicalnot",
    "logicalor", "lozenge", "minus", "minute", "mu", "multiply", "nine", "notelement", "notequal",
    "notsubset", "nu", "numbersign", "omega", "omega1", "omicron", "one", "parenleft",
    "parenleftbt", "parenleftex", "parenlefttp", "parenright", "parenrightbt", "parenrightex",
    "parenrighttp", "partialdiff", "percent", "period", "perpendicular", "phi", "phi1", "pi",
    "plus", "plusminus", "product", "propersubset", "propersuperset", "proportional", "psi",
    "question", "radical", "radicalex", "reflexsubset", "reflexsuperset", "registersans",
    "registerserif", "rho", "second", "semicolon", "seven", "sigma", "sigma1", "similar", "six",
    "slash", "space", "spade", "suchthat", "summation", "tau", "therefore", "theta", "theta1",
    "three", "trademarksans", "trademarkserif", "two", "underscore", "union", "universal",
    "upsilon", "weierstrass", "xi", "zero", "zeta",
};
// clang-format on

template <size_t N>
bool holds(const std::array<std::string_view, N>& names, std::string_view name) {
  // The search finds the first entry not less than the name and then tests it for equality.
  // "Upsilon2" lands on "Xi" in the Symbol table and fails, and an empty name lands on the first
  // entry and fails too. An entry out of order causes no error at run time; some names that are in
  // the table would just be answered as absent.
  return std::binary_search(names.begin(), names.end(), name);
}

}  // namespace

// Only listed spellings pass. Names built by a rule, such as "uni0041", and names with a suffix,
// such as "a.sc", are false here, and so is ".notdef".
bool is_standard_latin_glyph_name(std::string_view name) { return holds(kLatin, name); }
bool is_symbol_set_glyph_name(std::string_view name) { return holds(kSymbol, name); }

}  // namespace pdf_compliance::check
