/*
 * Turns the bytes of a Type 1 font into a shared, read-only parameter set. A PFB input is first
 * joined into one contiguous program; text input is scanned as it is. The clear-text scan fills
 * the parameters key by key and, on reaching `eexec`, deciphers the bytes that follow and runs a
 * second scan over them, which writes to the same parameters. Both scans match keys wherever they
 * occur, so a later key replaces what an earlier one stored. A program that yields no charstrings
 * is rejected at the end.
 */
#include "pdf-font/font/type1/table.hpp"

#include "pdf-font/font/type1/decrypt.hpp"
#include "pdf-font/font/type1/standard.hpp"
#include "pdf-font/postscript/utf8.hpp"
#include "support/log.hpp"

namespace pdf_font::font::type1 {
namespace {

constexpr const char* kTarget = "pdf_font::font::type1";
constexpr std::size_t kTrailerLimit = 600;
constexpr int kMaxEexecSections = 4;

using stream::Stream;
using stream::token_is;

struct Segment {
  std::uint8_t type;
  std::span<const std::uint8_t> data;
};

// Maps each name to its position in glyph_names. Names may repeat there, and the last one wins:
// for A, B, A the index of A is 2. It must run again whenever glyph_names is replaced.
void rebuild_indices(Parameters& p) {
  p.glyph_indices.clear();
  for (std::size_t i = 0; i < p.glyph_names.size(); ++i)
    p.glyph_indices[p.glyph_names[i]] = static_cast<std::uint16_t>(i);
}

// The deciphered private part. False when the whole program must fail.
bool read_private(std::span<const std::uint8_t> plain, Parameters& p) {
  Stream s(plain);
  // These defaults hold until a /lenIV key is met, so that key takes effect just for the /Subrs
  // and /CharStrings that come after it.
  std::int64_t len_iv = 4;
  bool encrypted = true;
  while (auto t = s.next_token()) {
    if (token_is(*t, "/lenIV")) {
      auto n = s.next_int();
      if (!n) return false;
      // A negative value means the charstrings are stored in the clear: -1 gives len_iv 0 and
      // encrypted false.
      len_iv = std::max<std::int64_t>(*n, 0);
      if (*n < 0) encrypted = false;
    } else if (token_is(*t, "/Subrs")) {
      auto subrs = s.parse_subroutines(len_iv, encrypted);
      // Unreadable subroutines leave an empty map instead of failing the font, whereas unreadable
      // charstrings below keep the set read before.
      p.subroutines = subrs ? std::move(*subrs) : SubroutineMap{};
    } else if (token_is(*t, "/CharStrings")) {
      if (auto cs = s.parse_charstrings(len_iv, encrypted)) {
        p.charstrings = std::move(cs->first);
        p.glyph_names = std::move(cs->second);
        rebuild_indices(p);
      }
    } else if (token_is(*t, "/WeightVector")) {
      if (auto wv = s.read_float_array()) p.weight_vector = std::move(*wv);
    }
  }
  return true;
}

// The clear text. False when the whole program must fail.
bool parse_clear_text(std::span<const std::uint8_t> text, Parameters& p) {
  Stream s(text);
  int eexec_sections = 0;
  while (auto t = s.next_token()) {
    if (token_is(*t, "eexec")) {
      // A program has one encrypted part. Each further `eexec` (found in the
      // ciphertext that the scan resumes over) would decrypt the rest of the
      // text again: cap them so hostile input stays linear.
      if (++eexec_sections > kMaxEexecSections) continue;
      // rest() does not move the scanner, so after this the loop goes on with the token that
      // follows `eexec`. The fourth section is still deciphered, the fifth is passed over.
      auto plain = decrypt::decrypt(s.rest());
      if (!plain || !read_private(*plain, p)) return false;
    } else if (token_is(*t, "/Encoding")) {
      auto e = s.read_encoding();
      if (!e) return false;
      p.encoding = std::move(*e);
    } else if (token_is(*t, "/FontMatrix")) {
      auto m = s.read_font_matrix();
      if (!m) return false;
      p.font_matrix = *m;
    } else if (token_is(*t, "/WeightVector")) {
      if (auto wv = s.read_float_array()) p.weight_vector = std::move(*wv);
    } else if (token_is(*t, "/FontInfo") || token_is(*t, "/Metrics")) {
      s.skip_dict();
    } else if (token_is(*t, "/FontName") || token_is(*t, "/FontType") ||
               token_is(*t, "/FontBBox") || token_is(*t, "/UniqueID") ||
               token_is(*t, "/PaintType") || token_is(*t, "/StrokeWidth")) {
      // Consumes the value, so that a font named /Encoding, say, is not mistaken for the key of
      // that name.
      s.next_token();
    }
  }
  return true;
}

}  // namespace

// Without a custom map the standard encoding answers. The view returned from the custom map
// borrows its string, so it must not outlive this encoding.
std::optional<std::string_view> EncodingType::encode(std::uint8_t code) const {
  if (!custom_) return standard::encode(code);
  auto it = custom_->find(code);
  if (it == custom_->end()) return std::nullopt;
  return std::string_view(it->second);
}

namespace detail {

std::optional<std::vector<std::uint8_t>> join_pfb(std::span<const std::uint8_t> data) {
  std::vector<Segment> segments;
  std::size_t total = 0;
  std::size_t pos = 0;
  for (;;) {
    // Each round must start at a segment marker, so stray bytes between segments fail the whole
    // join.
    if (pos + 1 >= data.size() || data[pos] != 0x80) return std::nullopt;
    const std::uint8_t type = data[pos + 1];
    if (type == 3) break;
    if (type != 1 && type != 2) return std::nullopt;
    if (data.size() - pos < 6) return std::nullopt;
    // The length is little-endian: the bytes 00 02 00 00 give 512. The check above guarantees that
    // the four bytes exist and that the subtraction below cannot wrap.
    const std::size_t len = static_cast<std::size_t>(data[pos + 2]) |
                            static_cast<std::size_t>(data[pos + 3]) << 8 |
                            static_cast<std::size_t>(data[pos + 4]) << 16 |
                            static_cast<std::size_t>(data[pos + 5]) << 24;
    const std::size_t body = pos + 6;
    if (len > data.size() - body) break;  // a truncated segment is dropped
    segments.push_back({type, data.subspan(body, len)});
    total += len;
    pos = body + len;
    // Input may end right after a segment without the type 3 end marker, provided that some
    // segment had content.
    if (pos == data.size()) {
      if (total == 0) return std::nullopt;
      break;
    }
  }

  // A short last text segment with "cleartomark" is the trailer: it stays last.
  std::optional<Segment> trailer;
  if (!segments.empty()) {
    const Segment& last = segments.back();
    if (last.type == 1 && last.data.size() < kTrailerLimit &&
        postscript::is_valid_utf8(last.data)) {
      std::string_view text(reinterpret_cast<const char*>(last.data.data()), last.data.size());
      if (text.find("cleartomark") != std::string_view::npos) {
        trailer = last;
        segments.pop_back();
      }
    }
  }
  std::vector<std::uint8_t> out;
  out.reserve(total);
  // Two passes group the segments by type and keep the file order within each type: text A, binary
  // B, text C becomes A, C, B, unless C was set aside as the trailer.
  for (std::uint8_t type : {std::uint8_t{1}, std::uint8_t{2}})
    for (const Segment& s : segments)
      if (s.type == type) out.insert(out.end(), s.data.begin(), s.data.end());
  if (trailer) out.insert(out.end(), trailer->data.begin(), trailer->data.end());
  return out;
}

}  // namespace detail

std::optional<Table> Table::parse(std::span<const std::uint8_t> data) {
  const bool text = data.size() >= 2 && data[0] == '%' && data[1] == '!';
  const bool pfb = data.size() >= 2 && data[0] == 0x80 && data[1] == 0x01;
  if (!text && !pfb) {
    TW_ERROR(kTarget, "type1 font wasn't recognized!");
    return std::nullopt;
  }
  std::vector<std::uint8_t> joined;
  if (pfb) {
    if (data.size() < 18) return std::nullopt;
    auto j = detail::join_pfb(data);
    if (!j) return std::nullopt;
    joined = std::move(*j);
    // The span now points into `joined`, which is declared outside this block so that it lives
    // through the scan below.
    data = joined;
  }

  auto p = std::make_shared<Parameters>();
  if (!parse_clear_text(data, *p)) return std::nullopt;
  if (p->charstrings.empty()) return std::nullopt;
  return Table(std::move(p));
}

std::optional<std::uint16_t> Table::charstring_index(std::string_view name) const {
  // The map has no transparent lookup, so the view is copied into a string for the search.
  auto it = params_->glyph_indices.find(std::string(name));
  if (it == params_->glyph_indices.end()) return std::nullopt;
  return it->second;
}

}  // namespace pdf_font::font::type1
