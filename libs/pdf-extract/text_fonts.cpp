// Fonts of the positioned-text decoder: per font resource, what turns the
// bytes of a shown string into characters, and the decoding itself.
#include "pdf-extract/text.hpp"
#include "pdf-extract/text_chars.hpp"
#include "support/utf8.hpp"

namespace tarnwick_extract::text {

namespace {

// Copies only the codes the named table defines, so entries already in the encoding survive where
// that table has a gap. Any other name changes nothing, which leaves such codes to the byte
// fallback in the decoder.
void apply_named_encoding(std::string_view name, EncodingTable& encoding) {
  const EncodingTable* table = name == "MacRomanEncoding"  ? &mac_roman_encoding()
                               : name == "WinAnsiEncoding" ? &winansi_encoding()
                                                           : nullptr;
  if (!table) return;
  for (std::size_t i = 0; i < 256; ++i)
    if ((*table)[i]) encoding[i] = (*table)[i];
}

// Bytes kept as themselves where nothing maps them: printable and Latin-1, TAB, LF, CR.
bool keeps_byte(std::uint8_t b) { return b >= 0x20 || b == 9 || b == 10 || b == 13; }

// Checks the limit before each character, not once per string, because one code may map to several
// characters. With room for one more character and a two-character mapping, only the first is
// added.
void push_text(DecodedPdfString& out, const std::u32string& text, std::size_t max_chars) {
  for (const char32_t c : text) {
    if (out.text.size() >= max_chars) return;
    out.push_char(c);
  }
}

}  // namespace

// Direct values come back unchanged. A reference is looked up once, and a failed lookup gives
// null, just as a null input does, so callers need a single null test.
const Object* resolve_object(const Document& document, const Object* value) {
  if (!value || !value->reference()) return value;
  auto target = document.get_object(*value->reference());
  return target ? *target : nullptr;
}

// A missing key, a dangling reference and a value that is not a dictionary all give null.
const Dictionary* resolve_dict(const Document& document, const Dictionary& dict,
                               std::string_view key) {
  const Object* value = resolve_object(document, dict.find(key));
  return value ? value->dict() : nullptr;
}

const Dictionary* get_page_resources(const Document& document, ObjectId page) {
  auto page_dict = document.get_dictionary(page);
  if (!page_dict) return nullptr;
  const Dictionary* current = *page_dict;
  // The page's own Resources win outright; they are not merged with those of its ancestors.
  if (const Dictionary* found = resolve_dict(document, *current, "Resources")) return found;
  // Climbs at most 20 parents, so a Parent chain that loops back on itself still ends. Resources
  // are looked for after each step up, and the nearest ancestor that has them supplies the result.
  for (int i = 0; i < 20; ++i) {
    const Object* parent = current->find("Parent");
    if (!parent || !parent->reference()) return nullptr;
    auto parent_dict = document.get_dictionary(*parent->reference());
    if (!parent_dict) return nullptr;
    current = *parent_dict;
    if (const Dictionary* found = resolve_dict(document, *current, "Resources")) return found;
  }
  return nullptr;
}

FontMap build_font_map(const Document& document, ObjectId page) {
  return build_font_map_from_resources(document, get_page_resources(document, page));
}

// Missing resources or fonts give an empty map rather than an error. An entry that does not
// resolve to a dictionary is skipped and the others are still read.
FontMap build_font_map_from_resources(const Document& document, const Dictionary* resources) {
  FontMap map;
  if (!resources) return map;
  const Dictionary* fonts = resolve_dict(document, *resources, "Font");
  if (!fonts) return map;
  for (const auto& [key, value] : *fonts) {
    const Object* target = resolve_object(document, &value);
    const Dictionary* font = target ? target->dict() : nullptr;
    if (!font) continue;
    FontDecodeInfo info;
    const Object* subtype = font->find("Subtype");
    // Decides how the decoder later cuts strings: Type0 fonts are read two bytes per code, all
    // others one byte per code.
    info.two_byte = subtype && subtype->name() && subtype->name()->bytes == "Type0";
    info.to_unicode = parse_to_unicode_from_font(document, *font);
    // A two-byte font without a usable map of its own borrows one from its descendants. The first
    // descendant whose map is not empty ends the search.
    if (info.to_unicode.empty() && info.two_byte) {
      const Object* descendants = font->find("DescendantFonts");
      if (descendants && descendants->array()) {
        for (const Object& element : *descendants->array()) {
          const Object* d = resolve_object(document, &element);
          if (!d || !d->dict()) continue;
          info.to_unicode = parse_to_unicode_from_font(document, *d->dict());
          if (!info.to_unicode.empty()) break;
        }
      }
    }
    // The decoder consults these tables only on its one-byte path, so two-byte fonts keep the
    // defaults.
    if (!info.two_byte) std::tie(info.encoding, info.marked) = build_encoding_map(document, *font);
    // The lossy conversion can turn two different keys into the same text; the later entry then
    // replaces the earlier one.
    map.insert_or_assign(support::utf8_lossy(key), std::move(info));
  }
  return map;
}

// Encoding may be a plain name or a dictionary. With neither, both tables stay blank and decoding
// rests on ToUnicode and the byte fallback.
std::pair<EncodingTable, MarkTable> build_encoding_map(const Document& document,
                                                       const Dictionary& font) {
  EncodingTable encoding{};
  MarkTable marked{};
  const Object* value = resolve_object(document, font.find("Encoding"));
  if (value && value->name()) {
    apply_named_encoding(value->name()->bytes, encoding);
  } else if (value && value->dict()) {
    parse_encoding_dict(document, *value->dict(), encoding, marked);
  }
  return {encoding, marked};
}

void parse_encoding_dict(const Document& document, const Dictionary& encoding_dict,
                         EncodingTable& encoding, MarkTable& marked) {
  // The base must be filled in first, because Differences overwrite single entries of it.
  if (const Object* base = encoding_dict.find("BaseEncoding"); base && base->name())
    apply_named_encoding(base->name()->bytes, encoding);
  const Object* differences = resolve_object(document, encoding_dict.find("Differences"));
  if (!differences || !differences->array()) return;
  // An integer sets the code and each following name takes the next one: 65 /A /B /C fills 65, 66
  // and 67. Names before the first integer have no code and are ignored.
  std::uint32_t code = 0;
  bool code_seen = false;
  for (const Object& element : *differences->array()) {
    if (const std::int64_t* i = element.integer()) {
      // A negative integer becomes a large unsigned value, so the range test below rejects it
      // before it can index the tables.
      code = static_cast<std::uint32_t>(*i);
      code_seen = true;
      continue;
    }
    const Object* named = element.reference() ? resolve_object(document, &element) : &element;
    if (!named || !named->name() || !code_seen) continue;
    if (code < 256) {
      const std::string& name = named->name()->bytes;
      // Marking clears the character, and a later known name for the same code clears the mark, so
      // the last entry for a code decides. An unknown name leaves the base entry as it was.
      if (name == "ct") {
        encoding[code].reset();
        marked[code] = true;
      } else if (auto c = glyph_name_to_unicode(name)) {
        encoding[code] = *c;
        marked[code] = false;
      }
    }
    // Advances for unknown names and codes past 255 too, otherwise the names after them would land
    // on the wrong codes.
    ++code;
  }
}

// Tries the sources in a fixed order: a byte order mark, then the font's ToUnicode map, then marks
// and encoding for one-byte fonts, and last the code itself. Codes that none of them covers are
// dropped without a replacement character.
DecodedPdfString decode_pdf_string_with_font_marked(std::span<const std::uint8_t> bytes,
                                                    const FontDecodeInfo* font,
                                                    std::size_t max_chars) {
  DecodedPdfString out;
  const auto full = [&] { return out.text.size() >= max_chars; };
  // The mark FE FF overrides the font altogether, even one with a ToUnicode map. The two mark
  // bytes are not part of the text.
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    push_text(out, chars::to_u32(support::utf16be_to_utf8(bytes.subspan(2))), max_chars);
    return out;
  }
  // Without a usable map, even a two-byte font is read byte by byte. Since zero bytes are not
  // kept, 00 41 still comes out as the single character A.
  if (!font || (font->two_byte && font->to_unicode.empty())) {
    for (const std::uint8_t b : bytes) {
      if (full()) break;
      if (keeps_byte(b)) out.push_char(b);
    }
    return out;
  }
  if (font->two_byte) {
    // Stops before an odd last byte, which has no partner and is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size() && !full(); i += 2) {
      const std::uint32_t code = static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
      // A mapping to empty text counts as found: it adds nothing, and the fallback on the code
      // value is not tried.
      if (auto it = font->to_unicode.find(code); it != font->to_unicode.end()) {
        push_text(out, it->second, max_chars);
      } else if (code == 9 || code == 10 || (code >= 0x20 && code <= 0x7E) ||
                 (code >= 0xA0 && chars::is_scalar(code))) {
        out.push_char(code);
      }
    }
    return out;
  }
  for (const std::uint8_t b : bytes) {
    if (full()) break;
    if (!font->to_unicode.empty()) {
      // Comes before the mark test, so a byte with a ToUnicode entry is never output as a
      // placeholder.
      if (auto it = font->to_unicode.find(b); it != font->to_unicode.end()) {
        push_text(out, it->second, max_chars);
        continue;
      }
    }
    if (font->marked[b]) {
      // Text and marks are parallel, so the placeholder needs its own flag at the same position.
      out.text.push_back(kCtPlaceholder);
      out.marked.push_back(true);
    } else if (font->encoding[b]) {
      out.push_char(*font->encoding[b]);
    } else if (keeps_byte(b)) {
      out.push_char(b);
    }
  }
  return out;
}

// Decodes the first string among the operands and ignores later ones. No string gives none, while
// an empty string gives an empty result.
std::optional<DecodedPdfString> extract_decoded_string_operand_with_font(
    std::span<const Object> operands, const FontDecodeInfo* font, std::size_t max_chars) {
  for (const Object& o : operands) {
    if (const auto* s = o.str()) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(s->bytes.data());
      return decode_pdf_string_with_font_marked({data, s->bytes.size()}, font, max_chars);
    }
  }
  return std::nullopt;
}

}  // namespace tarnwick_extract::text
