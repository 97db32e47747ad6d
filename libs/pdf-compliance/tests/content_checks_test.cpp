// Content-stream scans and explicit resources: undefined operators, marked
// content, inline-image filters, private-use ActualText, hexadecimal strings,
// and resources used without being defined where the content can see them.
#include <gtest/gtest.h>

#include "doc_fixture.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/document/content_scan.hpp"

namespace {

using namespace pdf_compliance;
using doc_fixture::contents;
using doc_fixture::obj;
using doc_fixture::stream_obj;
using pdfa_fixture::Lines;
using L = PdfALevel;

// Runs the content-stream scanners on literal byte strings, and the page-level checks on whole
// documents assembled as text. Scanner tests pass a literal through bytes(), which copies nothing,
// so the text must outlive the call. Document tests place content in object 20 and further objects
// from 21 on, run one or two checks in a fresh context and compare the findings as
// "rule|message@page N" lines. Those lists are compared in order, so a check that reports the same
// findings in another sequence fails too.
std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A page whose content (object 20) is `content`, with `page_extra` entries
// and `objects` from 21 on.
std::string page_with(std::string_view content, const std::string& page_extra = "",
                      const std::string& objects = "") {
  // Object 20 is taken by the content stream, so a caller that numbers one of its own objects 20
  // would define it twice. A /Contents entry in page_extra would likewise clash with the one
  // written here.
  return doc_fixture::page(contents(20) + " " + page_extra,
                           stream_obj(20, "", std::string(content)) + objects);
}

Lines content_scan(const std::string& doc, L level) {
  // The part handed to the check comes from the context, so the level given here also decides
  // which rule numbers the findings carry.
  return pdfa_fixture::run_check(
      doc, level, [](RunContext& r) { check::check_page_content_streams_cached(r, r.part()); });
}

// The rows with NUL bytes give their length, because a string_view built from a plain literal
// stops at the first NUL: "q\0Foo\0Q" is 7 bytes but would arrive as "q". In "(a\\) Bogus) Tj" the
// backslash keeps the first ")" from closing the string, so Bogus is string text. In "ID (EI) EI
// Bogus" the EI in parentheses does not end the image data; the bare one does, and Bogus after it
// is looked up.
TEST(ContentScan, UndefinedOperators) {
  struct Row {
    std::string_view content;
    bool undefined;
  } rows[] = {
      {"q 1 0 0 1 0 0 cm Q", false},
      {"q Foo Q", true},
      {"/Foo gs (Foo Bar) Tj", false},
      {"BI /W 1 /H 1 /BPC 8 /CS /G ID Zork EI Q", false},
      {"[(a)1(b)]TJ", false},  // written right after a delimiter: never looked up
      {"0 0 d0 true false null", false},
      {"(a\\) Bogus) Tj", false},
      // NUL separates tokens outside strings, and inside image data EI ends
      // the data after it too.
      {std::string_view("q\0Foo\0Q", 7), true},
      {std::string_view("BI /W 1 ID\0Zork\0EI\0Q", 20), false},
      {"T* ' \" f* B* b* W*", false},
      {"EI Qq", true},
      // Every operator length, and names one byte longer or shorter.
      {"BMC BDC EMC SCN scn sh ri d0 d1 BX EX", false},
      {"BMCX", true},
      {"Tjj", true},
      {"SC SCNN", true},
      // A string's parentheses stay part of the tokens beside it; its bytes never
      // start one, an escaped one included.
      {"(a)Bogus Bogus(a) (\\)Bogus) Tj", false},
      {"Bog(a)us", false},
      {"q (a\\", false},
      // Image data up to EI, strings in it read as strings.
      {"ID (EI) EI Bogus", true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(check::scan_for_undefined_ops(bytes(r.content)), r.undefined) << r.content;
  // The same reading with the token across the scan's 64-byte blocks, and bytes
  // next to the operator bytes' ranges.
  const std::string long_name(70, 'x'), long_string = "(" + std::string(70, 'a') + ")Bogus";
  // A token made of letters or stars that is no operator is reported (Tjx, ****), while one
  // holding a digit or a byte such as @, [, ` or 0x80 is passed over, as Tj1 shows. long_name and
  // long_string exceed 64 bytes, so they cross a block boundary at each padding.
  const std::pair<std::string, bool> edges[] = {
      {"Tjx", true},       {"Tj", false},        {"Tj1", false},     {long_name, true},
      {"****", true},      {long_string, false}, {"T\x80", false},   {"T`", false},
      {"T@ T[ T{", false}, {"Tp", true},         {"Q\tq\nTpq", true}};
  // The padding moves the token across a boundary. With 63 spaces the T of "Tjx" is byte 63, the
  // last of the first block, and "jx" opens the second; 127 does the same one block later, and 0
  // and 64 start the token exactly on a block.
  for (const auto& [text, undefined] : edges)
    for (size_t pad : {0, 61, 62, 63, 64, 127}) {
      // The trailing " q" ends the token with a space and a defined operator, so the result does
      // not depend on how the end of the data is handled.
      const std::string content = std::string(pad, ' ') + text + " q";
      EXPECT_EQ(check::scan_for_undefined_ops(bytes(content)), undefined) << pad << " " << text;
    }
}

TEST(ContentScan, MarkedContentBalanceAndPrivateUse) {
  // One BMC and three EMC would sum to -2, but the expected value is -1: the result goes no lower
  // than the first EMC that has nothing to close.
  EXPECT_EQ(check::marked_content_balance(bytes("/P BMC EMC EMC EMC")), -1);
  // Two sequences open, BDC and BMC, and one EMC closes one of them: 2 - 1 = 1.
  EXPECT_EQ(check::marked_content_balance(bytes("/P <</MCID 0>> BDC /Q BMC EMC")), 1);
  // The operator names inside the string and inside the comment do not count, so the balance stays
  // 0.
  EXPECT_EQ(check::marked_content_balance(bytes("(BMC) Tj % BMC\n")), 0);
  // BDC counts although "<<" follows it at once, and EMC although it touches ">>". They cancel
  // out, the joined BMCEMC adds nothing, and the last BMC leaves 1.
  EXPECT_EQ(check::marked_content_balance(bytes("BMCEMC BDC<</A 1>>EMC BMC")), 1);
  // FEFF is the UTF-16BE byte order mark and E000 the first private-use code point. White space
  // between the hexadecimal digits must not hide it.
  EXPECT_TRUE(check::scan_bdc_actualtext_pua(bytes("/Span <</ActualText <FEFF E000>>> BDC")));
  // The surrogate pair has to be combined before the range test: 0x10000 + (0xDB80 - 0xD800) *
  // 0x400 = 0xF0000. There is no BDC here, so the key alone is enough for a match.
  EXPECT_TRUE(check::scan_bdc_actualtext_pua(bytes("/ActualText <FEFFDB80DC00>")));  // U+F0000
  EXPECT_FALSE(check::scan_bdc_actualtext_pua(bytes("/ActualText <FEFF0041>")));
  // The same arithmetic gives 0x10000 for D800 DC00, outside the private-use ranges. A test that
  // treated surrogates themselves as private use would fail here.
  EXPECT_FALSE(check::scan_bdc_actualtext_pua(bytes("/ActualText <FEFFD800DC00>")));  // U+10000
  EXPECT_FALSE(check::scan_bdc_actualtext_pua(bytes("/ActualText (\xFE\xFF\xE0\x00)")));
}

// Abbreviated and full filter names both count, alone or in an array, and "/FILTER/lzwdecode"
// shows that letter case and a missing space make no difference. The NUL row passes its length of
// 25, since its first NUL is the second byte.
TEST(ContentScan, InlineImageFilters) {
  struct Row {
    std::string_view content;
    bool lzw, crypt;
  } rows[] = {
      {"BI /W 1 /F /LZW ID x EI", true, false},
      {"BI /W 1 /Filter [/LZWDecode] ID x EI", true, false},
      {"BI /W 1 /FILTER/lzwdecode ID x EI", true, false},
      {"BI /W 1 /F [/Crypt] ID x EI", false, false},  // a SPACE before "[": not among the forms
      {"BI /W 1 /F[/Crypt] ID x EI", false, true},
      {"BI /W 1 /F /Fl ID x EI", false, false},
      // NUL around BI and before ID is white space.
      {std::string_view("q\0BI /W 1 /F /LZW\0ID x EI", 25), true, false},
  };
  for (const auto& r : rows) {
    // An image with no forbidden filter still yields an entry with both flags false, as the /Fl
    // row expects, so the size is 1 for each row. The ASSERT stops the test before found[0] could
    // be read from an empty result.
    auto found = check::scan_inline_image_filters(bytes(r.content));
    ASSERT_EQ(found.size(), 1u) << r.content;
    EXPECT_EQ(found[0].lzw, r.lzw) << r.content;
    EXPECT_EQ(found[0].crypt, r.crypt) << r.content;
  }
  std::string many;
  for (int i = 0; i < 250; ++i) many += "BI /W 1 ID x EI\n";
  // The result is capped: 250 images in the content give 200 entries.
  EXPECT_EQ(check::scan_inline_image_filters(bytes(many)).size(), 200u);
}

TEST(ContentScan, PageFindingsWithRulesPerPart) {
  // Zap is the undefined operator and U+E001 the private-use character. BDC and EMC balance, so
  // the form adds no marked-content finding.
  const std::string form = stream_obj(21, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]",
                                      "Zap /Span <</ActualText <FEFFE001>>> BDC EMC");
  const std::string annot_ap = stream_obj(22, "/Subtype /Form /BBox [0 0 1 1]", "Zing");
  // The content plants one fault for each page-level scan: Frob, a BMC without EMC, an LZW inline
  // image and a private-use ActualText. X1 names the same form object as X0 but is not painted, so
  // object 21 is reported once, under X0.
  const std::string doc = page_with("Frob /X0 Do /P BMC BI /F /LZW ID x EI /ActualText <FEFFE000>",
                                    "/Resources << /XObject << /X0 21 0 R /X1 21 0 R >> >> "
                                    "/Annots [<< /Subtype /Square /AP << /N 22 0 R >> >>]",
                                    form + annot_ap);
  // The page's own findings come first, then the annotation appearance, then the painted form.
  // Both operator findings outside the page content share its rule number and differ in their
  // message.
  EXPECT_EQ(content_scan(doc, L::A2b),
            (Lines{"6.2.2|Content stream contains undefined operator@page 1",
                   "6.8.3.4|1 unclosed marked content sequence(s) (BMC/BDC without EMC)@page 1",
                   "6.1.9|Inline image uses forbidden LZWDecode filter@page 1",
                   "6.2.10.8|BDC marked content /ActualText contains PUA codepoint@page 1",
                   "6.2.2|Annotation appearance stream contains undefined operator@page 1",
                   "6.2.2|Form XObject X0 contains undefined operator@page 1",
                   "6.2.10.8|BDC marked content /ActualText in Form XObject contains PUA "
                   "codepoint@page 1"}));
  // Part 1 numbers the same faults differently: the undefined operator moves from 6.2.2 to 6.2.10
  // and the LZW filter from 6.1.9 to 6.1.10, at the same places in the list.
  auto part1 = content_scan(doc, L::A1b);
  EXPECT_EQ(part1[0], "6.2.10|Content stream contains undefined operator@page 1");
  EXPECT_EQ(part1[2], "6.1.10|Inline image uses forbidden LZWDecode filter@page 1");
}

// A form the content never paints runs no operators: X1 above, and here the
// page without content.
TEST(ContentScan, UnpaintedFormsAreNotScanned) {
  const std::string form = stream_obj(21, "/Subtype /Form /BBox [0 0 1 1]", "Zap");
  // "#30" in a name stands for the character 0, so /X#30 is X0. The search for painted names also
  // accepts "/X0 Do" inside a string, whereas "/X0Do" is one longer name and matches nothing.
  // std::pair deduces const char* for each content, whatever its length, which gives the braced
  // list a single element type.
  for (auto [content, expected] :
       {std::pair{"/X0 Do", Lines{"6.2.2|Form XObject X0 contains undefined operator@page 1"}},
        std::pair{"/X#30 Do", Lines{"6.2.2|Form XObject X0 contains undefined operator@page 1"}},
        std::pair{"(/X0 Do) Tj", Lines{"6.2.2|Form XObject X0 contains undefined operator@page 1"}},
        std::pair{"/X1 Do", Lines{}}, std::pair{"/X0Do", Lines{}}}) {
    EXPECT_EQ(content_scan(page_with(content, "/Resources << /XObject << /X0 21 0 R >> >>", form),
                           L::A2b),
              expected)
        << content;
  }
}

TEST(ContentScan, LargeContentSkipsItsOwnStepsButNotForms) {
  // One byte past a million. The text put in has the same 11 bytes as the spaces it replaces, so
  // the size stays 1000001.
  std::string big(1000001, ' ');
  big.replace(0, 11, "Frob /X0 Do");
  const std::string doc = page_with(big, "/Resources << /XObject << /X0 21 0 R >> >>",
                                    stream_obj(21, "/Subtype /Form /BBox [0 0 1 1]", "Zap"));
  // Frob goes unreported because the content is too long for its own scans, yet its "/X0 Do" is
  // still found, and so the fault inside the form is.
  EXPECT_EQ(content_scan(doc, L::A2b),
            (Lines{"6.2.2|Form XObject X0 contains undefined operator@page 1"}));
}

// The literals with a NUL are split in two because "\042" would be read as one octal escape, a
// quotation mark, rather than a NUL followed by "42". Their lengths, 14 and 10, keep the bytes
// after the NUL.
TEST(HexStrings, FileAndContentScans) {
  struct Row {
    std::string_view bytes;
    // In file mode the bytes between stream and endstream are stepped over, so <abc> there gives
    // None; in content mode the same bytes give OddDigits. The word "streams" inside a string does
    // not start such a stretch.
    bool file_mode;
    check::HexStringFault want;
  } rows[] = {
      {"<< /A <abc> >>", true, check::HexStringFault::OddDigits},
      {"<< /A <ab cd> >>", true, check::HexStringFault::None},
      {"<< /A <aG> >>", true, check::HexStringFault::NonHex},
      {"<< /A <G> >>", true, check::HexStringFault::None},
      {"<< /A (<abc>) >>", true, check::HexStringFault::None},
      {"<< >>\nstream\n<abc>\nendstream", true, check::HexStringFault::None},
      {"<< >>\nstream\n<abc>\nendstream", false, check::HexStringFault::OddDigits},
      {"<< /A <abc", true, check::HexStringFault::None},
      // Stepping over runs: strings, nested or holding an escaped ")", hide what they hold.
      {"(\\) <zz>) <ab> (x(y)<z>) <abc>", false, check::HexStringFault::OddDigits},
      {"(streams) <ab>\nstream\n<abc>\nendstream <a>", true, check::HexStringFault::OddDigits},
      // NUL is white space, in the file and in content.
      {std::string_view("/Title <41\0"
                        "42>",
                        14),
       true, check::HexStringFault::None},
      {std::string_view("<41\0"
                        "42> Tj",
                        10),
       false, check::HexStringFault::None},
      {"/Title <41 0G>", true, check::HexStringFault::NonHex},
      {"/Title <414>", true, check::HexStringFault::OddDigits},
  };
  // <G> is expected to give None but <aG> NonHex, so a bad byte counts here once a hexadecimal
  // digit has opened the string. A string that the data cuts off before ">" gives None as well.
  for (const auto& r : rows)
    EXPECT_EQ(check::scan_for_invalid_hex_string(bytes(r.bytes), r.file_mode), r.want) << r.bytes;

  auto hex = [](const std::string& doc, L level) {
    return pdfa_fixture::run_check(doc, level,
                                   [&](RunContext& r) { check::check_hex_strings(r, level); });
  };
  EXPECT_EQ(hex(doc_fixture::page("/Foo <abc>"), L::A4),
            (Lines{"6.1.5|Hexadecimal string contains odd number of non-whitespace characters"}));
  // <4a4> has three digits and is the one finding; "<zz" is image data between ID and EI and must
  // not add a second.
  EXPECT_EQ(hex(page_with("<4a4> Tj BI /W 1 ID <zz EI"), L::A2b),
            (Lines{"6.1.6|Hexadecimal string in content stream contains odd number of "
                   "non-whitespace characters"}));
  EXPECT_EQ(hex(page_with("BI /W 1 ID <zz> EI <4a> Tj"), L::A2b), Lines{});
  // White space is left out of the count: "a b c" is three digits, hence odd.
  EXPECT_EQ(hex(page_with("<4a> Tj <a b c> Tj"), L::A2b),
            (Lines{"6.1.6|Hexadecimal string in content stream contains odd number of "
                   "non-whitespace characters"}));
  // A string in an object no cross-reference entry reaches is no part of the
  // document; one in a listed object after it still counts.
  EXPECT_EQ(hex(doc_fixture::page("", "30 0 obj\n<< /A <abc> >>\nendobj\n"), L::A4), Lines{});
  // Object 30 is written without the placeholder that obj() uses, so the table does not list it.
  // Had it been read, its <abc> would give the odd-digit message. <a0z> in the listed object 31 is
  // both odd in length and not hexadecimal, and the non-hex message is the one reported.
  EXPECT_EQ(hex(doc_fixture::page("", "30 0 obj\n<< /A <abc> >>\nendobj\n" +
                                          doc_fixture::obj(31, "<< /A <a0z> >>")),
                L::A4),
            (Lines{"6.1.5|Hexadecimal string contains non-hex characters"}));
}

Lines resources(const std::string& doc) {
  // Both checks run in one context, so a wanted list holds the findings of the explicit-resources
  // check followed by those of the name check.
  return pdfa_fixture::run_check(doc, L::A2b, [](RunContext& r) {
    check::check_explicit_resources(r);
    check::check_resource_names_exist(r);
  });
}

// One page under an intermediate Pages node that holds `inherited`
// resources; the page has `page_extra` and content 20.
std::string inherited_doc(const std::string& inherited, const std::string& page_extra,
                          const std::string& content, const std::string& objects = "") {
  // The page tree is 2, 3, 10, with the resources on the middle node, a level that
  // doc_fixture::page() does not build. The page has a /Resources of its own only if page_extra
  // supplies one. Further objects take numbers from 21 up to 29, below the trailer's /Size of 30.
  return std::string(pdfa_fixture::kHeader) + obj(1, "<< /Type /Catalog /Pages 2 0 R >>") +
         obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>") +
         obj(3, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R] /Count 1 /Resources " + inherited +
                    " >>") +
         obj(10, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 9 9] /Contents 20 0 R " + page_extra +
                     " >>") +
         stream_obj(20, "", content) + objects +
         "{{xref}}trailer\n<< /Size 30 /Root 1 0 R >>\nstartxref\n{{startxref}}\n%%EOF\n";
}

// The first two rows differ just in the page's empty /Resources: without it the use of F1 is
// reported as not explicitly associated, with it the lookup goes on to the parent node and finds
// F1. In the last row "#31" stands for 1, so the name would match Im1 if decoded; it is compared
// as written and reported. /Zz lies in image data and is ignored.
TEST(ExplicitResources, InheritedFormsAndNames) {
  const std::string fonts = "<< /Font << /F1 21 0 R >> >>";
  const std::string font = obj(21, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  struct Row {
    std::string name, doc;
    Lines want;
  } rows[] = {
      {"inherited fonts, used",
       inherited_doc(fonts, "", "BT /F1 9 Tf ET", font),
       {"6.2.2|Content stream uses resources not defined in an explicitly associated Resources "
        "dictionary@page 1"}},
      {"inherited fonts, an empty own /Resources: the name is still found",
       inherited_doc(fonts, "/Resources << >>", "BT /F1 9 Tf ET", font),
       {}},
      {"a font defined nowhere",
       inherited_doc(fonts, "/Resources << >>", "BT /F2 9 Tf ET", font),
       {"6.2.2|Font /F2 referenced by Tf but not in Resources/Font@page 1"}},
      {"a form without /Resources painting by name",
       page_with("/X0 Do", "/Resources << /XObject << /X0 21 0 R >> >>",
                 stream_obj(21, "/Subtype /Form /BBox [0 0 1 1]", "q /Im1 Do Q")),
       {"6.2.2|Form XObject X0 references resources but has no explicit Resources "
        "dictionary@page 1"}},
      {"a form without /Resources drawing paths only",
       page_with("/X0 Do", "/Resources << /XObject << /X0 21 0 R >> >>",
                 stream_obj(21, "/Subtype /Form /BBox [0 0 1 1]", "0 0 m 1 1 l S")),
       {}},
      {"a form using a graphics state its resources lack (fonts not tested)",
       page_with("/X0 Do", "/Resources << /XObject << /X0 21 0 R >> >>",
                 stream_obj(21,
                            "/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im 22 0 R "
                            ">> >>",
                            "/Im Do /GS9 gs /F9 1 Tf") +
                     obj(22, "<< >>")),
       {"6.2.2|Form XObject X0 references resource names not in its own Resources dictionary "
        "(would be inherited)@page 1"}},
      {"a form sharing the page's resource dictionary, which lists it",
       page_with("/X0 Do", "/Resources 21 0 R",
                 obj(21, "<< /XObject << /X0 22 0 R /X1 22 0 R >> >>") +
                     stream_obj(22, "/Subtype /Form /BBox [0 0 1 1] /Resources 21 0 R", "/X1 Do")),
       {}},
      {"undefined names, each use reported; escaped names are missing",
       page_with("/Nope Do /Nope Do /Im#31 Do BI /W 1 ID /Zz Do EI",
                 "/Resources << /XObject << /Im1 21 0 R >> >>", obj(21, "<< >>")),
       {"6.2.2|/Nope referenced by Do but not in Resources/XObject@page 1",
        "6.2.2|/Nope referenced by Do but not in Resources/XObject@page 1",
        "6.2.2|/Im#31 referenced by Do but not in Resources/XObject@page 1"}},
  };
  // The label is printed on failure because a whole document would not show which case broke.
  for (const auto& r : rows) EXPECT_EQ(resources(r.doc), r.want) << r.name;
}

}  // namespace
