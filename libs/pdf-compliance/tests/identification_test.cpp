// The metadata stream and identification checks.
#include <gtest/gtest.h>

#include "check_util.hpp"
#include "pdf-compliance/metadata/checks.hpp"

namespace {

using namespace pdf_compliance;
using pdfa_fixture::Lines;
using L = PdfALevel;

// Checks how a document's metadata stream and its pdfaid entries are judged against the level
// asked for. Each table row holds a whole document, and run_all passes it through the stream check
// and then the identification check, with a third check for PDF/A-4. All of them append to one
// run, so the wanted lines follow that order of calls as well as the wording.
Lines run_all(const std::string& tmpl, L level) {
  return pdfa_fixture::run_check(tmpl, level, [&](RunContext& r) {
    pdfa::check_xmp_metadata(r, level);
    check::check_xmp_pdfa_identification(r);
    // A4f is left out on purpose of the condition: its row carries conformance F and expects no
    // issue, while the same packet at A4 expects two.
    if (level == L::A4) check::check_pdfa4_conformance_absent(r);
  });
}

TEST(Identification, Table) {
  using pdfa_fixture::document;
  using pdfa_fixture::packet;
  // The packet itself would pass at 2b; only the closing tag without an opening one makes the part
  // count as missing.
  const std::string stray = packet("2", "B") + "</dc:stray>";
  // The one expected issue is about /Filter. Were the data not decoded first, the row would also
  // get a missing pdfaid:part.
  std::string deflated_packet =
      "{{obj 5 0}}\n" +
      pdfa_fixture::stream("/Type /Metadata /Filter /ASCIIHexDecode",
                           "3c7064666169643a706172743e323c2f7064666169643a706172743e"
                           "3c7064666169643a636f6e666f726d616e63653e423c2f7064666169643a"
                           "636f6e666f726d616e63653e>") +
      "\nendobj\n";
  // Clause numbers depend on the level: a wrong part is 6.7.11 at 1a but 6.6.4 at 2b. Part and
  // conformance are compared separately, so "3" and "U" at 2b give two issues. At A4 the expected
  // conformance is empty, which is why those messages end in a blank.
  struct Row {
    std::string name, tmpl;
    L level;
    Lines want;
  } rows[] = {
      {"no Metadata key", document(""), L::A2b, {"6.6.2.1|No XMP metadata stream in catalog"}},
      {"a number under Metadata, /Info in the file",
       document("", "", "/Metadata 7", "/Info 3 0 R"),
       L::A1b,
       {"6.7.2|No XMP metadata stream in catalog",
        "6.7.3|XMP Metadata stream pointer is corrupt (does not resolve to a stream)"}},
      {"a filtered packet is still read",
       document("", deflated_packet, "/Metadata 5 0 R"),
       L::A2b,
       {"6.6.2.1|XMP metadata stream dictionary contains /Filter key (not permitted)"}},
      {"lower-case conformance",
       document(packet("2", "b")),
       L::A2b,
       {"6.6.4|XMP pdfaid:conformance=b does not match expected B"}},
      {"part 2 validated as 1a",
       document(packet("2", "A")),
       L::A1a,
       {"6.7.11|XMP pdfaid:part=2 does not match expected 1"}},
      {"part and conformance both wrong",
       document(packet("3", "U")),
       L::A2b,
       {"6.6.4|XMP pdfaid:part=3 does not match expected 2",
        "6.6.4|XMP pdfaid:conformance=U does not match expected B"}},
      {"unmatched closing tag",
       document(stray),
       L::A2b,
       {"6.6.4|XMP metadata missing pdfaid:part"}},
      {"no pdfaid text at all",
       document("<x:xmpmeta></x:xmpmeta>"),
       L::A2b,
       {"6.6.4|XMP metadata missing pdfaid:part",
        "6.7.11|XMP metadata missing PDF/A Identification Schema (pdfaid:part)"}},
      {"PDF/A-4 without conformance", document(packet("4", "")), L::A4, {}},
      {"PDF/A-4 with F",
       document(packet("4", "F")),
       L::A4,
       {"6.5.2|XMP pdfaid:conformance=F does not match expected ",
        "6.7.3|PDF/A-4 must not have pdfaid:conformance (found 'F')"}},
      {"PDF/A-4 with an empty element",
       document(packet("4", " ")),
       L::A4,
       {"6.7.3|PDF/A-4 must not have pdfaid:conformance (found empty value)"}},
      {"PDF/A-4 with the attribute",
       document(packet("4", "") + "<x pdfaid:conformance=\"E\"/>"),
       L::A4,
       {"6.5.2|XMP pdfaid:conformance=E does not match expected ",
        "6.7.3|PDF/A-4 must not have pdfaid:conformance attribute"}},
      {"PDF/A-4f with F", document(packet("4", "F")), L::A4f, {}},
  };
  for (const auto& r : rows) EXPECT_EQ(run_all(r.tmpl, r.level), r.want) << r.name;
}

}  // namespace
