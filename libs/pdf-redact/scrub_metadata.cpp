// The document-level places redacted text could still be read from: the
// information dictionary, the XMP packet and page thumbnails.
#include "pdf-redact/redact.hpp"

namespace pdf_redact::redact {

using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Stream;

const std::string_view kScrubbedXmp =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "    <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
    "      <pdf:Producer>tarnwick</pdf:Producer>\n"
    "    </rdf:Description>\n"
    "  </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

namespace {

Bytes packet() { return Bytes(kScrubbedXmp.begin(), kScrubbedXmp.end()); }

void replace_xmp(Document& doc) {
  const Object* root = doc.trailer.find("Root");
  if (!root || !root->reference()) return;
  const ObjectId catalog_id = *root->reference();
  auto catalog = doc.get_dictionary(catalog_id);
  if (!catalog) return;
  if (const Object* metadata = (*catalog)->find("Metadata"); metadata && metadata->reference()) {
    auto target = doc.get_object_mut(*metadata->reference());
    if (!target) return;
    if (Stream* s = (*target)->stream()) {
      s->content = packet();
      s->dict.set("Length", Object(static_cast<std::int64_t>(kScrubbedXmp.size())));
      s->dict.remove("Filter");
    }
    return;
  }
  Dictionary dict;
  dict.set("Type", Object("Metadata"));
  dict.set("Subtype", Object("XML"));
  dict.set("Length", Object(static_cast<std::int64_t>(kScrubbedXmp.size())));
  Stream stream;
  stream.dict = std::move(dict);
  stream.content = packet();
  const ObjectId id = doc.add_object(Object(std::move(stream)));
  if (auto c = doc.get_dictionary_mut(catalog_id)) (*c)->set("Metadata", Object(id));
}

}  // namespace

void scrub_metadata(Document& doc) {
  doc.trailer.remove("Info");
  replace_xmp(doc);
  for (const auto& [number, page] : doc.get_pages())
    if (auto d = doc.get_dictionary_mut(page)) (*d)->remove("Thumb");
}

}  // namespace pdf_redact::redact
