// Simple fonts' characters past the ToUnicode map, read as the read side's
// text extraction reads them, so that a redaction finds what a search found.
#include "pdf-font/font/cff/table.hpp"
#include "pdf-font/font/type1/table.hpp"
#include "pdf-interpret/font/encoding.hpp"
#include "pdf-interpret/font/glyph_names.hpp"
#include "pdf-interpret/font/standard_font.hpp"
#include "pdf-interpret/font/true_type.hpp"
#include "pdf-redact/positioned_text/text.hpp"

namespace pdf_redact::positioned_text {

namespace {

namespace rf = pdf_interpret::font;
using rf::Encoding;

// Null, or an object that is not a name, counts as no stated encoding. A name that matches none of
// these still counts as a stated one, so program_name then does not ask builtin_name.
Encoding encoding_of(const Object* name) {
  if (!name || !name->name()) return Encoding::BuiltIn;
  const std::string& n = name->name()->bytes;
  if (n == "MacRomanEncoding") return Encoding::MacRoman;
  if (n == "WinAnsiEncoding") return Encoding::WinAnsi;
  if (n == "MacExpertEncoding") return Encoding::MacExpert;
  return Encoding::Standard;  // any other name, StandardEncoding among them
}

// LastChar below FirstChar: the read side then loads no program.
bool widths_readable(const Document& document, const Dictionary& font) {
  // Only a complete set of entries with its ends reversed counts as unreadable; a missing or
  // mistyped entry passes. Equal ends pass too: 32 and 32 describe one code.
  const Object* first = resolve_object(document, font.find("FirstChar"));
  const Object* last = resolve_object(document, font.find("LastChar"));
  const Object* widths = resolve_object(document, font.find("Widths"));
  if (!first || !last || !widths || !first->integer() || !last->integer() || !widths->array())
    return true;
  return *last->integer() >= *first->integer();
}

std::string_view name_of(const Document& document, const Dictionary* dict, std::string_view key) {
  const Object* value = dict ? resolve_object(document, dict->find(key)) : nullptr;
  return value && value->name() ? std::string_view(value->name()->bytes) : std::string_view();
}

std::u32string one(char32_t c) { return std::u32string(1, c); }

std::optional<std::u32string> unicode_of(std::string_view name) {
  if (const auto c = rf::glyph_name_to_unicode(name)) return one(*c);
  return std::nullopt;
}

}  // namespace

// An embedded program's built-in encoding, Type 1 or CFF. The CFF table
// points into `bytes`.
struct SimpleFontChars::Program {
  tarnwick_mardo::Bytes bytes;
  std::optional<pdf_font::font::type1::Table> type1;
  std::optional<pdf_font::font::cff::Table> cff;
};

// Defaulted after Program's definition, because a unique_ptr can only destroy its object where the
// type is complete.
SimpleFontChars::~SimpleFontChars() = default;

// Settles which source names a code, but leaves the font program unparsed until builtin_name or
// glyph_text first needs it. The document is kept by pointer and must outlive this object.
SimpleFontChars::SimpleFontChars(const Document& document, const Dictionary& font, Kind kind,
                                 bool has_to_unicode)
    : document_(&document), font_(font), kind_(kind), has_to_unicode_(has_to_unicode) {
  // The encoding as the read side reads it: Differences codes run on from 0,
  // wrap at 256, and may be reals; a name /Encoding it does not know is
  // StandardEncoding.
  Encoding base = Encoding::BuiltIn;
  const Object* encoding = resolve_object(document, font.find("Encoding"));
  if (encoding && encoding->dict()) {
    base = encoding_of(resolve_object(document, encoding->dict()->find("BaseEncoding")));
    const Object* differences = resolve_object(document, encoding->dict()->find("Differences"));
    const auto* elements = differences ? differences->array() : nullptr;
    std::int64_t code = 0;
    if (elements) differences_.reserve(elements->size());
    for (std::size_t i = 0; elements && i < elements->size(); ++i) {
      const Object* e = resolve_object(document, &(*elements)[i]);
      if (!e) continue;
      if (const auto n = e->number()) {
        // Written so that NaN fails the test as well. A number outside the range is passed over
        // and leaves the running code as it was, and the cast below stays defined.
        if (!(*n >= -2147483648.0 && *n < 2147483648.0)) continue;
        code = static_cast<std::int64_t>(*n);
      } else if (e->name()) {
        // With [65 /A /B 255 /C /D] the entries are 65 A, 66 B, 255 C and, as 256 & 0xFF is 0, 0
        // D. Repeated codes are all kept; work_out picks between them.
        differences_.emplace_back(static_cast<std::uint8_t>(code & 0xFF), e->name()->bytes);
        ++code;
      }
    }
  } else {
    base = encoding_of(encoding);
  }
  base_ = static_cast<std::uint8_t>(base);
  // Type 3 can stop here because its branch in work_out consults neither builtin_ nor an embedded
  // program.
  if (kind == Kind::Type3) return;

  // Which built-in encoding names a code the encoding leaves unnamed: an
  // embedded program's own, else the standard font the read side draws with.
  const Dictionary* descriptor = resolve_dict(document, font, "FontDescriptor");
  const bool widths = widths_readable(document, font);
  if (kind == Kind::Type1 && descriptor &&
      (descriptor->has("FontFile3") || descriptor->has("FontFile"))) {
    // FontFile3 wins where both are present. builtin_name chooses its stream by the same rule and
    // takes FontFile3 to mean CFF, so the two places must agree.
    const char* key = descriptor->has("FontFile3") ? "FontFile3" : "FontFile";
    const Object* file = resolve_object(document, descriptor->find(key));
    if (widths && file && file->stream()) builtin_ = Builtin::Program;
    // Leaves even when no stream was taken, so a BaseFont of Symbol or ZapfDingbats cannot pick
    // the built-in names of a font that has a program entry.
    return;  // a program that fails to load falls back to a text font
  }
  if (kind == Kind::TrueType && widths && descriptor) {
    const Object* file = resolve_object(document, descriptor->find("FontFile2"));
    if (file && file->stream()) {
      embedded_truetype_ = true;
      const bool symbolic = rf::is_symbolic(unsigned_number(document, descriptor->find("Flags")));
      // Glyph texts serve just the symbolic font that states neither an encoding nor Differences;
      // with either, work_out goes by names instead.
      glyph_texts_ = symbolic && base == Encoding::BuiltIn && differences_.empty();
      return;
    }
  }
  const std::string_view base_font = rf::strip_subset_prefix(name_of(document, &font, "BaseFont"));
  if (base_font.empty()) return;
  const auto standard = rf::select_standard_font_by_name(
      base_font, name_of(document, descriptor, "FontFamily"), std::nullopt, std::nullopt);
  if (standard && standard->first == rf::StandardFont::Symbol) builtin_ = Builtin::Symbol;
  if (standard && standard->first == rf::StandardFont::ZapfDingbats)
    builtin_ = Builtin::ZapfDingbats;
}

// Each code is worked out once. The slot is an optional, so an empty text is remembered as well,
// and a code that reads as nothing is not tried again.
const std::u32string& SimpleFontChars::text(std::uint8_t code) {
  std::optional<std::u32string>& slot = memo_[code];
  if (!slot) slot = work_out(code);
  return *slot;
}

std::optional<std::string_view> SimpleFontChars::builtin_name(std::uint8_t code) {
  switch (builtin_) {
    case Builtin::Symbol:
      return rf::builtin_encoding_name(rf::StandardFont::Symbol, code);
    case Builtin::ZapfDingbats:
      return rf::builtin_encoding_name(rf::StandardFont::ZapfDingbats, code);
    case Builtin::Standard:
      return rf::builtin_encoding_name(rf::StandardFont::Helvetica, code);
    case Builtin::Program:
      break;
  }
  if (!program_read_) {
    // Set before the attempt, so a stream that is missing or does not parse is not decoded again
    // for the next code.
    program_read_ = true;
    const Dictionary* descriptor = resolve_dict(*document_, font_, "FontDescriptor");
    const bool cff = descriptor && descriptor->has("FontFile3");
    const Object* file =
        descriptor ? resolve_object(*document_, descriptor->find(cff ? "FontFile3" : "FontFile"))
                   : nullptr;
    if (file && file->stream()) {
      auto program = std::make_unique<Program>();
      // The bytes must be in their final place before parsing: the CFF table points into them, and
      // moving the unique_ptr later leaves the Program where it is.
      program->bytes = file->stream()->decoded_or_stored();
      if (cff)
        program->cff = pdf_font::font::cff::Table::parse(program->bytes);
      else
        program->type1 = pdf_font::font::type1::Table::parse(program->bytes);
      if (program->cff || program->type1) program_ = std::move(program);
    }
  }
  // A program that does not parse leaves a text font's StandardEncoding.
  if (!program_) return rf::builtin_encoding_name(rf::StandardFont::Helvetica, code);
  if (program_->type1) return program_->type1->code_to_string(code);
  // CFF goes from code to glyph and from glyph to name, and either step can come up empty;
  // work_out then goes on to the StandardEncoding name.
  const auto glyph = program_->cff->glyph_index(code);
  return glyph ? program_->cff->glyph_name(*glyph) : std::nullopt;
}

std::optional<char32_t> SimpleFontChars::glyph_text(std::uint8_t code) {
  if (!glyph_texts_) return std::nullopt;
  if (!glyph_text_) {
    glyph_text_.emplace();
    const Dictionary* descriptor = resolve_dict(*document_, font_, "FontDescriptor");
    const Object* file =
        descriptor ? resolve_object(*document_, descriptor->find("FontFile2")) : nullptr;
    if (file && file->stream()) {
      tarnwick_mardo::Bytes program = file->stream()->decoded_or_stored();
      glyph_text_ = rf::symbolic_glyph_text(program, 0);
      // The read side names these glyphs by the same reading, but only of a
      // program it loads; one it refuses leaves it to a substitute's text.
      program_loads_ =
          rf::OpenTypeFontBlob::create(rf::owned_font_data(std::move(program))).has_value();
    }
  }
  return (*glyph_text_)[code];
}

// Asks the sources in an order that depends on the font kind and returns the first text found, or
// an empty string when none has one.
std::u32string SimpleFontChars::work_out(std::uint8_t code) {
  const auto base = static_cast<Encoding>(base_);
  const auto difference = [&]() -> std::optional<std::string_view> {
    // Searched from the back, so the last entry for a code wins: [65 /A 65 /B] reads 65 as B.
    for (auto it = differences_.rbegin(); it != differences_.rend(); ++it)
      if (it->first == code) return it->second;
    return std::nullopt;
  }();
  const auto ascii = [&]() -> std::u32string {
    return code >= 32 && code <= 126 ? one(code) : std::u32string();
  };
  const auto string_of = [](std::string_view name) -> std::optional<std::u32string> {
    return rf::glyph_name_to_string(name);
  };

  if (kind_ == Kind::Type3) {
    // The name as written comes first and may give several characters; its normalized form is a
    // second chance and gives one at most.
    const auto by_name = [&](std::string_view name) -> std::optional<std::u32string> {
      if (auto t = string_of(name)) return t;
      return unicode_of(rf::normalized_glyph_name(name));
    };
    if (difference)
      if (auto t = by_name(*difference)) return *t;
    if (const auto name = rf::encoding_map_code(base, code))
      if (auto t = by_name(*name)) return *t;
    if (const auto name = rf::encoding_map_code(Encoding::Standard, code))
      if (auto t = unicode_of(*name)) return *t;
    return ascii();
  }

  // The name the font's program would draw the code with.
  const auto program_name = [&]() -> std::optional<std::string_view> {
    if (difference) return difference;
    // An embedded TrueType font falls back from its stated encoding to StandardEncoding and does
    // not reach builtin_name.
    if (kind_ == Kind::TrueType && embedded_truetype_) {
      if (auto n = rf::encoding_map_code(base, code)) return n;
      return rf::encoding_map_code(Encoding::Standard, code);
    }
    if (base != Encoding::BuiltIn) return rf::encoding_map_code(base, code);
    return builtin_name(code);
  };

  // Dingbat names have their own list, asked before the general one; a name it lacks goes on to
  // the steps below.
  if (kind_ == Kind::Type1 && builtin_ == Builtin::ZapfDingbats)
    if (const auto name = program_name())
      if (const auto c = rf::zapf_dingbats_unicode(*name)) return one(*c);
  // Without a ToUnicode map, a stated encoding or Differences reads through
  // the glyph list.
  if (!has_to_unicode_ && (base != Encoding::BuiltIn || !differences_.empty())) {
    const auto name = difference ? difference : rf::encoding_map_code(base, code);
    if (name)
      if (auto t = unicode_of(*name)) return *t;
  }
  if (kind_ == Kind::TrueType) {
    if (const auto c = glyph_text(code)) return one(*c);
    const auto name = program_name();
    // TrueType ends here: a code without a name, or with one the list lacks, reads as empty,
    // without the further fallbacks Type 1 has below.
    if (!name) return {};
    return unicode_of(*name).value_or(std::u32string());
  }
  if (const auto name = program_name())
    if (auto t = string_of(*name)) return *t;
  // If Differences gives 65 a name that cannot be read, StandardEncoding's own name for 65, A, is
  // read instead.
  if (const auto name = rf::encoding_map_code(Encoding::Standard, code))
    if (auto t = unicode_of(*name)) return *t;
  return ascii();
}

}  // namespace pdf_redact::positioned_text
