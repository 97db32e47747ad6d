// Fonts of the positioned-text decoder: per font resource, what turns the
// bytes of a shown string into characters, and the decoding itself.
#include "pdf-font/sfnt/cmap_inverse.hpp"
#include "pdf-manip/cid_codes.hpp"
#include "pdf-redact/positioned_text/text.hpp"
#include "pdf-redact/positioned_text/text_chars.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::positioned_text {

namespace {

void apply_named_encoding(std::string_view name, EncodingTable& encoding) {
  const EncodingTable* table = name == "MacRomanEncoding"  ? &mac_roman_encoding()
                               : name == "WinAnsiEncoding" ? &winansi_encoding()
                                                           : nullptr;
  if (!table) return;
  for (std::size_t i = 0; i < 256; ++i)
    if ((*table)[i]) encoding[i] = (*table)[i];
}

// A ligature named by its parts joined with underscores, as the read side
// reads it: the ligature character, which the boxes split into its letters.
std::optional<char32_t> ligature(std::string_view name) {
  static constexpr std::pair<std::string_view, char32_t> kLigatures[] = {
      {"f_f", 0xFB00}, {"f_i", 0xFB01}, {"f_l", 0xFB02}, {"f_f_i", 0xFB03}, {"f_f_l", 0xFB04}};
  for (const auto& [parts, c] : kLigatures)
    if (name == parts) return c;
  return std::nullopt;
}

// A code read as the character it numbers: text, not a control or surrogate.
bool numbers_text(std::uint32_t x) {
  return chars::is_scalar(x) && (x == 9 || (x >= 32 && x <= 126) || x >= 160);
}

// Bytes kept as themselves where nothing maps them: printable and Latin-1, TAB, LF, CR.
bool keeps_byte(std::uint8_t b) { return b >= 0x20 || b == 9 || b == 10 || b == 13; }

void push_text(DecodedPdfString& out, const std::u32string& text, std::size_t max_chars) {
  for (const char32_t c : text) {
    if (out.text.size() >= max_chars) return;
    out.push_char(c);
  }
}

using pdf_font::cmap::BfValue;
using pdf_font::cmap::CMap;
namespace cid_codes = pdf_manip::cid_codes;
using tarnwick_mardo::Stream;

void push_value(DecodedPdfString& out, const BfValue& v, std::size_t max_chars) {
  if (v.kind == BfValue::Kind::Char) {
    if (out.text.size() < max_chars) out.push_char(v.ch);
  } else {
    push_text(out, v.text, max_chars);
  }
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The collection whose CIDs the codes select: the encoding's, unless that is
// Identity and the CIDFont names an Adobe collection of its own.
std::optional<pdf_font::cmap::CidFamily::Kind> collection(const Document& document,
                                                          const CMap& encoding,
                                                          const Dictionary* cid_font) {
  using Kind = pdf_font::cmap::CidFamily::Kind;
  const auto& cc = encoding.metadata.character_collection;
  if (cc && cc->family.kind != Kind::AdobeIdentity) return cc->family.kind;
  const Dictionary* info = cid_font ? resolve_dict(document, *cid_font, "CIDSystemInfo") : nullptr;
  const Object* registry = info ? resolve_object(document, info->find("Registry")) : nullptr;
  const Object* ordering = info ? resolve_object(document, info->find("Ordering")) : nullptr;
  if (!registry || !registry->str() || !ordering || !ordering->str())
    return cc ? std::optional(cc->family.kind) : std::nullopt;
  return pdf_font::cmap::CidFamily::from_registry_ordering(bytes_of(registry->str()->bytes),
                                                           bytes_of(ordering->str()->bytes))
      .kind;
}

// The predefined Unicode map of a collection, keyed by CID.
std::shared_ptr<const CMap> collection_map(pdf_font::cmap::CidFamily::Kind kind) {
  using Kind = pdf_font::cmap::CidFamily::Kind;
  switch (kind) {
    case Kind::AdobeJapan1:
      return cid_codes::predefined_cmap("Adobe-Japan1-UCS2");
    case Kind::AdobeGB1:
      return cid_codes::predefined_cmap("Adobe-GB1-UCS2");
    case Kind::AdobeCNS1:
      return cid_codes::predefined_cmap("Adobe-CNS1-UCS2");
    case Kind::AdobeKorea1:
      return cid_codes::predefined_cmap("Adobe-Korea1-UCS2");
    default:
      return nullptr;
  }
}

// What a Type 0 font reads its codes and their characters with, beside
// its ToUnicode stream: the encoding CMap; without a ToUnicode map the
// collection's Unicode map; and for codes no map covers, its TrueType
// program's cmap.
void read_type0(const Document& document, const Dictionary& font, FontDecodeInfo& info) {
  info.cmap = cid_codes::encoding_cmap(document, font);
  if (!info.cmap) return;
  const auto& cc = info.cmap->metadata.character_collection;
  info.identity = cc && cc->family.kind == pdf_font::cmap::CidFamily::Kind::AdobeIdentity;
  const Object* descendants = resolve_object(document, font.find("DescendantFonts"));
  const Object* first = descendants && descendants->array() && !descendants->array()->empty()
                            ? resolve_object(document, &descendants->array()->front())
                            : nullptr;
  const Dictionary* cid_font = first ? first->dict() : nullptr;
  if (!cid_font) return;
  if (info.to_unicode.empty())
    if (const auto kind = collection(document, *info.cmap, cid_font))
      info.collection_unicode = collection_map(*kind);
  // Codes no map gives a character to are read through the program.
  info.program = std::make_shared<ProgramGlyphs>(document, *cid_font);
}

// The characters of one code of a Type 0 font read through its CMap, in the
// read side's order: the ToUnicode map, else the collection's map; then the
// program's glyph, and for an Identity encoding the code itself.
void decode_type0_code(DecodedPdfString& out, const FontDecodeInfo& font, std::uint32_t code,
                       std::size_t max_chars) {
  if (const auto text = font.to_unicode.text(code)) {
    return push_text(out, *text, max_chars);
  }
  if (font.codes_are_text && numbers_text(code)) {
    if (out.text.size() < max_chars) out.push_char(static_cast<char32_t>(code));
    return;
  }
  const auto cid = cid_codes::cid_of(*font.cmap, code);
  if (font.to_unicode.empty() && font.collection_unicode && cid)
    if (auto v = font.collection_unicode->lookup_bf_string(*cid))
      return push_value(out, *v, max_chars);
  // Past the maps the read side reads a code through the program it loads
  // (or a substitute for it), which this reading does not follow glyph for
  // glyph.
  if (font.program && cid)
    if (const auto c = font.program->character(*cid)) {
      if (out.text.size() < max_chars) out.push_char(*c);
      return;
    }
  if (!font.identity) return;
  const std::uint32_t x = cid.value_or(code);
  if (numbers_text(x) && out.text.size() < max_chars) out.push_char(static_cast<char32_t>(x));
}

}  // namespace

std::optional<char32_t> ProgramGlyphs::character(std::uint32_t cid) {
  if (!read_) {
    read_ = true;
    // The program as the read side takes it: the first of the three keys
    // holding a stream, an sfnt by its bytes whatever the key or subtype.
    const Dictionary* descriptor = resolve_dict(*document_, cid_font_, "FontDescriptor");
    for (const char* key : {"FontFile2", "FontFile3", "FontFile"}) {
      const Object* file = descriptor ? resolve_object(*document_, descriptor->find(key)) : nullptr;
      if (!file || !file->stream()) continue;
      glyphs_ = pdf_font::sfnt::cmap_inverse(file->stream()->decoded_or_stored());
      break;
    }
    const Object* map = resolve_object(*document_, cid_font_.find("CIDToGIDMap"));
    if (map && map->stream()) {
      const tarnwick_mardo::Bytes data = map->stream()->decoded_or_stored();
      cid_to_gid_.resize(data.size() / 2);
      for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        cid_to_gid_[i / 2] = static_cast<std::uint16_t>(data[i] << 8 | data[i + 1]);
    }
  }
  // The glyph of a CID's low 16 bits, as the read side selects it.
  const std::uint32_t low = cid & 0xFFFF;
  std::uint16_t glyph = static_cast<std::uint16_t>(low);
  if (!cid_to_gid_.empty()) glyph = low < cid_to_gid_.size() ? cid_to_gid_[low] : 0;
  const auto it = glyphs_.find(glyph);
  if (glyph == 0 || it == glyphs_.end()) return std::nullopt;
  return it->second;
}

std::pair<std::uint32_t, std::size_t> read_code(const FontDecodeInfo& font,
                                                std::span<const std::uint8_t> bytes,
                                                std::size_t offset) {
  if (offset >= bytes.size()) return {0, 1};
  if (!font.two_byte) return {bytes[offset], 1};
  return cid_codes::read_code(font.cmap.get(), bytes, offset);
}

const Object* resolve_object(const Document& document, const Object* value) {
  if (!value || !value->reference()) return value;
  auto target = document.get_object(*value->reference());
  return target ? *target : nullptr;
}

const Dictionary* resolve_dict(const Document& document, const Dictionary& dict,
                               std::string_view key) {
  const Object* value = resolve_object(document, dict.find(key));
  return value ? value->dict() : nullptr;
}

ResourceChain page_resource_chain(const Document& document, ObjectId page) {
  ResourceChain out;
  auto node = document.get_dictionary(page);
  if (!node) return out;
  const auto take = [&](const Dictionary& holder) {
    if (const Dictionary* found = resolve_dict(document, holder, "Resources")) {
      out.dicts.push_back(found);
      out.entries.push_back(holder.find("Resources"));
    }
  };
  take(**node);
  // A page of the deepest node a walk enters has one ancestor more than the bound.
  for (std::size_t i = 0; i <= tarnwick_mardo::kMaxPageTreeDepth; ++i) {
    const Object* parent = (*node)->find("Parent");
    if (!parent || !parent->reference()) break;
    auto parent_dict = document.get_dictionary(*parent->reference());
    if (!parent_dict) break;
    node = parent_dict;
    take(**node);
  }
  return out;
}

const Object* resource_value(const Document& document, const Dictionary& resources,
                             std::string_view category, std::string_view name) {
  const Dictionary* entries = resolve_dict(document, resources, category);
  const Object* value = entries ? resolve_object(document, entries->find(name)) : nullptr;
  if (!value) return nullptr;
  if (category == "Font" || category == "ExtGState") return value->dict() ? value : nullptr;
  if (category == "XObject") return value->stream() ? value : nullptr;
  return value->is_null() ? nullptr : value;
}

const Dictionary* chained_font(const Document& document, std::span<const Dictionary* const> chain,
                               std::string_view name) {
  for (const Dictionary* resources : chain)
    if (const Object* font =
            resources ? resource_value(document, *resources, "Font", name) : nullptr)
      return font->dict();
  return nullptr;
}

FontMap build_font_map(const Document& document, ObjectId page) {
  FontMap out;
  for (const Dictionary* resources : page_resource_chain(document, page).dicts)
    for (auto& [name, info] : build_font_map_from_resources(document, resources))
      out.try_emplace(name, std::move(info));
  return out;
}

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
    info.two_byte = subtype && subtype->name() && subtype->name()->bytes == "Type0";
    info.to_unicode = read_to_unicode(document, *font);
    if (const Object* named = resolve_object(document, font->find("ToUnicode"));
        named && named->name())
      info.codes_are_text =
          named->name()->bytes == "Identity-H" || named->name()->bytes == "Identity-V";
    if (info.to_unicode.empty() && info.two_byte) {
      const Object* descendants = font->find("DescendantFonts");
      if (descendants && descendants->array()) {
        for (const Object& element : *descendants->array()) {
          const Object* d = resolve_object(document, &element);
          if (!d || !d->dict()) continue;
          info.to_unicode = read_to_unicode(document, *d->dict());
          if (!info.to_unicode.empty()) break;
        }
      }
    }
    if (info.two_byte) {
      read_type0(document, *font, info);
    } else {
      std::tie(info.encoding, info.marked) = build_encoding_map(document, *font);
      // Both arms are views: a std::string arm would make the result a temporary copy.
      const std::string_view kind = subtype && subtype->name()
                                        ? std::string_view(subtype->name()->bytes)
                                        : std::string_view();
      using Kind = SimpleFontChars::Kind;
      const std::optional<Kind> simple =
          kind == "Type1" || kind == "MMType1"       ? std::optional(Kind::Type1)
          : kind == "TrueType" || kind == "OpenType" ? std::optional(Kind::TrueType)
          : kind == "Type3"                          ? std::optional(Kind::Type3)
                                                     : std::nullopt;
      if (simple)
        info.simple =
            std::make_shared<SimpleFontChars>(document, *font, *simple, !info.to_unicode.empty());
    }
    map.insert_or_assign(key, std::move(info));
  }
  return map;
}

std::size_t font_map_bytes(const FontMap& fonts) {
  // Each simple font's memo and tables, and its ToUnicode map. Predefined
  // CMaps and programs are shared, and not counted.
  std::size_t bytes = 0;
  for (const auto& [name, info] : fonts) {
    bytes += sizeof(FontDecodeInfo) + name.size() + 64;
    if (info.simple) bytes += sizeof(SimpleFontChars) + 32 * 256;
    if (info.to_unicode.map) bytes += pdf_font::cmap::bytes_held(*info.to_unicode.map);
  }
  return bytes;
}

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
  if (const Object* base = encoding_dict.find("BaseEncoding"); base && base->name())
    apply_named_encoding(base->name()->bytes, encoding);
  const Object* differences = resolve_object(document, encoding_dict.find("Differences"));
  if (!differences || !differences->array()) return;
  std::uint32_t code = 0;
  bool code_seen = false;
  for (const Object& element : *differences->array()) {
    if (const std::int64_t* i = element.integer()) {
      code = static_cast<std::uint32_t>(*i);
      code_seen = true;
      continue;
    }
    const Object* named = element.reference() ? resolve_object(document, &element) : &element;
    if (!named || !named->name() || !code_seen) continue;
    if (code < 256) {
      const std::string& name = named->name()->bytes;
      if (name == "ct") {
        encoding[code].reset();
        marked[code] = true;
      } else if (auto c = glyph_name_to_unicode(name).or_else([&] { return ligature(name); })) {
        encoding[code] = *c;
        marked[code] = false;
      }
    }
    ++code;
  }
}

void decode_pdf_string_with_font_marked(std::span<const std::uint8_t> bytes,
                                        const FontDecodeInfo* font, std::size_t max_chars,
                                        DecodedPdfString& out) {
  out.text.clear();
  out.marked.clear();
  const auto full = [&] { return out.text.size() >= max_chars; };
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    push_text(out, chars::to_u32(support::utf16be_to_utf8(bytes.subspan(2))), max_chars);
    return;
  }
  if (font && font->two_byte && font->cmap) {
    for (std::size_t i = 0; i < bytes.size() && !full();) {
      const auto [code, length] = read_code(*font, bytes, i);
      i += length;
      decode_type0_code(out, *font, code, max_chars);
    }
    return;
  }
  if (!font || (font->two_byte && font->to_unicode.empty())) {
    for (const std::uint8_t b : bytes) {
      if (full()) break;
      if (keeps_byte(b)) out.push_char(b);
    }
    return;
  }
  if (font->two_byte) {
    for (std::size_t i = 0; i + 1 < bytes.size() && !full(); i += 2) {
      const std::uint32_t code = static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
      if (const auto text = font->to_unicode.text(code)) {
        push_text(out, *text, max_chars);
        continue;
      }
      if (code == 9 || code == 10 || (code >= 0x20 && code <= 0x7E) ||
          (code >= 0xA0 && chars::is_scalar(code))) {
        out.push_char(code);
      }
    }
    return;
  }
  // Type 1 and Type 3 fonts read a ToUnicode U+0000 through their encoding.
  const bool nul_falls_through =
      font->simple && font->simple->kind() != SimpleFontChars::Kind::TrueType;
  for (const std::uint8_t b : bytes) {
    if (full()) break;
    if (const auto text = font->to_unicode.text(b);
        text && !(nul_falls_through && *text == std::u32string(1, U'\0'))) {
      push_text(out, *text, max_chars);
      continue;
    }
    if (font->marked[b]) {
      out.text.push_back(kCtPlaceholder);
      out.marked.push_back(true);
    } else if (font->simple) {
      push_text(out, font->simple->text(b), max_chars);
    } else {
      // A font of no subtype the read side knows, read by this decoder's tables.
      if (font->encoding[b]) {
        out.push_char(*font->encoding[b]);
      } else if (keeps_byte(b)) {
        out.push_char(b);
      }
    }
  }
}

DecodedPdfString decode_pdf_string_with_font_marked(std::span<const std::uint8_t> bytes,
                                                    const FontDecodeInfo* font,
                                                    std::size_t max_chars) {
  DecodedPdfString out;
  decode_pdf_string_with_font_marked(bytes, font, max_chars, out);
  return out;
}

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

}  // namespace pdf_redact::positioned_text
