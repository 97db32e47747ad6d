/*
 * Finds a PDF's XMP packet, brings it to UTF-8 and reads values from it by plain text search
 * instead of an XML parser. The packet comes from the catalog's Metadata stream, or failing that
 * from a scan of the file's bytes, and the extraction helpers then work on views of that text.
 * Identification sits on top: read_identification first refuses text that is not UTF-8 or whose
 * closing tags do not match up, then collects the entries, and parse_xmp_pdfa_lenient narrows its
 * result to part and conformance. A value that is not found is reported as nullopt, which differs
 * from one found empty.
 */
#include "pdf-compliance/metadata/xmp_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <unordered_set>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"
#include "pdf-compliance/metadata/pattern_search.hpp"
#include "pdf-syntax/filter/dispatch.hpp"
#include "pdf-syntax/object/object.hpp"
#include "support/utf8.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Stream;

namespace {

enum class Encoding { Utf8, Utf16Be, Utf16Le, Utf32Be, Utf32Le };

// The encoding a packet's first bytes show: a byte-order mark, or the "<" of
// "<?xpacket" in a wider form.
std::pair<Encoding, size_t> packet_encoding(std::span<const uint8_t> b) {
  // The size test comes first, so a packet shorter than a pattern cannot match it, and an empty
  // packet falls through to Utf8.
  auto starts = [&](std::initializer_list<uint8_t> p) {
    return b.size() >= p.size() && std::equal(p.begin(), p.end(), b.begin());
  };
  // The four-byte marks must be tried before the two-byte ones: FF FE 00 00 also begins with FF
  // FE, and would be taken for UTF-16 little-endian if that test ran earlier.
  if (starts({0x00, 0x00, 0xFE, 0xFF})) return {Encoding::Utf32Be, 4};
  if (starts({0xFF, 0xFE, 0x00, 0x00})) return {Encoding::Utf32Le, 4};
  if (starts({0x00, 0x00, 0x00, '<'})) return {Encoding::Utf32Be, 0};
  if (starts({'<', 0x00, 0x00, 0x00})) return {Encoding::Utf32Le, 0};
  if (starts({0xFE, 0xFF})) return {Encoding::Utf16Be, 2};
  if (starts({0xFF, 0xFE})) return {Encoding::Utf16Le, 2};
  // Without a mark the second character is needed too: 00 3C 00 3F is "<?" in big-endian UTF-16.
  // The returned 0 means there are no mark bytes to skip.
  if (starts({0x00, '<', 0x00, '?'})) return {Encoding::Utf16Be, 0};
  if (starts({'<', 0x00, '?', 0x00})) return {Encoding::Utf16Le, 0};
  return {Encoding::Utf8, 0};
}

}  // namespace

std::vector<uint8_t> packet_as_utf8(std::vector<uint8_t> packet) {
  auto [encoding, bom] = packet_encoding(packet);
  // Returned untouched, so a UTF-8 byte-order mark stays in front of the text; packet_encoding has
  // no case for one.
  if (encoding == Encoding::Utf8) return packet;
  std::span<const uint8_t> units = std::span<const uint8_t>(packet).subspan(bom);
  std::string out;
  if (encoding == Encoding::Utf16Be || encoding == Encoding::Utf16Le) {
    std::vector<uint8_t> be(units.begin(), units.end());
    // The converter takes big-endian units, so little-endian pairs are swapped in the copy first:
    // 3C 00 becomes 00 3C. The bound i + 1 leaves an odd last byte where it is.
    if (encoding == Encoding::Utf16Le)
      for (size_t i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
    out = support::utf16be_to_utf8(be);
  } else {
    // Whole four-byte units are converted and one to three leftover bytes are dropped. Big-endian
    // 00 00 00 3C and little-endian 3C 00 00 00 both give U+003C.
    for (size_t i = 0; i + 3 < units.size(); i += 4) {
      const uint8_t* u = units.data() + i;
      char32_t c = encoding == Encoding::Utf32Be
                       ? char32_t(u[0]) << 24 | char32_t(u[1]) << 16 | char32_t(u[2]) << 8 | u[3]
                       : char32_t(u[3]) << 24 | char32_t(u[2]) << 16 | char32_t(u[1]) << 8 | u[0];
      support::append_utf8(out, c);
    }
  }
  return std::vector<uint8_t>(out.begin(), out.end());
}

// Tries three sources in turn: the decoded Metadata stream, its raw bytes, and a packet found by
// scanning the file. The decoder is passed in, and a null or empty result from it means falling
// back to the raw bytes.
std::optional<std::vector<uint8_t>> get_xmp_metadata(const pdf_syntax::Pdf& pdf,
                                                     const StreamDecoder& decode) {
  auto root = pdf.xref().root_id();
  if (!root) return std::nullopt;
  auto catalog = pdf.xref().get<Dict>(*root);
  if (!catalog) return std::nullopt;
  if (auto s = catalog->get<Stream>("Metadata")) {
    if (auto decoded = decode(*s); decoded && !decoded->empty())
      return packet_as_utf8({decoded->begin(), decoded->end()});
    auto raw = s->raw_data();
    auto b = raw.bytes();
    if (!b.empty()) return packet_as_utf8(std::vector<uint8_t>(b.begin(), b.end()));
  }
  // Reached when Metadata gave no usable stream or an empty one. The file scan is for a catalog
  // that has the key; without it the document counts as having no metadata, even if a packet
  // stands somewhere in the file.
  if (!catalog->contains_key("Metadata")) return std::nullopt;
  auto file = pdf.data().as_ref();
  size_t start = bytes::find(file, "<?xpacket");
  if (start == bytes::npos) return std::nullopt;
  // Without an end marker the packet runs to the end of the file. With one it ends after the
  // marker's "?>", or right after the marker text when no "?>" follows.
  size_t end = file.size();
  constexpr std::string_view kEnd = "<?xpacket end";
  if (size_t marker = bytes::find(file, kEnd, start); marker != bytes::npos) {
    size_t close = bytes::find(file, "?>", marker + kEnd.size());
    end = close != bytes::npos ? close + 2 : marker + kEnd.size();
  }
  // No conversion is needed here: the slice begins with the bytes "<?xpacket", which
  // packet_encoding would class as Utf8.
  return std::vector<uint8_t>(file.begin() + start, file.begin() + end);
}

std::optional<std::vector<uint8_t>> get_xmp_metadata(const pdf_syntax::Pdf& pdf) {
  return get_xmp_metadata(pdf, [](const Stream& s) -> DecodedBytes {
    auto out = s.decoded();
    if (!out) return nullptr;
    return std::make_shared<const DecodedData>(std::move(*out));
  });
}

const std::optional<std::vector<uint8_t>>& get_xmp_metadata(RunContext& run) {
  return run.xmp_packet();
}

// Decodes the five named references in a single pass, so "&amp;lt;" becomes "&lt;" and not "<".
// Numeric and unknown references are copied as they stand.
std::string decode_xml_entities(std::string_view s) {
  static constexpr std::pair<std::string_view, char> kRefs[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    // The bare "&" is the default: it is appended and stepped over first, then replaced if a
    // reference matches at amp. Moving i past it in either case keeps the loop advancing.
    i = amp + 1;
    out += '&';
    for (const auto& [ref, c] : kRefs) {
      if (s.substr(amp, ref.size()) == ref) {
        out.back() = c;
        i = amp + ref.size();
        break;
      }
    }
  }
  return out;
}

namespace {

std::string trimmed_decoded(std::string_view s) { return decode_xml_entities(text::trim(s)); }

// The text between the first "<name>" and the first "</name>" after it.
std::optional<std::string_view> first_element(std::string_view text, std::string_view name) {
  // The start tag must be exactly "<name>"; one with attributes or white space before ">" is not
  // found.
  std::string open = fmt::format("<{}>", name), close = fmt::format("</{}>", name);
  size_t a = text.find(open);
  if (a == std::string_view::npos) return std::nullopt;
  size_t from = a + open.size();
  size_t b = text.find(close, from);
  if (b == std::string_view::npos) return std::nullopt;
  return text.substr(from, b - from);
}

}  // namespace

std::optional<std::string> extract_xmp_value(std::string_view text, std::string_view name) {
  auto content = first_element(text, name);
  if (!content) return std::nullopt;
  return trimmed_decoded(*content);
}

std::optional<std::string> extract_xmp_attr(std::string_view text, std::string_view name) {
  // Double quotes are tried over the whole text before single quotes, so name="b" wins over an
  // earlier name='a'. A value with no closing quote moves on to the next quote style.
  for (char quote : {'"', '\''}) {
    std::string pattern = fmt::format("{}={}", name, quote);
    size_t a = text.find(pattern);
    if (a == std::string_view::npos) continue;
    size_t from = a + pattern.size();
    size_t b = text.find(quote, from);
    if (b == std::string_view::npos) continue;
    return trimmed_decoded(text.substr(from, b - from));
  }
  return std::nullopt;
}

std::optional<std::string> extract_xmp_property(std::string_view text, std::string_view name) {
  auto value = extract_xmp_value(text, name);
  // The test is whether an element was found, not whether it holds text: an empty element gives an
  // empty string and still hides an attribute of the same name.
  return value ? value : extract_xmp_attr(text, name);
}

// Takes the first rdf:li with no regard to its language or to the container around it. An element
// holding plain text without an item gives nullopt.
std::optional<std::string> extract_rdf_alt_value(std::string_view text, std::string_view name) {
  auto element = first_element(text, name);
  if (!element) return std::nullopt;
  std::string_view region = *element;
  size_t li = region.find("<rdf:li");
  if (li == std::string_view::npos) return std::nullopt;
  size_t gt = region.find('>', li);
  if (gt == std::string_view::npos) return std::nullopt;
  size_t end = region.find("</rdf:li>", gt + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return trimmed_decoded(region.substr(gt + 1, end - gt - 1));
}

ElementValues::ElementValues(std::string_view text, std::string_view name)
    : text_(text), open_(fmt::format("<{}>", name)), close_(fmt::format("</{}>", name)) {}

// Returns offsets into the text, start inclusive and end exclusive, and resumes after the closing
// tag. For "<a>x</a><a>y</a>" and name "a" the calls give {3, 4}, then {11, 12}, then nullopt.
std::optional<std::pair<size_t, size_t>> ElementValues::next() {
  if (done_) return std::nullopt;
  size_t a = text_.find(open_, pos_);
  size_t start = a == std::string_view::npos ? a : a + open_.size();
  size_t b = a == std::string_view::npos ? a : text_.find(close_, start);
  if (b == std::string_view::npos) {
    // Remembered so that further calls return at once instead of searching the rest of the text
    // again.
    done_ = true;
    return std::nullopt;
  }
  pos_ = b + close_.size();
  return std::pair{start, b};
}

// Works from the closing tags and asks whether each name was opened. Order, nesting and counts are
// not compared, so "<a><b></a></b>" passes, and an opening tag that is never closed goes
// unnoticed.
bool xmp_has_mismatched_close_tags(std::string_view text) {
  constexpr size_t npos = std::string_view::npos;
  std::vector<std::string_view> names;
  for (size_t pos = 0;;) {
    size_t lt = text.find("</", pos);
    if (lt == npos) break;
    size_t gt = text.find('>', lt + 2);
    if (gt == npos) break;
    // Trimming makes "</a >" count as "a". The names are views into text, as are those in opened
    // below.
    std::string_view name = text::trim(text.substr(lt + 2, gt - lt - 2));
    pos = gt + 1;
    if (name.empty() || name[0] == '?' || name[0] == '!') continue;
    names.push_back(name);
  }
  if (names.empty()) return false;
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());

  // A packet may hold many distinct closing tags: rather than search the text
  // once per name, every opening tag "<name>" is read in one pass (names
  // without "<" or white space, as nearly all are), and the rest is left to
  // one multi-pattern search.
  constexpr std::string_view kStop = "<> \t\n\r";
  std::unordered_set<std::string_view> opened;
  for (size_t lt = text.find('<'); lt != npos;) {
    size_t end = text.find_first_of(kStop, lt + 1);
    if (end == npos) break;
    if (text[end] == '>') opened.insert(text.substr(lt + 1, end - lt - 1));
    // A "<" that cuts a name short may itself begin a tag, so the pass resumes on it: in "<a<b>"
    // the name "b" is still recorded.
    lt = text[end] == '<' ? end : text.find('<', end + 1);
  }
  auto plain = [&](std::string_view name) { return name.find_first_of(kStop) == npos; };

  // The names still open, each with "<name" and, when the pass above could
  // not tell, "<name>", searched together.
  struct Open {
    std::string_view name;
    size_t start, whole;  // pattern indices; whole is npos when not searched
  };
  std::vector<Open> open;
  // Holds "<name>" for each remaining name. Appending may move the storage, so spans keeps
  // offsets, and views are made from them once the buffer is complete.
  std::string buffer;
  std::vector<std::pair<size_t, size_t>> spans;  // in buffer
  for (std::string_view name : names) {
    const bool known = plain(name);
    if (known && opened.contains(name)) continue;
    size_t at = buffer.size();
    buffer.append("<").append(name).append(">");
    // Both patterns share the same bytes of buffer. For the name "b c" at offset 0 the spans are
    // {0, 4}, "<b c", and {0, 5}, "<b c>".
    Open o{name, spans.size(), npos};
    spans.push_back({at, name.size() + 1});
    if (!known) {
      o.whole = spans.size();
      spans.push_back({at, name.size() + 2});
    }
    open.push_back(o);
  }
  if (open.empty()) return false;
  std::vector<std::string_view> patterns;
  patterns.reserve(spans.size());
  for (auto [at, size] : spans) patterns.push_back(std::string_view(buffer).substr(at, size));
  const std::vector<size_t> first = first_occurrences(text, patterns);
  for (const Open& o : open) {
    if (o.whole != npos && first[o.whole] != npos) continue;
    size_t start = first[o.start];
    if (start == npos) return true;
    size_t after = start + 1 + o.name.size();
    if (after >= text.size()) return true;
    char c = text[after];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return true;
  }
  return false;
}

namespace {

// A part number as the level detection takes it: decimal, 0 to 255, an
// optional leading "+".
std::optional<uint8_t> part_number(std::string_view digits) {
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + unsigned(c - '0');
    // Checked after each digit, so value cannot exceed 2559 before the test and a long run of
    // digits cannot overflow. "+2" and "002" give 2, while "256" gives nullopt.
    if (value > 255) return std::nullopt;
  }
  return static_cast<uint8_t>(value);
}

// The result follows the order of locals, not that of the text. Properties that are absent are
// left out, while empty values are kept.
XmpIdentification::Entries entries(std::string_view text, std::string_view prefix,
                                   std::initializer_list<std::string_view> locals) {
  XmpIdentification::Entries out;
  for (std::string_view local : locals)
    if (auto v = extract_xmp_property(text, fmt::format("{}:{}", prefix, local)))
      out.emplace_back(local, std::move(*v));
  return out;
}

}  // namespace

XmpIdentification read_identification(std::span<const uint8_t> bytes) {
  XmpIdentification id;
  std::string_view text = text::view(bytes);
  if (!text::is_utf8(text) || xmp_has_mismatched_close_tags(text)) return id;
  // Read before the pdfaid part is looked at, so these entries survive when that part is absent or
  // not a number.
  id.pdfua = entries(text, "pdfuaid", {"part", "amd", "corr", "rev"});
  auto part = extract_xmp_property(text, "pdfaid:part");
  id.part = part ? part_number(*part) : std::nullopt;
  if (!id.part) return id;
  // Written back from the parsed number, so the entry is in plain form: "+02" in the packet
  // becomes "2".
  id.pdfa.emplace_back("part", fmt::format("{}", unsigned{*id.part}));
  for (auto& e : entries(text, "pdfaid", {"conformance", "amd", "corr", "rev"}))
    id.pdfa.push_back(std::move(e));
  return id;
}

std::optional<PdfaIdentification> parse_xmp_pdfa_lenient(std::span<const uint8_t> bytes) {
  XmpIdentification read = read_identification(bytes);
  if (!read.part) return std::nullopt;
  PdfaIdentification id;
  id.part = *read.part;
  // The conformance text is handed on as it was read, with no check of its value; without such an
  // entry the field keeps its initial state.
  for (auto& [local, value] : read.pdfa)
    if (local == "conformance") id.conformance = std::move(value);
  return id;
}

}  // namespace pdf_compliance::check
