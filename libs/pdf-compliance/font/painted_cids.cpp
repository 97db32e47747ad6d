/*
 * Finds the CIDs a page paints with a composite font, by reading the painted strings through the
 * CMap of the font's /Encoding. The page's code summary is asked first, so a font the page does
 * not show costs no CMap and no second tokenizing. No value means that the question could not be
 * answered or the font is not shown; an empty set means that it is shown but no CID was found for
 * painted text. The strings of one page and the CMaps read so far stay in the run's state.
 */
#include "pdf-compliance/font/painted_cids.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf-compliance/font/page_text.hpp"
#include "pdf-compliance/font/walker.hpp"
#include "pdf-font/cmap/name.hpp"
#include "pdf-font/cmap/parse.hpp"
#include "pdf-font/cmap/resolver.hpp"

namespace pdf_compliance::check {

using pdf_font::cmap::CMap;
using pdf_syntax::Name;
using pdf_syntax::Stream;

namespace {

// What the run keeps: the painted strings of the latest page asked for (the
// walk goes page by page), and the embedded CMaps read, by object.
struct PaintedRun {
  // Tells which page `strings` belongs to; the two must change together.
  std::optional<size_t> page;
  std::unordered_map<std::string, std::vector<std::string>> strings;
  // A null entry records an encoding that could not be read, so it is not decoded and parsed
  // again.
  std::unordered_map<pdf_syntax::ObjectIdentifier, std::shared_ptr<const CMap>,
                     pdf_syntax::ObjectIdentifierHash>
      cmaps;
};

// Each byte must lie within its own bounds; comparing whole numbers would accept too much. For the
// two-byte range 8140 to 9FFC, code 8230 lies between the ends as a number, but its second byte 30
// is below 40, so it is outside.
bool in_codespace(const CMap& m, uint32_t code, size_t n) {
  for (const auto& r : m.codespace_ranges) {
    if (r.byte_count != n) continue;
    bool inside = true;
    for (size_t i = 0; i < n && inside; ++i) {
      const auto shift = static_cast<unsigned>(8 * (n - 1 - i));
      const uint32_t b = (code >> shift) & 0xFF;
      inside = b >= ((r.low >> shift) & 0xFF) && b <= ((r.high >> shift) & 0xFF);
    }
    if (inside) return true;
  }
  return false;
}

std::shared_ptr<const CMap> predefined(std::string_view name) {
  // Built on first use and shared by later calls.
  static const auto identity_h = std::make_shared<const CMap>(CMap::identity_h());
  static const auto identity_v = std::make_shared<const CMap>(CMap::identity_v());
  if (name == "Identity-H") return identity_h;
  if (name == "Identity-V") return identity_v;
  return pdf_font::cmap::embedded_cmap(pdf_font::cmap::CMapName::from_str(name));
}

std::shared_ptr<const CMap> encoding_cmap(RunContext& run, PaintedRun& state,
                                          const pdf_syntax::Dict& font) {
  const auto& xref = run.pdf().xref();
  if (auto name = get_resolved<Name>(font, "Encoding", xref)) return predefined(name->bytes_text());
  auto read = [&]() -> std::shared_ptr<const CMap> {
    auto stream = get_resolved<Stream>(font, "Encoding", xref);
    DecodedBytes bytes = stream ? run.decode(*stream) : nullptr;
    if (!bytes) return nullptr;
    auto m = pdf_font::cmap::parse::parse_inner(*bytes);
    return m ? std::make_shared<const CMap>(std::move(*m)) : nullptr;
  };
  auto ref = font.get_ref("Encoding");
  // A value that is not a reference has no object identifier to store it under, so it is read on
  // each call.
  if (!ref) return read();
  if (auto it = state.cmaps.find(ref->id()); it != state.cmaps.end()) return it->second;
  return state.cmaps.emplace(ref->id(), read()).first->second;
}

// The CIDs of `bytes` as `cmap` reads them, added to `out`: at each place the
// first code of 1 to 4 bytes the CMap maps; else one of the code-space width
// (mapped to nothing, keeping the codes after it aligned); else one byte.
void add_cids(const CMap& cmap, std::span<const uint8_t> bytes, std::unordered_set<uint32_t>& out) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t avail = std::min<size_t>(4, bytes.size() - at);
    // Keeps the code of each length tried, so that the code-space pass need not assemble them
    // again.
    uint32_t codes[4] = {};
    uint32_t code = 0;
    size_t taken = 0;
    for (size_t n = 1; n <= avail && !taken; ++n) {
      code = code << 8 | bytes[at + n - 1];
      codes[n - 1] = code;
      // Shorter codes win. Where a CMap maps only two-byte codes, the bytes 00 41 fail as 00, then
      // match as 0041, and the position moves on by 2.
      if (auto cid = cmap.lookup_cid_code(code, static_cast<uint8_t>(n))) {
        out.insert(*cid);
        taken = n;
      }
    }
    for (size_t n = 1; n <= avail && !taken; ++n)
      if (in_codespace(cmap, codes[n - 1], n)) taken = n;
    // Moving at least one byte ensures that the loop ends on bytes the CMap does not cover.
    at += taken ? taken : 1;
  }
}

}  // namespace

std::optional<std::unordered_set<uint32_t>> page_painted_cids(RunContext& run, size_t index,
                                                              std::string_view name,
                                                              const pdf_syntax::Dict& font) {
  const auto& shown = page_codes_by_font(run, index);
  const std::string key(name);
  if (!shown || !shown->contains(key)) return std::nullopt;
  auto& state = run.extension<PaintedRun>();
  auto cmap = encoding_cmap(run, state, font);
  if (!cmap) return std::nullopt;
  // Only the latest page is kept, so asking for pages in turn tokenizes each once, while going
  // back and forth repeats the work.
  if (state.page != index) {
    state.strings.clear();
    // Within the limit page_codes_by_font read the content under.
    if (DecodedBytes content = run.page_content(index))
      state.strings = collect_painted_strings_by_font(tokenize_pdf_content(*content));
    state.page = index;
  }
  std::unordered_set<uint32_t> cids;
  // A font shown only in mode 3 has no painted strings here, which leaves the set empty.
  if (auto it = state.strings.find(key); it != state.strings.end())
    for (const std::string& s : it->second)
      add_cids(*cmap, {reinterpret_cast<const uint8_t*>(s.data()), s.size()}, cids);
  return cids;
}

}  // namespace pdf_compliance::check
