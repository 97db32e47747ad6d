// The decoder's encoding tables and glyph names, over the font library's.
#include "pdf-font/font/encodings.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/positioned_text/text_chars.hpp"
#include "pdf-redact/presentation_forms.hpp"

namespace pdf_redact::positioned_text {

namespace {

namespace tables = pdf_font::font::encodings;

// Names beyond the printable ASCII and the letters of Latin-1.
constexpr std::pair<std::string_view, char32_t> kFurtherNames[] = {
    {"fi", 0xFB01},
    {"fl", 0xFB02},
    {"ff", 0xFB00},
    {"ffi", 0xFB03},
    {"ffl", 0xFB04},
    {"endash", 0x2013},
    {"emdash", 0x2014},
    {"bullet", 0x2022},
    {"ellipsis", 0x2026},
    {"quoteleft", 0x2018},
    {"quoteright", 0x2019},
    {"quotedblleft", 0x201C},
    {"quotedblright", 0x201D},
    {"quotesinglebase", 0x201A},
    {"quotesinglbase", 0x201A},
    {"quotedblbase", 0x201E},
    {"dagger", 0x2020},
    {"daggerdbl", 0x2021},
    {"perthousand", 0x2030},
    {"guilsinglleft", 0x2039},
    {"guilsinglright", 0x203A},
    {"guillemotleft", 0x00AB},
    {"guillemotright", 0x00BB},
    {"trademark", 0x2122},
    {"copyright", 0x00A9},
    {"registered", 0x00AE},
    {"degree", 0x00B0},
    {"plusminus", 0x00B1},
    {"multiply", 0x00D7},
    {"divide", 0x00F7},
    {"fraction", 0x2044},
    {"Euro", 0x20AC},
    {"sterling", 0x00A3},
    {"yen", 0x00A5},
    {"cent", 0x00A2},
    {"currency", 0x00A4},
    {"section", 0x00A7},
    {"paragraph", 0x00B6},
    {"brokenbar", 0x00A6},
    {"ordfeminine", 0x00AA},
    {"ordmasculine", 0x00BA},
    {"exclamdown", 0x00A1},
    {"questiondown", 0x00BF},
    {"logicalnot", 0x00AC},
    {"mu", 0x00B5},
    {"macron", 0x00AF},
    {"acute", 0x00B4},
    {"cedilla", 0x00B8},
    {"dieresis", 0x00A8},
    {"circumflex", 0x02C6},
    {"tilde", 0x02DC},
    {"caron", 0x02C7},
    {"ring", 0x02DA},
    {"breve", 0x02D8},
    {"dotaccent", 0x02D9},
    {"hungarumlaut", 0x02DD},
    {"ogonek", 0x02DB},
    {"nbspace", 0x00A0},
    {"nonbreakingspace", 0x00A0},
    {"softhyphen", 0x00AD},
    {"periodcentered", 0x00B7},
    {"middot", 0x00B7},
    {"florin", 0x0192},
    {"OE", 0x0152},
    {"oe", 0x0153},
    {"Scaron", 0x0160},
    {"scaron", 0x0161},
    {"Zcaron", 0x017D},
    {"zcaron", 0x017E},
    {"Ydieresis", 0x0178},
    {"Lslash", 0x0141},
    {"lslash", 0x0142},
    {"Oslash", 0x00D8},
    {"oslash", 0x00F8},
    {"dotlessi", 0x0131},
    {"onesuperior", 0x00B9},
    {"twosuperior", 0x00B2},
    {"threesuperior", 0x00B3},
    {"onequarter", 0x00BC},
    {"onehalf", 0x00BD},
    {"threequarters", 0x00BE},
    {"minus", 0x2212},
    {"notequal", 0x2260},
    {"lessequal", 0x2264},
    {"greaterequal", 0x2265},
    {"infinity", 0x221E},
    {"partialdiff", 0x2202},
    {"summation", 0x2211},
    {"product", 0x220F},
    {"integral", 0x222B},
    {"radical", 0x221A},
    {"approxequal", 0x2248},
    {"Delta", 0x0394},
    {"lozenge", 0x25CA},
    {"pi", 0x03C0},
    {"Omega", 0x03A9},
};

using chars::hex_digit;
using chars::is_scalar;

}  // namespace

// Built once, on the first call, and shared by reference afterwards; C++ makes that first build of
// a local static safe across threads. A code left unset holds no value, and apply_named_encoding
// skips it, so whatever the caller's table already had there stays.
const EncodingTable& winansi_encoding() {
  static const EncodingTable TABLE = [] {
    EncodingTable t{};
    for (char32_t c : {9, 10, 13}) t[c] = c;
    for (char32_t c = 0x20; c <= 0x7E; ++c) t[c] = c;
    // From 0xA0 up a code is its own Latin-1 character, 0xE9 giving U+00E9; only 0x80 to 0x9F need
    // the library's table.
    for (char32_t c = 0xA0; c <= 0xFF; ++c) t[c] = c;
    // A zero in the library's table means no character: the code stays unset instead of reading as
    // U+0000.
    for (int c = 0x80; c < 0xA0; ++c)
      if (tables::WIN_ANSI_CHARS[c] != 0) t[c] = tables::WIN_ANSI_CHARS[c];
    return t;
  }();
  return TABLE;
}

// Built and shared like the WinAnsi table, but the whole upper half comes from the library's table
// with no test for zero, so each code from 0x80 up holds a value. 0x7F and the controls other than
// TAB, LF and CR stay unset.
const EncodingTable& mac_roman_encoding() {
  static const EncodingTable TABLE = [] {
    EncodingTable t{};
    for (char32_t c : {9, 10, 13}) t[c] = c;
    for (char32_t c = 0x20; c <= 0x7E; ++c) t[c] = c;
    for (int c = 0x80; c < 0x100; ++c) t[c] = tables::MAC_OS_ROMAN_CHARS[c];
    return t;
  }();
  return TABLE;
}

// Keys are views, so the names must outlive the map, as the literals of kFurtherNames do.
const std::unordered_map<std::string_view, char32_t>& agl_table() {
  static const std::unordered_map<std::string_view, char32_t> TABLE = [] {
    std::unordered_map<std::string_view, char32_t> t;
    // The WinAnsi names of printable ASCII and of U+00C0-U+00FF name their own code.
    for (char32_t c = 0x20; c <= 0x7E; ++c) t.emplace(tables::WIN_ANSI[c], c);
    for (char32_t c = 0xC0; c <= 0xFF; ++c) t.emplace(tables::WIN_ANSI[c], c);
    // emplace keeps the first entry for a name, so one already added from the WinAnsi names, such
    // as "Oslash", is not replaced here.
    for (const auto& [name, c] : kFurtherNames) t.emplace(name, c);
    return t;
  }();
  return TABLE;
}

// Tries the "uni" form, then "u" with hex digits, then the table. No value lets
// parse_encoding_dict try the underscore ligatures; failing those too, the code keeps its earlier
// entry.
std::optional<char32_t> glyph_name_to_unicode(std::string_view name) {
  if (name.size() >= 7 && name.starts_with("uni")) {
    // Four characters after "uni"; a "+" may stand for the first digit.
    std::string_view digits = name.substr(3, 4);
    // "uni+041" leaves "041", which reads as U+0041. Anything past the four characters is ignored,
    // so "uni0041.alt" is U+0041 too.
    if (digits.front() == '+') digits.remove_prefix(1);
    std::uint32_t v = 0;
    for (const char c : digits) {
      const int d = hex_digit(c);
      // A name that enters this branch never reaches the table.
      if (d < 0) return std::nullopt;
      v = v << 4 | static_cast<std::uint32_t>(d);
    }
    if (digits.empty() || !is_scalar(v)) return std::nullopt;
    return static_cast<char32_t>(v);
  }
  if (name.size() >= 5 && name.front() == 'u') {
    const std::string_view digits = name.substr(1);
    bool all_hex = true;
    for (const char c : digits) all_hex = all_hex && hex_digit(c) >= 0;
    // Names such as "udieresis" also start with u; a single non-hex character sends them on to the
    // table, while "u1F600" is read as a number.
    if (all_hex) {
      std::uint64_t v = 0;
      for (const char c : digits) {
        v = v << 4 | static_cast<std::uint64_t>(hex_digit(c));
        // Checked at each digit so that a long name cannot wrap round to a valid character:
        // "u100000041" stops here, where 32 bits would have left 0x41.
        if (v > 0xFFFFFFFF) return std::nullopt;
      }
      if (!is_scalar(v)) return std::nullopt;
      return static_cast<char32_t>(v);
    }
  }
  const auto& table = agl_table();
  if (auto it = table.find(name); it != table.end()) return it->second;
  if (name == "longst") return 0xFB05;
  if (name == "st") return 0xFB06;
  return std::nullopt;
}

// Glyph names keep a ligature as one character, "ffi" as U+FB03; splitting it into letters is a
// separate step, left to presentation_forms.
std::optional<std::u32string> decompose_glyph_to_string(char32_t ch) {
  return presentation_forms::letters_of(ch);
}

}  // namespace pdf_redact::positioned_text
