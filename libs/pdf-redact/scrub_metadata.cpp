// The document-level places redacted text could still be read from: the
// information dictionary, the XMP packet and page thumbnails.
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "pdf-compliance/metadata/xmp_text.hpp"
#include "pdf-redact/redact.hpp"

namespace pdf_redact::redact {

using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Stream;

namespace {

// No text of its own (a producer's name, say): whatever term a redaction
// takes out, the packet it writes does not hold it.
constexpr std::string_view kHead =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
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

using Entries = pdf_compliance::check::XmpIdentification::Entries;

Entries carried(Entries entries) {
  std::erase_if(entries, [](const auto& e) { return !identification_value(e.second); });
  return entries;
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
  // Read as validation reads it, so that a file it takes for PDF/A stays so.
  const auto id = pdf_compliance::check::read_identification(pdf_compliance::check::packet_as_utf8(
      std::vector<std::uint8_t>(original.begin(), original.end())));
  const Entries pdfa = carried(id.pdfa);
  const Entries pdfua = carried(id.pdfua);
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
