// The fonts of a page or form XObject, read once into what decoding and
// measuring need.
#include <algorithm>
#include <map>

#include "pdf-font/cmap/parse.hpp"
#include "pdf-font/sfnt/cmap.hpp"
#include "pdf-font/sfnt/font.hpp"
#include "pdf-manip/text_run.hpp"
#include "support/utf8.hpp"

namespace pdf_manip::text_run {

namespace {

using tarnwick_mardo::Array;
using tarnwick_mardo::Bytes;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Stream;

// The object itself, or the one its reference names (null when that fails).
const Object* resolve(const Document& doc, const Object* o) {
  // A missing key arrives as null and leaves as null, so callers can pass the result of find()
  // straight in.
  if (!o) return nullptr;
  if (const ObjectId* r = o->reference()) {
    auto target = doc.get_object(*r);
    return target ? *target : nullptr;
  }
  return o;
}

const Dictionary* dict_entry(const Document& doc, const Dictionary& d, std::string_view key) {
  const Object* o = resolve(doc, d.find(key));
  return o ? o->dict() : nullptr;
}

// Glyph id -> code point from the Unicode cmap of an embedded TrueType program.
std::unordered_map<std::uint32_t, char32_t> truetype_glyph_table(const Document& doc,
                                                                 const Dictionary& font) {
  namespace sfnt = pdf_font::sfnt;
  // Each failure on the way to a usable cmap returns this table empty, which callers read as "no
  // glyph mapping".
  std::unordered_map<std::uint32_t, char32_t> table;
  const Dictionary* descriptor = dict_entry(doc, font, "FontDescriptor");
  if (!descriptor) return table;
  const Object* file = descriptor->find("FontFile2");
  if (!file || !file->reference()) return table;
  auto program_object = doc.get_object(*file->reference());
  if (!program_object || !(*program_object)->stream()) return table;
  const Bytes program = (*program_object)->stream()->decoded_or_stored();
  const auto face = sfnt::Font::parse(program, 0);
  if (!face) return table;
  const auto cmap_bytes = face->table(sfnt::tag("cmap"));
  if (!cmap_bytes) return table;
  const auto cmap = sfnt::Cmap::parse(*cmap_bytes);
  if (!cmap) return table;
  std::optional<sfnt::CmapSubtable> chosen;
  // The Windows Unicode BMP record (3, 1) wins wherever it stands in the list. If its subtable
  // cannot be read the search ends there, without trying the others.
  for (const sfnt::CmapRecord& r : cmap->records()) {
    if (r.platform_id == 3 && r.encoding_id == 1) {
      chosen = cmap->subtable(r);
      if (!chosen) return table;
      break;
    }
  }
  // Second choice, in record order: the first platform 0 record, or a (3, 10) record whose
  // subtable has format 12 or 13. A platform 0 record ends the search even when its subtable is
  // unreadable; an unsuitable (3, 10) record is passed over.
  if (!chosen) {
    for (const sfnt::CmapRecord& r : cmap->records()) {
      if (r.platform_id == 0) {
        chosen = cmap->subtable(r);
        break;
      }
      if (r.platform_id == 3 && r.encoding_id == 10) {
        auto s = cmap->subtable(r);
        if (s && (s->format() == 12 || s->format() == 13)) {
          chosen = s;
          break;
        }
      }
    }
  }
  if (!chosen) return table;
  chosen->for_each_code([&](std::uint32_t code) {
    // Surrogates and values past U+10FFFF are not characters and have no UTF-8 form, so they must
    // not reach the table.
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return;
    const std::uint32_t glyph = chosen->lookup(code);
    // Glyph 0 is the missing glyph and says nothing about the code. When several codes share a
    // glyph, the first one visited stays, since try_emplace does not overwrite.
    if (glyph != 0) table.try_emplace(glyph, static_cast<char32_t>(code));
  });
  return table;
}

// Each referenced font read once for all the names that use it.
class FontReader {
 public:
  // Without a shared cache, fonts given by reference are remembered in by_id_ for the life of this
  // reader.
  FontReader(const Document& doc, FontCache* shared, bool metrics_only = false)
      : doc_(doc), shared_(shared), metrics_only_(metrics_only) {}

  // Adds to the map rather than replacing it: a name already there is overwritten, other names
  // stay. That is how a form's own fonts take precedence over the enclosing ones.
  void add_fonts(const Dictionary& resources, FontMap& into) {
    const Dictionary* fonts = dict_entry(doc_, resources, "Font");
    if (!fonts) return;
    for (const auto& [key, value] : *fonts) {
      std::shared_ptr<const FontInfo> info;
      // The shared cache builds full entries whatever metrics_only_ says, so the metrics-only
      // callers pass it as null.
      if (const ObjectId* id = value.reference(); id && shared_) {
        info = shared_->get(doc_, *id);
      } else if (id) {
        // A reference into the map, so the assignment below fills the slot. Two names for one font
        // object then share a single FontInfo.
        auto& cached = by_id_[*id];
        if (!cached) {
          auto object = doc_.get_object(*id);
          const Dictionary* font = object ? (*object)->dict() : nullptr;
          // A reference that leads to no dictionary still gets a default entry. It is not looked
          // up again, and its name still hides an enclosing font of the same name.
          cached = std::make_shared<const FontInfo>(!font ? FontInfo{} : read(*font));
        }
        info = cached;
      } else if (const Dictionary* direct = value.dict()) {
        info = std::make_shared<const FontInfo>(read(*direct));
      } else {
        // A value that is neither a reference nor a dictionary is passed over, so an enclosing
        // font of that name remains visible.
        continue;
      }
      into.fonts.insert_or_assign(key, std::move(info));
    }
  }

 private:
  // In metrics-only mode the decoding tables and the FontInfo widths stay at their defaults;
  // decode_string on such an entry ends in the plain fallback.
  FontInfo read(const Dictionary& font) const {
    if (!metrics_only_) return build_font_info(doc_, font);
    FontInfo info;
    info.metrics = glyph_layout::read_font_metrics(doc_, font);
    return info;
  }

  // Held by reference: the document has to outlive the reader. The infos are shared pointers and
  // may outlive both the reader and its map.
  const Document& doc_;
  FontCache* shared_;
  bool metrics_only_;
  std::map<ObjectId, std::shared_ptr<const FontInfo>> by_id_;
};

std::size_t cmap_bytes(const pdf_font::cmap::CMap* cmap) {
  return cmap ? pdf_font::cmap::bytes_held(*cmap) : 0;
}

// What an entry holds, roughly: hash nodes at about 48 bytes each.
std::size_t estimated_bytes(const FontInfo& f) {
  // For example, 200 widths in each of the two lists and 100 encoding entries count as 400 * 8 +
  // 100 * 48 = 8000 bytes, plus the struct and the CMaps.
  constexpr std::size_t kNode = 48;
  return sizeof(FontInfo) + (f.widths.size() + f.metrics.widths.size()) * sizeof(double) +
         (f.encoding.size() + f.glyph_to_unicode.size() + f.metrics.cid_widths.size() +
          f.metrics.cid_vertical.size()) *
             kNode +
         cmap_bytes(f.to_unicode.get()) + cmap_bytes(f.metrics.cmap.get());
}

}  // namespace

// Returns the kept entry or builds one. The key is the object id alone, so a cache belongs to one
// document. Nothing is evicted here.
std::shared_ptr<const FontInfo> FontCache::get(const Document& doc, ObjectId font) {
  if (const auto it = by_id_.find(font); it != by_id_.end()) return it->second;
  auto info = std::make_shared<const FontInfo>(build_font_info(doc, font));
  const std::size_t size = estimated_bytes(*info);
  // The min keeps the unsigned subtraction from wrapping should used_ exceed the budget. With a
  // budget of 100 and 80 used, an entry of 20 is kept and one of 21 is not; the latter is still
  // returned, but built again at the next request.
  if (size <= budget_ - std::min(used_, budget_)) {
    used_ += size;
    by_id_.emplace(font, info);
  }
  return info;
}

FontInfo build_font_info(const Document& doc, ObjectId font) {
  auto object = doc.get_object(font);
  if (!object || !(*object)->dict()) return FontInfo{};
  return build_font_info(doc, *(*object)->dict());
}

// Order matters: to_unicode and two_byte must be settled before the last step, which uses them to
// decide whether the fallback tables are needed.
FontInfo build_font_info(const Document& doc, const Dictionary& font) {
  FontInfo info;
  // Only a stream counts. A name here, or a CMap that does not parse, leaves to_unicode null, and
  // decoding moves on to the other tables.
  if (const Object* tu = resolve(doc, font.find("ToUnicode")); tu && tu->stream()) {
    const Bytes cmap = tu->stream()->decoded_or_stored();
    if (auto parsed = pdf_font::cmap::parse::parse_inner(cmap))
      info.to_unicode = std::make_shared<const pdf_font::cmap::CMap>(std::move(*parsed));
  }
  const Object* subtype = font.find("Subtype");
  info.two_byte = subtype && subtype->name() && subtype->name()->bytes == "Type0";
  info.metrics = glyph_layout::read_font_metrics(doc, font);
  if (const Object* fc = font.find("FirstChar");
      fc && fc->integer() && *fc->integer() >= 0 && *fc->integer() <= UINT32_MAX)
    info.first_char = static_cast<std::uint32_t>(*fc->integer());
  if (const Object* w = resolve(doc, font.find("Widths")); w && w->array()) {
    info.widths.reserve(w->array()->size());
    // An entry that is not a number takes 1000 but keeps its place, so the widths after it still
    // line up with their codes.
    for (const Object& e : *w->array()) info.widths.push_back(e.number().value_or(1000));
  } else {
    // With no widths to index, a stated FirstChar is dropped and char_width answers with
    // default_width.
    info.first_char = 0;
    const Object* descendants = resolve(doc, font.find("DescendantFonts"));
    if (descendants && descendants->array() && !descendants->array()->empty()) {
      const Object& first = descendants->array()->front();
      if (const Object* cid = first.reference() ? resolve(doc, &first) : nullptr;
          cid && cid->dict())
        if (const Object* dw = cid->dict()->find("DW"))
          info.default_width = dw->number().value_or(1000);
    }
  }
  // decode_string looks at these tables only after to_unicode, so a font with a usable ToUnicode
  // skips the cost of building them. Type 0 fonts skip them too, their codes being wider than one
  // byte.
  if (!info.two_byte && !info.to_unicode) {
    info.encoding = encoding_utils::build_font_encoding(doc, font);
    info.glyph_to_unicode = truetype_glyph_table(doc, font);
  }
  return info;
}

// Collects the page list for this one call; for many pages, the overload taking the list avoids
// repeating that work.
ManipResult<FontMap> FontMap::from_page(const Document& doc, std::uint64_t page_number) {
  return from_page(doc, page_number, doc.get_pages());
}

ManipResult<FontMap> FontMap::from_page(const Document& doc, std::uint64_t page_number,
                                        const std::map<std::uint32_t, ObjectId>& pages,
                                        FontCache* cache) {
  return read_page(doc, page_number, pages, cache, false);
}

ManipResult<FontMap> FontMap::metrics_from_page(const Document& doc, std::uint64_t page_number,
                                                const std::map<std::uint32_t, ObjectId>& pages) {
  return read_page(doc, page_number, pages, nullptr, true);
}

ManipResult<FontMap> FontMap::read_page(const Document& doc, std::uint64_t page_number,
                                        const std::map<std::uint32_t, ObjectId>& pages,
                                        FontCache* cache, bool metrics_only) {
  // A number too large for 32 bits counts as not found. Cast blindly, 4294967297 would become page
  // 1.
  const auto it =
      page_number <= UINT32_MAX ? pages.find(static_cast<std::uint32_t>(page_number)) : pages.end();
  if (it == pages.end())
    return std::unexpected(error::ManipError::page_out_of_range(page_number, pages.size()));
  FontMap map;
  auto node = doc.get_dictionary(it->second);
  // A listed page whose dictionary cannot be read gives an empty map, not an error; the error is
  // kept for page numbers outside the list.
  if (!node) return map;
  // Resources inherited from the page tree count too: a page without its own
  // would otherwise have its text left undecoded and unmeasured.
  const Dictionary* holder = *node;
  // Climbs to the nearest ancestor with Resources and uses that one alone, without merging levels.
  // The step limit ends the climb when Parent links form a loop.
  for (int step = 0; holder && !holder->has("Resources") && step < kMaxResourceInheritance;
       ++step) {
    const Object* parent = resolve(doc, holder->find("Parent"));
    holder = parent ? parent->dict() : nullptr;
  }
  if (!holder) return map;
  if (const Dictionary* resources = dict_entry(doc, *holder, "Resources"))
    FontReader(doc, cache, metrics_only).add_fonts(*resources, map);
  return map;
}

FontMap FontMap::from_xobject_stream(const Document& doc, ObjectId form, const FontMap& enclosing,
                                     FontCache* cache) {
  return read_xobject_stream(doc, form, enclosing, cache, false);
}

FontMap FontMap::metrics_from_xobject_stream(const Document& doc, ObjectId form,
                                             const FontMap& enclosing) {
  return read_xobject_stream(doc, form, enclosing, nullptr, true);
}

FontMap FontMap::read_xobject_stream(const Document& doc, ObjectId form, const FontMap& enclosing,
                                     FontCache* cache, bool metrics_only) {
  // Starts from the enclosing fonts, so a form without Resources, or one that cannot be read,
  // still finds them. The copy shares the infos and leaves the caller's map untouched.
  FontMap map = enclosing;
  auto object = doc.get_object(form);
  if (!object || !(*object)->stream()) return map;
  if (const Dictionary* resources = dict_entry(doc, (*object)->stream()->dict, "Resources"))
    FontReader(doc, cache, metrics_only).add_fonts(*resources, map);
  return map;
}

FontMap FontMap::from_resources(const Document& doc, const Dictionary& resources,
                                const FontMap& enclosing, FontCache* cache) {
  FontMap map = enclosing;
  FontReader(doc, cache, false).add_fonts(resources, map);
  return map;
}

FontMap FontMap::metrics_from_resources(const Document& doc, const Dictionary& resources,
                                        const FontMap& enclosing) {
  FontMap map = enclosing;
  FontReader(doc, nullptr, true).add_fonts(resources, map);
  return map;
}

// The pointer is borrowed from the map's entry; copy the shared pointer instead if the info must
// outlive the map.
const FontInfo* FontMap::find(std::string_view name) const {
  const auto it = fonts.find(std::string(name));
  return it == fonts.end() ? nullptr : it->second.get();
}

double FontMap::char_width(std::string_view font, std::uint32_t code) const {
  const FontInfo* info = find(font);
  if (!info) return 1000;
  // With first_char 32 and 95 widths, codes 32 to 126 are covered and 127 takes default_width.
  if (code >= info->first_char && code - info->first_char < info->widths.size())
    return info->widths[code - info->first_char];
  return info->default_width;
}

// Sources in falling order of trust: ToUnicode, then the encoding or glyph table, then the plain
// fallback. The first one the font has decodes the whole string; they are not mixed byte by byte.
std::string FontMap::decode_string(std::string_view font,
                                   std::span<const std::uint8_t> bytes) const {
  const FontInfo* info = find(font);
  if (!info) return decode_pdf_string_fallback(bytes);
  std::string out;
  const auto append_bf = [&](const pdf_font::cmap::BfValue& v) {
    if (v.kind == pdf_font::cmap::BfValue::Kind::Char) {
      support::append_utf8(out, v.ch);
    } else {
      // One code may stand for several characters, as a ligature does.
      for (const char32_t c : v.text) support::append_utf8(out, c);
    }
  };
  if (info->to_unicode && info->two_byte) {
    // Codes are two bytes, high byte first: 00 41 is 0x0041. A lone last byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const std::uint32_t code = std::uint32_t{bytes[i]} << 8 | bytes[i + 1];
      if (auto v = info->to_unicode->lookup_bf_string(code)) {
        append_bf(*v);
      } else {
        // An unmapped two-byte code is no character in itself, so U+FFFD marks the gap. The
        // one-byte branch below keeps the byte's own value instead.
        support::append_utf8(out, 0xFFFD);
      }
    }
    return out;
  }
  if (info->to_unicode) {
    for (const std::uint8_t b : bytes) {
      if (auto v = info->to_unicode->lookup_bf_string(b)) {
        append_bf(*v);
      } else {
        support::append_utf8(out, b);
      }
    }
    return out;
  }
  if (!info->encoding.empty() || !info->glyph_to_unicode.empty()) {
    for (const std::uint8_t b : bytes) {
      char32_t c = b;
      // An encoding with at least one entry shuts out the glyph table. A byte that the consulted
      // table lacks stands for itself.
      if (!info->encoding.empty()) {
        if (auto it = info->encoding.find(b); it != info->encoding.end()) c = it->second;
      } else if (auto it = info->glyph_to_unicode.find(b); it != info->glyph_to_unicode.end()) {
        c = it->second;
      }
      support::append_utf8(out, c);
    }
    return out;
  }
  return decode_pdf_string_fallback(bytes);
}

std::string decode_pdf_string_fallback(std::span<const std::uint8_t> bytes) {
  // FE FF is the UTF-16BE byte order mark; it is cut off before conversion.
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
    return support::utf16be_to_utf8(bytes.subspan(2));
  std::string out;
  out.reserve(bytes.size());
  // Each byte is taken as the code point of the same number: E9 becomes U+00E9, written as the two
  // bytes C3 A9.
  for (const std::uint8_t b : bytes) support::append_utf8(out, b);
  return out;
}

}  // namespace pdf_manip::text_run
