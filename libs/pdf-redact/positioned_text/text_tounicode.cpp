// ToUnicode maps as the read side reads them: one reader, entry by entry
// (pdf_font::cmap::parse::parse_to_unicode), for the extraction and the
// search alike; and the entries of such a map listed code by code.
#include <algorithm>

#include "pdf-font/cmap/parse.hpp"
#include "pdf-font/cmap/resolver.hpp"
#include "pdf-manip/cid_codes.hpp"
#include "pdf-redact/positioned_text/text.hpp"

namespace pdf_redact::positioned_text {

FontUnicode read_to_unicode(const Document& document, const Dictionary& font) {
  FontUnicode out;
  const Object* value = resolve_object(document, font.find("ToUnicode"));
  if (!value) return out;
  if (const tarnwick_mardo::Name* name = value->name()) {
    out.map = pdf_manip::cid_codes::predefined_cmap(name->bytes);
    return out;
  }
  const tarnwick_mardo::Stream* stream = value->stream();
  if (!stream) return out;
  // Data whose filters fail the read side reads no map from, and neither does this.
  const auto data = stream->dict.has("Filter")
                        ? stream->decompressed_content()
                        : tarnwick_mardo::Result<tarnwick_mardo::Bytes>(stream->content);
  if (!data) return out;
  if (auto map =
          pdf_font::cmap::parse::parse_to_unicode(*data, pdf_font::cmap::embedded_resolver()))
    out.map = std::make_shared<const pdf_font::cmap::CMap>(std::move(*map));
  return out;
}

std::optional<std::u32string> FontUnicode::text(std::uint32_t code) const {
  if (!map) return std::nullopt;
  const auto v = map->lookup_bf_string(code);
  if (!v) return std::nullopt;
  return v->kind == pdf_font::cmap::BfValue::Kind::Char ? std::u32string(1, v->ch) : v->text;
}

std::map<std::uint32_t, std::u32string> to_unicode_entries(const pdf_font::cmap::CMap& map) {
  std::map<std::uint32_t, std::u32string> out;
  std::size_t chars = 0, visited = 0;
  // Every code some range of the chain names, as the lookup reads it: a
  // code several ranges name once, with the text the lookup gives.
  for (const pdf_font::cmap::CMap* m = &map; m; m = m->base.get())
    for (const pdf_font::cmap::BfRange& r : m->bf_ranges) {
      if (r.start > r.end) continue;
      const std::uint64_t count =
          std::min<std::uint64_t>(std::uint64_t{r.end} - r.start + 1, kMaxRangeCodes);
      for (std::uint64_t k = 0; k < count; ++k) {
        if (++visited > kMaxRangeWork) return out;
        const auto code = static_cast<std::uint32_t>(r.start + k);
        if (out.contains(code)) continue;
        if (out.size() >= kMaxToUnicodeEntries) return out;
        const auto v = map.lookup_bf_string(code);
        if (!v) continue;
        std::u32string text =
            v->kind == pdf_font::cmap::BfValue::Kind::Char ? std::u32string(1, v->ch) : v->text;
        if (chars + text.size() > kMaxToUnicodeChars) return out;
        chars += text.size();
        out.emplace(code, std::move(text));
      }
    }
  return out;
}

}  // namespace pdf_redact::positioned_text
