// The packet readers: finding the packet, and the literal first-occurrence
// searches (attributed tags and spaced attributes are not found, entities are
// decoded once, comments count as text).
#include "pdf-compliance/metadata/xmp_text.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

using namespace pdf_compliance;
using check::extract_rdf_alt_value;
using check::extract_xmp_attr;
using check::extract_xmp_value;

std::string as_string(const std::optional<std::vector<uint8_t>>& b) {
  return b ? std::string(b->begin(), b->end()) : "<none>";
}

TEST(XmpReaders, ElementAndAttributeValues) {
  struct Row {
    std::string_view text, name;
    std::optional<std::string> element, attribute;
  } rows[] = {
      {"<a:p> 2 </a:p>", "a:p", "2", std::nullopt},
      {"<a:p>\t\n</a:p>", "a:p", "", std::nullopt},
      // An opening tag with attributes is not the element.
      {"<a:p rdf:parseType=\"Resource\">2</a:p>", "a:p", std::nullopt, std::nullopt},
      {"<a:p>1</a:p><a:p>2</a:p>", "a:p", "1", std::nullopt},
      // The first closing tag after the opening one.
      {"</a:p><a:p>x</a:p>", "a:p", "x", std::nullopt},
      {"<a:p>no end", "a:p", std::nullopt, std::nullopt},
      {"a:p=\" B \"", "a:p", std::nullopt, "B"},
      {"a:p='U'", "a:p", std::nullopt, "U"},
      {"a:p = \"B\"", "a:p", std::nullopt, std::nullopt},
      // Double quote first; an unclosed one falls back to single quotes.
      {"a:p=\"B\" a:p='A'", "a:p", std::nullopt, "B"},
      {"a:p='A' a:p=\"B", "a:p", std::nullopt, "A"},
      // A plain substring: the end of a longer name matches.
      {"xa:p=\"3\"", "a:p", std::nullopt, "3"},
      {"<a:p>R&amp;D</a:p>", "a:p", "R&D", std::nullopt},
      {"<a:p>&amp;lt;</a:p>", "a:p", "&lt;", std::nullopt},
      {"<a:p>&#65;&nbsp;&quot;&apos;&gt;</a:p>", "a:p", "&#65;&nbsp;\"'>", std::nullopt},
      // Text inside a comment is text like any other.
      {"<!-- <a:p>7</a:p> --><a:p>8</a:p>", "a:p", "7", std::nullopt},
      // Unicode white space is trimmed (U+00A0, U+3000).
      {"<a:p>\xC2\xA0"
       "4\xE3\x80\x80</a:p>",
       "a:p", "4", std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(extract_xmp_value(r.text, r.name), r.element) << r.text;
    EXPECT_EQ(extract_xmp_attr(r.text, r.name), r.attribute) << r.text;
  }
}

TEST(XmpReaders, FirstAltItemAndElementContents) {
  std::string title =
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"de\"> Titel </rdf:li>"
      "<rdf:li xml:lang=\"x-default\">Title</rdf:li></rdf:Alt></dc:title>";
  EXPECT_EQ(extract_rdf_alt_value(title, "dc:title"), "Titel");
  EXPECT_EQ(extract_rdf_alt_value("<dc:title><rdf:Alt><rdf:li> </rdf:li></rdf:Alt></dc:title>",
                                  "dc:title"),
            "");
  EXPECT_EQ(extract_rdf_alt_value("<dc:title>plain</dc:title>", "dc:title"), std::nullopt);
  // The item must end inside the property's element.
  EXPECT_EQ(extract_rdf_alt_value("<dc:title><rdf:li>x</dc:title></rdf:li>", "dc:title"),
            std::nullopt);

  std::string_view text = "<b>1</b> <b> 2 </b><b><b>3</b></b><b>tail";
  std::vector<std::string_view> got;
  auto it = check::find_xml_element_values(text, "b");
  while (auto r = it.next()) got.push_back(text.substr(r->first, r->second - r->first));
  EXPECT_EQ(got, (std::vector<std::string_view>{"1", " 2 ", "<b>3"}));
}

TEST(XmpReaders, MismatchedCloseTags) {
  struct Row {
    std::string_view text;
    bool mismatched;
  } rows[] = {
      {"<a>x</a>", false},
      // Matched by an attributed opening tag anywhere, even after the close.
      {"<rdf:Description rdf:about=\"\">x</rdf:Description>", false},
      {"</d:x><d:x\ty>", false},
      {"<x:y>v</x:y >", false},  // the name is trimmed
      {"</?pi><!-- --></!x>", false},
      {"</>", false},
      {"</b>", true},
      // The name only starts a longer element name.
      {"<ab>x</a>", true},
      // The first "<name" decides: here it is followed by a letter.
      {"<ax> <a y='1'>z</a>", true},
      {"text</a", false},  // no ">": the scan ends
      {"</a> trailing <a", true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(check::xmp_has_mismatched_close_tags(r.text), r.mismatched) << r.text;
}

TEST(XmpReaders, LenientIdentification) {
  auto parse = [](std::string_view s) {
    return check::parse_xmp_pdfa_lenient(
        std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  };
  auto id = parse("<pdfaid:part>2</pdfaid:part> pdfaid:part=\"3\" pdfaid:conformance='b'");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->part, 2);  // the element wins
  EXPECT_EQ(id->conformance, "b");
  EXPECT_EQ(parse("<pdfaid:part>+3</pdfaid:part>")->part, 3);
  EXPECT_EQ(parse("<pdfaid:part>003</pdfaid:part>")->conformance, "");
  for (std::string_view bad : {"<pdfaid:part>256</pdfaid:part>", "<pdfaid:part>-1</pdfaid:part>",
                               "<pdfaid:part>+</pdfaid:part>", "<pdfaid:part></pdfaid:part>",
                               "<pdfaid:part>2b</pdfaid:part>", "<pdfaid:part>2</pdfaid:part></x>",
                               "no part", "<pdfaid:part>2</pdfaid:part>\xFF"})
    EXPECT_FALSE(parse(bad)) << bad;
}

TEST(XmpPacket, FromTheStreamTheFileOrNothing) {
  using pdfa_fixture::open;
  const std::string packet = pdfa_fixture::packet("2", "B");
  // A stream that decodes gives its decoded bytes.
  EXPECT_EQ(as_string(check::get_xmp_metadata(open(pdfa_fixture::document(packet)))), packet);
  // A filter that fails gives the raw bytes.
  std::string broken =
      "{{obj 5 0}}\n" + pdfa_fixture::stream("/Filter /FlateDecode", "not zlib") + "\nendobj\n";
  EXPECT_EQ(as_string(check::get_xmp_metadata(
                open(pdfa_fixture::document("", broken, "/Metadata 5 0 R")))),
            "not zlib");
  // /Metadata that is not a stream: the file's packet, end marker included.
  std::string in_file = "{{obj 5 0}}\n<< /Note (" + packet + ") >>\nendobj\n";
  EXPECT_EQ(as_string(check::get_xmp_metadata(
                open(pdfa_fixture::document("", in_file, "/Metadata 9 0 R")))),
            packet);
  EXPECT_EQ(
      as_string(check::get_xmp_metadata(open(pdfa_fixture::document("", in_file, "/Metadata 12")))),
      packet);
  // Without "<?xpacket end" the packet runs to the end of the file.
  std::string bytes = fixture::expand(pdfa_fixture::document(
      "", "{{obj 5 0}}\n<< /Note (<?xpacket begin) >>\nendobj\n", "/Metadata null"));
  auto got = check::get_xmp_metadata(pdfa_fixture::open_expanded(bytes));
  EXPECT_EQ(as_string(got), bytes.substr(bytes.find("<?xpacket begin")));
  // No /Metadata key: none, whatever the file holds.
  EXPECT_EQ(check::get_xmp_metadata(open(pdfa_fixture::document("", in_file))), std::nullopt);
}

TEST(XmpPacket, WideEncodingsReadAsUtf8) {
  const std::string packet = pdfa_fixture::packet("1", "B") + "\xC3\xA9";
  // UTF-8 to code points, then each encoding with and without a mark.
  std::u32string cps;
  for (size_t i = 0; i < packet.size();) {
    unsigned char c = packet[i];
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) cp = cp << 6 | (packet[i + k] & 0x3F);
    cps += cp;
    i += len;
  }
  auto encode = [&](int width, bool big, bool bom) {
    std::string out;
    auto put = [&](char32_t c) {
      for (int k = 0; k < width; ++k) {
        int shift = big ? 8 * (width - 1 - k) : 8 * k;
        out += char((c >> shift) & 0xFF);
      }
    };
    if (bom) put(0xFEFF);
    for (char32_t c : cps) put(c);
    return std::vector<uint8_t>(out.begin(), out.end());
  };
  for (int width : {2, 4})
    for (bool big : {false, true})
      for (bool bom : {false, true}) {
        auto got = check::packet_as_utf8(encode(width, big, bom));
        EXPECT_EQ(std::string(got.begin(), got.end()), packet) << width << big << bom;
      }
  std::vector<uint8_t> utf8(packet.begin(), packet.end());
  EXPECT_EQ(check::packet_as_utf8(utf8), utf8);
  // An unpaired surrogate becomes U+FFFD.
  EXPECT_EQ(check::packet_as_utf8({0xFF, 0xFE, '<', 0, 0x00, 0xD8, '>', 0}),
            (std::vector<uint8_t>{'<', 0xEF, 0xBF, 0xBD, '>'}));
}

}  // namespace
