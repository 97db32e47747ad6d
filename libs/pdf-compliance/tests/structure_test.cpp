// Logical-structure checks: marking, table nesting, figures, role maps and
// their cycles, language tags, private-use ActualText, and walks over
// shared and cyclic structure trees.
#include "pdf-compliance/document/structure.hpp"

#include <gtest/gtest.h>

#include "doc_fixture.hpp"
#include "pdf-compliance/document/checks.hpp"

namespace {

using namespace pdf_compliance;
using doc_fixture::obj;
using doc_fixture::stream_obj;
using pdfa_fixture::Lines;
using L = PdfALevel;

// The six checks of the accessible levels, in the driver's order.
Lines tagged(const std::string& doc, L level = L::A2a) {
  // The six checks share one run, so their findings land in a single list in call order, and the
  // tests compare that list as a whole. Moving a call can therefore change the expected lines of a
  // document that fails more than one check. The level goes both to the run and to the first
  // check, and the two must agree.
  return pdfa_fixture::run_check(doc, level, [&](RunContext& r) {
    pdfa::check_tagged_requirements(r, level);
    check::check_table_structure(r);
    check::check_figure_alt_text(r);
    check::check_role_mapping(r);
    check::check_rolemap_circular(r);
    check::check_mark_info(r);
  });
}

// A catalog with /MarkInfo marked and a structure tree root 20 with `root`
// entries.
std::string tree(const std::string& root, const std::string& objects = "",
                 const std::string& catalog = "/MarkInfo << /Marked true >>") {
  // Object 20 is taken by the root, so entries in `objects` need other numbers. An empty `catalog`
  // leaves /MarkInfo out altogether, which gives a different second finding from /Marked false.
  return doc_fixture::page("", obj(20, "<< /Type /StructTreeRoot " + root + " >>") + objects,
                           "/StructTreeRoot 20 0 R " + catalog);
}

// The ActualText rows hold UTF-16BE behind the FEFF mark. E001 is a single unit, while DB80 DC00
// is a surrogate pair: 0x10000 + 0x380 * 0x400 + 0 = 0xF0000, the code point the message shows.
TEST(Structure, MarkingTablesFiguresAndRoles) {
  struct Row {
    std::string name, doc;
    // An empty list expects silence. /Alt () counts as present, so one of the two Figures is
    // reported, and a TD directly below the root has no parent element to be wrong about.
    Lines want;
  } rows[] = {
      {"no MarkInfo",
       tree("", "", ""),
       {"6.8|Document is not marked (MarkInfo/Marked missing or false)",
        "6.8.2.2|MarkInfo dictionary is absent from Document Catalog"}},
      {"Marked false",
       tree("", "", "/MarkInfo << /Marked false >>"),
       {"6.8|Document is not marked (MarkInfo/Marked missing or false)",
        "6.8.2.2|MarkInfo /Marked is not set to true"}},
      {"TD under Table; TD among the root's children",
       tree("/K [<< /S /Table /K << /S /TD >> >> << /S /TD >>]"),
       {"6.8.2.2|TD must be child of TR, found under Table"}},
      {"TR under Div",
       tree("/K << /S /Div /K [<< /S /TR >>] >>"),
       {"6.8.2.2|TR must be child of Table/THead/TBody/TFoot, found under Div"}},
      {"ActualText with U+E001",
       tree("/K << /S /Span /ActualText <FEFF0041E001> >>"),
       {"6.2.10.8|ActualText in structure element contains PUA codepoint U+E001"}},
      {"ActualText with U+F0000",
       tree("/K << /S /Span /ActualText <FEFFDB80DC00> >>"),
       {"6.2.10.8|ActualText contains supplementary PUA codepoint U+F0000"}},
      // ISO 19005 does not require alternate descriptions: a warning.
      {"Figure without /Alt; with an empty one",
       tree("/K [<< /S /Figure >> << /S /Figure /Alt () >>]"),
       {"6.8.4|Figure structure element missing /Alt text(w)"}},
      {"a /K array ends at a marked-content id", tree("/K [0 << /S /Figure >>]"), {}},
      {"Heading mapped to H1", tree("/RoleMap << /Heading /H1 >> /K << /S /Heading >>"), {}},
      {"Heading mapped to an unmapped Title",
       tree("/RoleMap << /Heading /Title >> /K << /S /Heading >>"),
       {"6.12|Structure element type 'Heading' maps to 'Title' which is not a standard structure "
        "type and has no further mapping"}},
      {"no role map",
       tree("/K << /S /Heading >>"),
       {"6.12|Structure element type 'Heading' has no role mapping to a standard type"}},
      {"A and B mapped to each other",
       tree("/RoleMap << /A /B /B /A >> /K [<< /S /A >> << /S /B >>]"),
       {"6.7.3.4|RoleMap contains a circular mapping"}},
  };
  for (const auto& r : rows) EXPECT_EQ(tagged(r.doc), r.want) << r.name;
  // Called directly at a level without tagging, the marking checks still report, so holding them
  // back is left to the caller.
  EXPECT_EQ(tagged(tree("", "", ""), L::A2b),
            (Lines{"6.8|Document is not marked (MarkInfo/Marked missing or false)",
                   "6.8.2.2|MarkInfo dictionary is absent from Document Catalog"}))
      << "the driver runs these at the accessible levels only";
}

// Counted from the root's child, the Divs are elements 1 to 102 (objects 30 to 131), the Figure is
// the 103rd and the TD the 104th.
TEST(Structure, DepthBounds) {
  // 102 nested Div elements, a Figure without /Alt and a TD at the bottom.
  std::string objects;
  for (int i = 0; i < 102; ++i)
    objects += obj(30 + i, "<< /S /Div /K " + std::to_string(31 + i) + " 0 R >>");
  // The last round, i = 101, makes object 131 point at 132, so a new loop count means a new number
  // here.
  objects += obj(132, "<< /S /Figure /K << /S /TD >> >>");
  // Near the root, this Figure would draw the /Alt warning and its TD a nesting fault. The empty
  // result shows that the walks stop before they get that deep.
  EXPECT_EQ(tagged(tree("/K 30 0 R", objects)), Lines{});
}

TEST(Structure, SharedAndCyclicTrees) {
  // Each level lists the next twice (2^15 paths), and the bottom leads back
  // to the top. The 100-level form of this tree is one of the hostile
  // inputs of bench/pdfa/pdfa_hostile.py.
  std::string objects;
  for (int i = 0; i < 15; ++i) {
    const std::string next = std::to_string(31 + i) + " 0 R";
    // Objects 30 to 44 each name their successor twice; at i = 14 that successor is the Figure,
    // object 45.
    objects += obj(30 + i, "<< /S /Div /Lang (en) /K [" + next + " " + next + "] >>");
  }
  // A lone "x" is no valid tag, and no other element here has a bad one, so a language finding
  // proves that the walk got to the bottom.
  objects += obj(45, "<< /S /Figure /Alt () /Lang (x) /K [30 0 R] >>");
  const std::string doc = tree("/K [30 0 R]", objects);
  // The empty /Alt satisfies the figure check and both types are standard, so what is tested is
  // that the walks end although 45 leads back to 30.
  EXPECT_EQ(tagged(doc), Lines{});
  const Lines lang = pdfa_fixture::run_check(
      doc, L::A2b, [](RunContext& r) { check::check_lang_values(r, "6.7.4"); });
  EXPECT_FALSE(lang.empty());
  EXPECT_LE(lang.size(), 10000u) << "the language walk stops after 10,000 nodes";
  auto types = check::collect_struct_types(*check::struct_tree_root(pdfa_fixture::open(doc)));
  // Fifteen Divs and a Figure give one entry per type. Order of meeting and alphabetical order
  // coincide here, so the test does not settle which one the function keeps.
  EXPECT_EQ(types, (std::vector<std::string>{"Div", "Figure"}));
}

TEST(Structure, LanguageTags) {
  // BCP 47 forms: extended languages, private use and the grandfathered
  // tags; an empty value names an unknown language.
  for (std::string_view tag :
       {"en", "EN-us", "fra", "en-US", "zh-Hant-TW", "de-1996", "es-419", "en-x-private",
        "en-123456789", "", "zh-yue", "zh-min-nan", "english", "x-private", "i-klingon",
        "I-cherokee", "en-GB-oed", "sgn-BE-FR"})
    EXPECT_TRUE(check::is_valid_lang_tag(tag)) << tag;
  // Among the reasons for refusal: a four-character variant must begin with a digit ("a234"
  // against "1996"), extended languages stop at three and follow a two- or three-letter language,
  // and "x" or "i" needs a subtag after it.
  for (std::string_view tag :
       {"e", "en_US", "en--US", "en-", "en-a234", "en-a23456789", "-BG", "15-HR", "x", "i-",
        "i-toolongname", "en-US-abc", "deutsch-abc", "zh-yue-yue-yue-yue", "az/Latn"})
    EXPECT_FALSE(check::is_valid_lang_tag(tag)) << tag;

  // The check takes its rule number from the caller, so the lambda picks it by part, as the
  // expected lines require.
  auto lang = [](const std::string& doc, L level) {
    return pdfa_fixture::run_check(doc, level, [](RunContext& r) {
      check::check_lang_values(r, r.part() == 2 ? "6.7.4" : "6.8.4");
    });
  };
  EXPECT_EQ(lang(doc_fixture::page("", "", "/Lang ()"), L::A2b), Lines{});
  EXPECT_EQ(lang(doc_fixture::page("", "", "/Lang (-BG)"), L::A2b),
            (Lines{"6.7.4|Catalog /Lang value '-BG' is not a valid Language-Tag"}));
  // The hex string is UTF-16BE for "e_U"; the finding shows it decoded. The valid tags on the root
  // and on the second P stay silent.
  EXPECT_EQ(
      lang(tree("/Lang (en) /K [<< /S /P /Lang <FEFF0065005F0055> >> << /S /P /Lang (de) >>]"),
           L::A1b),
      (Lines{"6.8.4|Structure element /Lang value 'e_U' is not a valid Language-Tag"}));
  // The third tag is written in hex: 6465 is "de", a valid tag, so "en US" with its space is the
  // single fault.
  const std::string content =
      "/Span <</Lang (en-US)>> BDC EMC /Span <</Lang (en US)>> BDC EMC /P <</Lang<6465>>> BDC EMC";
  EXPECT_EQ(lang(doc_fixture::page(doc_fixture::contents(20), stream_obj(20, "", content)), L::A2b),
            (Lines{"6.7.4|BDC /Lang value 'en US' is not a valid Language-Tag"}));
  // The faulty tag still stands at the start, but the padding takes the stream past a million
  // bytes, and the check then reports nothing from it.
  std::string big = content + std::string(1000001, ' ');
  EXPECT_EQ(lang(doc_fixture::page(doc_fixture::contents(20), stream_obj(20, "", big)), L::A2b),
            Lines{});
}

TEST(Structure, PartFourActualText) {
  // All three strings hold private-use characters, the last one through a reference and as the
  // pair for U+F0000. The messages name neither element nor code point, so findings can be told
  // apart by count alone.
  const std::string doc = tree(
      "/K [<< /S /Span /ActualText <FEFFE001> /K << /S /Span /ActualText <FEFFE002> >> >> "
      "<< /S /Span /ActualText 40 0 R >>]",
      obj(40, "<FEFF0041DB80DC00>"));
  EXPECT_EQ(pdfa_fixture::run_check(
                doc, L::A4, [](RunContext& r) { check::check_struct_elem_actualtext_pua(r); }),
            (Lines{"6.2.10.8|StructElem /ActualText contains Private Use Area (PUA) codepoint",
                   "6.2.10.8|StructElem /ActualText contains Private Use Area (PUA) codepoint"}));
}

}  // namespace
