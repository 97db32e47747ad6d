/*
 * Chooses and supplies a substitute program for a font. A dictionary is reduced either to a
 * standard font by its name or to a query of style hints, and the resolver turns a standard font
 * or such a query into font bytes. Queries for the Adobe CJK collections try a system font file
 * before the standard fonts. The numeric order of StandardFont ties everything together: it
 * indexes the name tables, metrics and programs, and style arithmetic produces it directly. Font
 * bytes are set up on first use and then shared for the life of the process.
 */
#include "pdf-interpret/font/standard_font.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include "pdf-interpret/font/generated.hpp"
#include "pdf-interpret/font/glyph_names.hpp"
#include "pdf-syntax/object/dict.hpp"
#include "pdf-syntax/object/name.hpp"
#include "pdf-syntax/object/number.hpp"
#include "support/log.hpp"

namespace pdf_interpret::font {

namespace {

// The order must follow StandardFont. Each text family takes four slots, regular, bold, italic and
// bold italic, so a member is the family base (0, 4 or 8) plus 2 for italic plus 1 for bold.
// ZapfDingbats and Symbol follow at 12 and 13.
constexpr std::array<std::string_view, kStandardFontCount> kPostScriptNames = {
    "Helvetica",    "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",      "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Times-Roman",  "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "ZapfDingbats", "Symbol"};

constexpr std::array<std::string_view, kStandardFontCount> kDisplayNames = {
    "Helvetica",    "Helvetica Bold", "Helvetica Oblique", "Helvetica Bold Oblique",
    "Courier",      "Courier Bold",   "Courier Oblique",   "Courier Bold Oblique",
    "Times Roman",  "Times Bold",     "Times Italic",      "Times Bold Italic",
    "ZapfDingbats", "Symbol"};

// Aliases are compared exactly, case included, before the looser substring search in
// select_standard_font_by_name.
struct Alias {
  std::string_view name;
  StandardFont font;
};

// Names other than the PostScript names that stand for a standard font.
constexpr Alias kAliases[] = {
    {"Arial", StandardFont::Helvetica},
    {"ArialMT", StandardFont::Helvetica},
    {"Arial,Bold", StandardFont::HelveticaBold},
    {"Arial-Bold", StandardFont::HelveticaBold},
    {"Arial-BoldMT", StandardFont::HelveticaBold},
    {"Arial,Italic", StandardFont::HelveticaOblique},
    {"Arial-Italic", StandardFont::HelveticaOblique},
    {"Arial-ItalicMT", StandardFont::HelveticaOblique},
    {"Arial,BoldItalic", StandardFont::HelveticaBoldOblique},
    {"Arial-BoldItalic", StandardFont::HelveticaBoldOblique},
    {"Arial-BoldItalicMT", StandardFont::HelveticaBoldOblique},
    {"CourierNew", StandardFont::Courier},
    {"CourierNewPSMT", StandardFont::Courier},
    {"CourierNew-Bold", StandardFont::CourierBold},
    {"CourierNewPS-Bold", StandardFont::CourierBold},
    {"CourierNewPS-BoldMT", StandardFont::CourierBold},
    {"CourierNew-Italic", StandardFont::CourierOblique},
    {"CourierNewPS-Italic", StandardFont::CourierOblique},
    {"CourierNewPS-ItalicMT", StandardFont::CourierOblique},
    {"CourierNew-BoldItalic", StandardFont::CourierBoldOblique},
    {"CourierNewPS-BoldItalic", StandardFont::CourierBoldOblique},
    {"CourierNewPS-BoldItalicMT", StandardFont::CourierBoldOblique},
    {"TimesNewRoman", StandardFont::TimesRoman},
    {"TimesNewRomanPS", StandardFont::TimesRoman},
    {"TimesNewRomanPSMT", StandardFont::TimesRoman},
    {"TimesNewRoman,Bold", StandardFont::TimesBold},
    {"TimesNewRoman-Bold", StandardFont::TimesBold},
    {"TimesNewRomanPS-Bold", StandardFont::TimesBold},
    {"TimesNewRomanPS-BoldMT", StandardFont::TimesBold},
    {"TimesNewRoman,Italic", StandardFont::TimesItalic},
    {"TimesNewRoman-Italic", StandardFont::TimesItalic},
    {"TimesNewRomanPS-Italic", StandardFont::TimesItalic},
    {"TimesNewRomanPS-ItalicMT", StandardFont::TimesItalic},
    {"TimesNewRoman,BoldItalic", StandardFont::TimesBoldItalic},
    {"TimesNewRoman-BoldItalic", StandardFont::TimesBoldItalic},
    {"TimesNewRomanPS-BoldItalic", StandardFont::TimesBoldItalic},
    {"TimesNewRomanPS-BoldItalicMT", StandardFont::TimesBoldItalic},
};

// Changes only A to Z and ignores the locale, so other bytes of a name pass through untouched.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// Returns an owned string because the stripped name is a view into a Name object that ends with
// this call. A missing key gives nothing.
std::optional<std::string> prefixless_name(const pdf_syntax::Dict& d, std::string_view key) {
  auto n = d.get<pdf_syntax::Name>(key);
  if (!n) return std::nullopt;
  return std::string(strip_subset_prefix(n->as_str()));
}

// Only refers to its bytes, so it suits the compiled-in programs, which outlive every holder.
class StaticBytes final : public FontBytes {
 public:
  explicit StaticBytes(std::span<const std::uint8_t> b) : b_(b) {}
  std::span<const std::uint8_t> bytes() const override { return b_; }

 private:
  std::span<const std::uint8_t> b_;
};

class OwnedBytes final : public FontBytes {
 public:
  explicit OwnedBytes(std::vector<std::uint8_t> b) : b_(std::move(b)) {}
  std::span<const std::uint8_t> bytes() const override { return b_; }

 private:
  std::vector<std::uint8_t> b_;
};

}  // namespace

std::string_view postscript_name(StandardFont f) { return kPostScriptNames[std::size_t(f)]; }
std::string_view display_name(StandardFont f) { return kDisplayNames[std::size_t(f)]; }

std::optional<float> get_width(StandardFont f, std::string_view glyph_name) {
  // Answered before the search, with the same width for all fonts.
  if (glyph_name == ".notdef") return 250.0f;
  // The metrics are searched under the normalized name, so "nbspace" gets the width of "space".
  // The binary search relies on the metrics being sorted by name.
  std::string_view name = normalized_glyph_name(glyph_name);
  auto m = generated::metrics(std::size_t(f));
  auto it =
      std::lower_bound(m.begin(), m.end(), name,
                       [](const generated::Metric& e, std::string_view n) { return e.name() < n; });
  if (it == m.end() || it->name() != name) return std::nullopt;
  return it->width;
}

// The twelve text fonts share the standard encoding; only the two symbol fonts have their own. An
// empty slot means the code has no glyph name.
std::optional<std::string_view> builtin_encoding_name(StandardFont f, std::uint8_t code) {
  const auto& t = f == StandardFont::ZapfDingbats ? generated::ZAPF_DING_BATS
                  : f == StandardFont::Symbol     ? generated::SYMBOL
                                                  : generated::standard();
  if (t[code].empty()) return std::nullopt;
  return t[code];
}

// Gathers style hints in two passes: the descriptor sets the fields, then words in the BaseFont
// name may add italic or bold. Without a descriptor the fields keep their defaults and only the
// name counts.
FallbackFontQuery FallbackFontQuery::from_dict(const pdf_syntax::Dict& font) {
  FallbackFontQuery q;
  q.name = prefixless_name(font, "BaseFont");
  if (auto desc = font.get<pdf_syntax::Dict>("FontDescriptor")) {
    q.font_name = prefixless_name(*desc, "FontName");
    if (auto fam = desc->get<pdf_syntax::Name>("FontFamily"))
      q.font_family = std::string(fam->as_str());
    // A value outside the table, "Normal" included, leaves the default stretch in place.
    if (auto s = desc->get<pdf_syntax::Name>("FontStretch")) {
      static constexpr std::pair<std::string_view, FontStretch> kStretch[] = {
          {"UltraCondensed", FontStretch::UltraCondensed},
          {"ExtraCondensed", FontStretch::ExtraCondensed},
          {"Condensed", FontStretch::Condensed},
          {"SemiCondensed", FontStretch::SemiCondensed},
          {"SemiExpanded", FontStretch::SemiExpanded},
          {"Expanded", FontStretch::Expanded},
          {"ExtraExpanded", FontStretch::ExtraExpanded},
          {"UltraExpanded", FontStretch::UltraExpanded}};
      for (auto [n, v] : kStretch)
        if (s->bytes_text() == n) q.stretch = v;
    }
    q.weight = desc->get<std::uint32_t>("FontWeight").value_or(400);
    // The masks are the PDF descriptor flag bits, which the specification counts from 1: 64 is bit
    // 7 and 131072 is bit 18. Flags of 66 therefore mean serif and italic.
    if (auto flags = desc->get<std::uint32_t>("Flags")) {
      q.fixed_pitch = *flags & 1;
      q.serif = *flags & 2;
      q.italic = *flags & 64;
      q.small_cap = *flags & 131072;
    }
    q.bold = q.weight >= 700;
  }
  // The name can only switch a style on. A descriptor that says italic is not overruled by a name
  // without the word, and a name with "bold" wins over a weight of 400.
  if (q.name) {
    std::string l = lower_ascii(*q.name);
    if (contains(l, "italic") || contains(l, "oblique") || contains(l, "slant")) q.italic = true;
    for (auto k : {"bold", "demi", "semibold", "heavy", "black"})
      if (contains(l, k)) q.bold = true;
  }
  return q;
}

// Fixed pitch takes precedence over serif. A serif italic query gives 8 + 2 + 0 = 10,
// Times-Italic; the largest result is 11, so the symbol fonts are never picked here.
StandardFont FallbackFontQuery::pick_standard_font() const {
  int base = fixed_pitch ? 4 : serif ? 8 : 0;
  return StandardFont(base + 2 * int(italic) + int(bold));
}

// Goes from strict to loose: exact PostScript names, exact aliases, then substrings of the
// lowercased name and family. The flag in the result is true when the match came from a PostScript
// name or from the words "helvetica", "courier" or "times", and false for aliases and the more
// general words.
std::optional<std::pair<StandardFont, bool>> select_standard_font_by_name(
    std::string_view name, std::string_view family, std::optional<std::uint32_t> weight,
    std::optional<float> italic_angle) {
  for (std::size_t i = 0; i < kStandardFontCount; ++i)
    if (name == kPostScriptNames[i]) return std::pair{StandardFont(i), true};
  for (const auto& a : kAliases)
    if (name == a.name) return std::pair{a.font, false};

  std::string lname = lower_ascii(name);
  std::string lfam = lower_ascii(family);
  // Weight 600 is enough for bold here, while FallbackFontQuery::from_dict asks for 700.
  bool bold = (weight && *weight >= 600) || contains(lname, "bold") || contains(lname, "demi") ||
              contains(lfam, "bold") || contains(lfam, "demi");
  // The angle is compared by size because slanted fonts usually have a negative one: -12 counts as
  // italic, exactly 5 does not.
  bool italic = (italic_angle && std::abs(*italic_angle) > 5.0f) || contains(lname, "italic") ||
                contains(lname, "oblique") || contains(lfam, "italic") || contains(lfam, "oblique");
  // The space keeps a search word from matching across the join of name and family.
  std::string hay = lfam.empty() ? lname : lname + " " + lfam;
  int member = 2 * int(italic) + int(bold);
  if (contains(hay, "helvetica")) return std::pair{StandardFont(member), true};
  // "sans" has to be tested before "serif", or a sans serif name would end up as Times.
  // "SansSerif-Bold" has member 1 and gives Helvetica-Bold with false.
  if (contains(hay, "arial") || contains(hay, "sans"))
    return std::pair{StandardFont(member), false};
  if (contains(hay, "courier")) return std::pair{StandardFont(4 + member), true};
  if (contains(hay, "mono")) return std::pair{StandardFont(4 + member), false};
  if (contains(hay, "times")) return std::pair{StandardFont(8 + member), true};
  if (contains(hay, "serif")) return std::pair{StandardFont(8 + member), false};
  // Bold and italic are ignored, as this font has a single member.
  if (contains(hay, "dingbats")) return std::pair{StandardFont::ZapfDingbats, false};
  // Nothing recognisable gives no font, unlike pick_standard_font, which has an answer for every
  // query.
  return std::nullopt;
}

// A font without BaseFont gives nothing even if the descriptor names a family. The other hints are
// optional and are passed on as absent or empty.
std::optional<std::pair<StandardFont, bool>> select_standard_font(
    const pdf_syntax::Dict& font, const pdf_syntax::Dict& descriptor) {
  auto name = prefixless_name(font, "BaseFont");
  if (!name) return std::nullopt;
  std::string family;
  if (auto fam = descriptor.get<pdf_syntax::Name>("FontFamily")) family = fam->as_str();
  return select_standard_font_by_name(*name, family, descriptor.get<std::uint32_t>("FontWeight"),
                                      descriptor.get<float>("ItalicAngle"));
}

FontData standard_font_data(StandardFont f) {
  // The wrappers are made once for all fonts, so repeated calls for a font share one FontBytes
  // object.
  static const auto all = [] {
    std::array<std::shared_ptr<const FontBytes>, kStandardFontCount> a;
    for (std::size_t i = 0; i < a.size(); ++i)
      a[i] = std::make_shared<StaticBytes>(generated::standard_program(i));
    return a;
  }();
  return FontData{all[std::size_t(f)], 0};
}

namespace {
// Fixed system paths first, then Debian's fonts-noto-cjk and fonts-wqy-microhei.
constexpr std::string_view kCjkPaths[] = {
    "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJKsc-Regular.otf",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/truetype/arphic/uming.ttc",
};

// A system font file mapped read-only: the CJK collections are 20–30 MB, of
// which a document touches a few tables and the glyphs it shows; read whole,
// they stayed resident for the life of the process.
class MappedFile final : public FontBytes {
 public:
  // Gives null when the file cannot be opened, examined or mapped, so the caller can go on to the
  // next path.
  static std::shared_ptr<const MappedFile> open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Starting from MAP_FAILED lets a rejected file and a failed mmap leave through the same test
    // below.
    void* p = MAP_FAILED;
    // Directories and devices are skipped, and so are empty files, since mmap refuses a length of
    // zero.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
      p = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    // The mapping stays valid after the descriptor is closed, so no descriptor is held while the
    // font is in use.
    if (p == MAP_FAILED) return nullptr;
    // make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<const MappedFile>(
        new MappedFile(static_cast<const std::uint8_t*>(p), std::size_t(st.st_size)));
  }
  // Spans from bytes() end with the last shared pointer, so users must hold the FontBytes, not
  // only the span.
  ~MappedFile() override { ::munmap(const_cast<std::uint8_t*>(p_), n_); }
  std::span<const std::uint8_t> bytes() const override { return {p_, n_}; }

 private:
  MappedFile(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  const std::uint8_t* p_;
  std::size_t n_;
};
}  // namespace

// The search runs once and its outcome is kept, null included. A font installed later is not
// noticed until the process restarts, and the warning appears at most once.
std::shared_ptr<const FontBytes> system_cjk_font() {
  static const std::shared_ptr<const FontBytes> font = []() -> std::shared_ptr<const FontBytes> {
    for (auto p : kCjkPaths) {
      std::string path(p);
      // Order in kCjkPaths is priority: the first file that can be mapped is taken, and its
      // contents are not examined here.
      if (auto data = MappedFile::open(path)) {
        TW_DEBUG("pdf_interpret::interpret", "CJK fallback font loaded from {}", path);
        return data;
      }
    }
    TW_WARN("pdf_interpret::interpret",
            "no system CJK font found; non-embedded CJK fonts will render with a Latin fallback");
    return nullptr;
  }();
  return font;
}

// Every path returns data, because the standard fonts are the last resort.
std::optional<FontData> default_font_resolver(const FontQuery& q) {
  if (const auto* s = std::get_if<StandardFont>(&q.query)) return standard_font_data(*s);
  const auto& f = std::get<FallbackFontQuery>(q.query);
  if (f.character_collection) {
    using K = pdf_font::cmap::CidFamily::Kind;
    K k = f.character_collection->family.kind;
    // Other collections skip the system font and are chosen by style alone.
    if (k == K::AdobeJapan1 || k == K::AdobeGB1 || k == K::AdobeCNS1 || k == K::AdobeKorea1) {
      // Without a system CJK font the query falls through to the style-based choice below.
      if (auto cjk = system_cjk_font()) return FontData{cjk, 0};
    }
  }
  return standard_font_data(f.pick_standard_font());
}

}  // namespace pdf_interpret::font
