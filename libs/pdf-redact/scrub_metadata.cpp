// The document-level places redacted text could still be read from: the
// information dictionary, the XMP packet and page thumbnails.
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "pdf-manip/text_string.hpp"
#include "pdf-redact/redact.hpp"

namespace pdf_redact::redact {

using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Stream;

namespace {

constexpr std::string_view kHead =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "    <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
    "      <pdf:Producer>tarnwick</pdf:Producer>\n"
    "    </rdf:Description>\n";
constexpr std::string_view kTail =
    "  </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

constexpr std::string_view kPdfaNamespace = "http://www.aiim.org/pdfa/ns/id/";
constexpr std::string_view kPdfuaNamespace = "http://www.aiim.org/pdfua/ns/id/";

// An identification value: a part number, a conformance letter, an
// amendment or a year. Anything longer or of other characters could be
// document text and is not carried over.
bool identification_value(std::string_view v) {
  return !v.empty() && v.size() <= 16 && std::all_of(v.begin(), v.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '-';
  });
}

std::string_view trimmed(std::string_view s) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
         c == ':';
}

// Where the quoted value of an attribute whose name ends at `i` opens: past
// white space, "=" and white space, at a quote; none where anything else
// stands.
std::optional<std::size_t> value_quote(std::string_view xml, std::size_t i) {
  while (i < xml.size() && std::isspace(static_cast<unsigned char>(xml[i]))) ++i;
  if (i >= xml.size() || xml[i] != '=') return std::nullopt;
  ++i;
  while (i < xml.size() && std::isspace(static_cast<unsigned char>(xml[i]))) ++i;
  if (i >= xml.size() || (xml[i] != '"' && xml[i] != '\'')) return std::nullopt;
  return i;
}

// The prefixes a packet binds to `uri`. Scopes are not followed: a packet
// binds the identification namespaces once, on the description holding them.
std::vector<std::string_view> prefixes_of(std::string_view xml, std::string_view uri) {
  std::vector<std::string_view> out;
  constexpr std::string_view kDeclare = "xmlns:";
  for (std::size_t at = xml.find(kDeclare); at != std::string_view::npos;
       at = xml.find(kDeclare, at + 1)) {
    std::size_t i = at + kDeclare.size();
    const std::size_t name_start = i;
    while (i < xml.size() && name_char(xml[i])) ++i;
    const std::string_view prefix = xml.substr(name_start, i - name_start);
    const auto quote = value_quote(xml, i);
    if (!quote) continue;
    i = *quote;
    const std::size_t end = xml.find(xml[i], i + 1);
    if (end == std::string_view::npos) break;
    if (!prefix.empty() && xml.substr(i + 1, end - i - 1) == uri &&
        std::find(out.begin(), out.end(), prefix) == out.end())
      out.push_back(prefix);
  }
  return out;
}

// The first value of property `name` (prefix:local), written as an
// attribute or as an element holding plain text.
std::optional<std::string_view> property(std::string_view xml, std::string_view name) {
  // Once no element can close past some point, later ones are not searched
  // for again: a packet of many unclosed names stays linear.
  bool unclosed = false;
  for (std::size_t at = xml.find(name); at != std::string_view::npos; at = xml.find(name, at + 1)) {
    if (at == 0) continue;
    const char before = xml[at - 1];
    std::size_t i = at + name.size();
    if (i < xml.size() && name_char(xml[i])) continue;  // a longer name
    if (before == '<') {
      if (unclosed) continue;
      const std::size_t close = xml.find('>', i);
      const std::size_t end = close == std::string_view::npos ? close : xml.find('<', close);
      if (end == std::string_view::npos) {
        unclosed = true;
        continue;
      }
      if (xml[close - 1] == '/') continue;
      return trimmed(xml.substr(close + 1, end - close - 1));
    }
    if (!std::isspace(static_cast<unsigned char>(before))) continue;
    const auto quote = value_quote(xml, i);
    if (!quote) continue;
    i = *quote;
    const std::size_t end = xml.find(xml[i], i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return trimmed(xml.substr(i + 1, end - i - 1));
  }
  return std::nullopt;
}

using Entries = std::vector<std::pair<std::string_view, std::string>>;

// The identification entries of one namespace, by local name, in `locals` order.
Entries identification(std::string_view xml, std::string_view uri,
                       std::initializer_list<std::string_view> locals) {
  Entries out;
  const std::vector<std::string_view> prefixes = prefixes_of(xml, uri);
  for (const std::string_view local : locals)
    for (const std::string_view prefix : prefixes)
      if (const auto v = property(xml, fmt::format("{}:{}", prefix, local));
          v && identification_value(*v)) {
        out.emplace_back(local, std::string(*v));
        break;
      }
  return out;
}

void append_description(std::string& out, std::string_view prefix, std::string_view uri,
                        const Entries& entries) {
  out += fmt::format("    <rdf:Description rdf:about=\"\" xmlns:{}=\"{}\">\n", prefix, uri);
  for (const auto& [local, value] : entries)
    out += fmt::format("      <{0}:{1}>{2}</{0}:{1}>\n", prefix, local, value);
  out += "    </rdf:Description>\n";
}

// PDF/A parts 1 to 3 admit properties outside their predefined schemas only
// when the packet describes them.
void append_pdfua_schema(std::string& out, const Entries& entries) {
  out +=
      "    <rdf:Description rdf:about=\"\""
      " xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\""
      " xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\""
      " xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">\n"
      "      <pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">\n"
      "        <pdfaSchema:schema>PDF/UA identification</pdfaSchema:schema>\n"
      "        "
      "<pdfaSchema:namespaceURI>http://www.aiim.org/pdfua/ns/id/</pdfaSchema:namespaceURI>\n"
      "        <pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>\n"
      "        <pdfaSchema:property><rdf:Seq>\n";
  for (const auto& [local, value] : entries)
    out += fmt::format(
        "          <rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>{}</pdfaProperty:name>"
        "<pdfaProperty:valueType>{}</pdfaProperty:valueType>"
        "<pdfaProperty:category>internal</pdfaProperty:category>"
        "<pdfaProperty:description>{}</pdfaProperty:description></rdf:li>\n",
        local, local == "part" || local == "rev" ? "Integer" : "Text", local);
  out +=
      "        </rdf:Seq></pdfaSchema:property>\n"
      "      </rdf:li></rdf:Bag></pdfaExtension:schemas>\n"
      "    </rdf:Description>\n";
}

std::string packet_source(const Stream& s) {
  const Bytes bytes = s.decoded_or_stored();
  return std::string(bytes.begin(), bytes.end());
}

void set_packet(Stream& s, std::string packet) {
  s.content.assign(packet.begin(), packet.end());
  s.dict.set("Length", Object(static_cast<std::int64_t>(s.content.size())));
  s.dict.remove("Filter");
  s.dict.remove("DecodeParms");
}

void replace_xmp(Document& doc) {
  const Object* root = doc.trailer.find("Root");
  if (!root || !root->reference()) return;
  const ObjectId catalog_id = *root->reference();
  auto catalog = doc.get_dictionary(catalog_id);
  if (!catalog) return;
  if (const Object* metadata = (*catalog)->find("Metadata"); metadata && metadata->reference()) {
    auto target = doc.get_object_mut(*metadata->reference());
    if (!target) return;
    if (Stream* s = (*target)->stream()) set_packet(*s, scrubbed_xmp(packet_source(*s)));
    return;
  }
  Dictionary dict;
  dict.set("Type", Object("Metadata"));
  dict.set("Subtype", Object("XML"));
  Stream stream;
  stream.dict = std::move(dict);
  set_packet(stream, scrubbed_xmp({}));
  const ObjectId id = doc.add_object(Object(std::move(stream)));
  if (auto c = doc.get_dictionary_mut(catalog_id)) (*c)->set("Metadata", Object(id));
}

}  // namespace

std::string scrubbed_xmp(std::string_view original) {
  std::string utf8;
  if (original.starts_with("\xFE\xFF") || original.starts_with("\xFF\xFE")) {
    utf8 = pdf_manip::text_string::text_string_to_utf8(original);
    original = utf8;
  }
  const Entries pdfa =
      identification(original, kPdfaNamespace, {"part", "conformance", "amd", "corr", "rev"});
  const Entries pdfua = identification(original, kPdfuaNamespace, {"part", "amd", "corr", "rev"});
  std::string out(kHead);
  if (!pdfa.empty()) append_description(out, "pdfaid", kPdfaNamespace, pdfa);
  if (!pdfua.empty()) {
    append_description(out, "pdfuaid", kPdfuaNamespace, pdfua);
    const auto part =
        std::find_if(pdfa.begin(), pdfa.end(), [](const auto& e) { return e.first == "part"; });
    if (part != pdfa.end() && (part->second == "1" || part->second == "2" || part->second == "3"))
      append_pdfua_schema(out, pdfua);
  }
  out += kTail;
  return out;
}

void scrub_metadata(Document& doc) {
  doc.trailer.remove("Info");
  replace_xmp(doc);
  for (const auto& [number, page] : doc.get_pages())
    if (auto d = doc.get_dictionary_mut(page)) (*d)->remove("Thumb");
}

}  // namespace pdf_redact::redact
