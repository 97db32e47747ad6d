// Content streams no page draws (forms only a form dictionary's resources
// name, appearances of widgets no page lists): nothing shows their text on
// a page, so they are read by their string operands, and the operations
// showing the term are taken out, which changes nothing drawn.
#include <set>

#include "pdf-manip/content_editor.hpp"
#include "pdf-manip/glyph_layout.hpp"
#include "pdf-manip/text_run.hpp"
#include "pdf-redact/content_units.hpp"
#include "pdf-redact/residue.hpp"
#include "support/utf8.hpp"

namespace pdf_redact::search_redact {

namespace {

// The string operands a text-showing operation shows, joined.
std::optional<std::string> shown_bytes(const Operation& op) {
  const auto shown = pdf_manip::glyph_layout::shown_operand(op);
  if (!shown) return std::nullopt;
  const Object& o = op.operands[*shown];
  if (!o.array()) return o.str()->bytes;
  std::string out;
  for (const Object& e : *o.array())
    if (e.str()) out += e.str()->bytes;
  return out;
}

// Adds to `chosen` the operations whose bytes of `text` a match covers.
void take(const TextMatcher& matcher, const std::string& text,
          const std::vector<std::size_t>& owner, std::set<std::size_t>& chosen) {
  for (const auto& [s, e] : matcher.find_nonempty(text))
    for (std::size_t b = s; b < e && b < owner.size(); ++b) chosen.insert(owner[b]);
}

// The operations of `ops` showing the term: by their bytes in any of the
// term's encodings, or by their text through the stream's fonts, alone or
// joined with the others.
std::set<std::size_t> showing(const std::vector<Operation>& ops,
                              const pdf_manip::text_run::FontMap& fonts,
                              const ResidueFinder& finder) {
  std::set<std::size_t> chosen;
  std::string decoded, raw;
  std::vector<std::size_t> decoded_owner, raw_owner;
  std::string font;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Operation& op = ops[i];
    if (op.op == "Tf" && !op.operands.empty() && op.operands[0].name())
      font = op.operands[0].name()->bytes;
    const auto bytes = shown_bytes(op);
    if (!bytes) continue;
    const std::string text = fonts.decode_string(
        font, {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
    if (finder.in_bytes(*bytes) || finder.in_text(text) > 0) chosen.insert(i);
    decoded += text;
    decoded_owner.insert(decoded_owner.end(), text.size(), i);
    for (const char c : *bytes) {
      const std::size_t before = raw.size();
      support::append_utf8(raw, static_cast<unsigned char>(c));
      raw_owner.insert(raw_owner.end(), raw.size() - before, i);
    }
  }
  take(finder.matcher(), decoded, decoded_owner, chosen);
  take(finder.matcher(), raw, raw_owner, chosen);
  return chosen;
}

}  // namespace

UndrawnText undrawn_text(const Document& doc, ObjectId id, const Bytes& data,
                         const ResidueFinder& finder) {
  UndrawnText out;
  auto unit = parse_unit(data);
  if (!unit) {
    // Operands that cannot be read: the bytes decide, and nothing can be cut.
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    out.matches = finder.in_bytes(bytes) ? 1 : 0;
    return out;
  }
  const auto fonts = pdf_manip::text_run::FontMap::from_xobject_stream(doc, id, {});
  const std::set<std::size_t> chosen = showing(unit->ops.get(), fonts, finder);
  out.matches = chosen.size();
  if (chosen.empty()) {
    out.cleared = data;
    return out;
  }
  std::vector<Operation> kept;
  std::vector<std::size_t> new_index(unit->ops.size() + 1, 0);
  Ops& ops = unit->ops.edit();
  for (std::size_t i = 0; i < ops.size(); ++i) {
    new_index[i] = kept.size();
    if (!chosen.contains(i)) kept.push_back(std::move(ops[i]));
  }
  new_index[unit->ops.size()] = kept.size();
  for (std::size_t& end : unit->segment_ends) end = new_index[std::min(end, unit->ops.size())];
  unit->ops = std::move(kept);
  if (auto bytes = encode_unit(*unit); bytes && showing(unit->ops.get(), fonts, finder).empty())
    out.cleared = std::move(*bytes);
  return out;
}

}  // namespace pdf_redact::search_redact
