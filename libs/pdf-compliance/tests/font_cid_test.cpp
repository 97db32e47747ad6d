// Composite fonts: descendants' CIDToGIDMap, programs and widths, character
// collections, CMap embedding, CID value limits, the CIDSet coverage of shown
// text; and the single-key tests /Type and /Widths, and OpenType font files.
#include <gtest/gtest.h>

#include "font_fixture.hpp"

namespace {

using namespace pdf_compliance;
using font_fixture::Lines;
using font_fixture::object;
using font_fixture::page_fonts;
using font_fixture::stream_object;
using L = PdfALevel;

// Wraps `fonts` and the supporting `objects` into a one-page document and hands `check` a
// RunContext at `level`. The result lists findings as "rule|message", followed by "@page N" where
// the finding belongs to a page, in the order they were reported. Comparing with an exact list
// therefore also proves that nothing else was reported.
template <class F>
Lines run(const std::string& fonts, const std::string& objects, F check, L level = L::A2b) {
  return font_fixture::run(page_fonts(fonts, objects), check, level);
}

// Both arguments are pasted in as raw PDF syntax. `encoding` can be a name with its slash or a
// reference such as "101 0 R", and `descendants` can hold several dictionaries in a row. The
// resource key is F1, which is the name the expected messages carry.
std::string type0(std::string_view encoding, std::string_view descendants) {
  return fmt::format("/F1 << /Subtype /Type0 /Encoding {} /DescendantFonts [{}] >>", encoding,
                     descendants);
}

// The baseline for the tests below: one font that satisfies seven checks at once. If a check
// becomes stricter and starts reporting ordinary fonts, this fails first.
TEST(CidFonts, CleanCompositeFontPassesAll) {
  // /W [1 [500]] lists a single width, 500 for CID 1. The encoding is a predefined name, so no
  // CMap stream is needed, and the collection has no /Supplement.
  std::string fonts = type0("/Identity-H",
                            "<< /Subtype /CIDFontType2 /CIDToGIDMap /Identity /W [1 [500]] "
                            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> "
                            "/FontDescriptor << /FontFile2 110 0 R >> >>");
  // Eight bytes starting with the TrueType tag "true" are enough here, since none of the checks
  // listed reports on the tables of the program.
  std::string objects = stream_object(110, "", "true....");
  // The seven functions have one common type, which the braced list needs in order to deduce its
  // element type. Each gets a run of its own, so findings of one cannot mix with those of another.
  for (auto check : {check::check_cidfont_embedding, check::check_cidfont_w_arrays,
                     check::check_cidsystem_info_consistency, check::check_cidtogidmap_identity,
                     check::check_cmap_embedding, check::check_cidsysteminfo_compat,
                     check::check_cid_value_limit})
    EXPECT_EQ(run(fonts, objects, check), Lines{});
}

// Pairs the presence check for Type 2 descendants with the check on the map's value. The missing
// map carries the id 6.3.7-absent and a wrong name carries 6.3.7, so the expected line shows which
// of the two conditions was met.
TEST(CidFonts, Type2MapsAndPrograms) {
  // Runs both checks in one context, so a list with one line means the other check stayed silent.
  // Object 110 is a font program, 111 a stream usable as a map, and 100 a descendant reached by
  // reference.
  auto both = [](const std::string& fonts) {
    return run(fonts,
               stream_object(110, "", "true....") + stream_object(111, "", "x") +
                   object(100, "<< /Subtype /CIDFontType2 >>"),
               [](RunContext& r) {
                 check::check_cidfont_embedding(r);
                 check::check_cidtogidmap_identity(r);
               });
  };
  // Fills in the entries of a single CIDFontType2 descendant, leaving out whatever the case wants
  // missing.
  auto t2 = [](std::string_view entries) {
    return type0("/Identity-H", fmt::format("<< /Subtype /CIDFontType2 {} >>", entries));
  };
  // Object 999 is not defined, so the reference leads nowhere and the map counts as absent, the
  // same outcome as having no entry at all in the next case.
  EXPECT_EQ(both(t2("/CIDToGIDMap 999 0 R")),
            Lines{"6.3.7-absent|CIDFont Type2 'F1' missing /CIDToGIDMap@page 1"});
  EXPECT_EQ(both(t2("")), Lines{"6.3.7-absent|CIDFont Type2 'F1' missing /CIDToGIDMap@page 1"});
  // Asked of the CIDFonts used for rendering: text in mode 3 is not.
  for (auto [content, expected] :
       {std::pair{"BT 3 Tr /F1 1 Tf <0001> Tj ET", Lines{}},
        std::pair{"BT /F1 1 Tf <0001> Tj ET",
                  Lines{"6.3.7-absent|CIDFont Type2 'F1' missing /CIDToGIDMap@page 1"}}}) {
    // Calls the fixture directly because the page needs /Contents, which the local helper cannot
    // pass. Both contents show the same code with the same font; just "3 Tr" differs, so the text
    // rendering mode alone decides the result.
    EXPECT_EQ(
        font_fixture::run(page_fonts(t2(""), stream_object(101, "", content), "/Contents 101 0 R"),
                          check::check_cidfont_embedding, L::A1b),
        expected)
        << content;
  }
  // A null written directly in the dictionary is accepted as an entry, unlike the dangling
  // reference above.
  EXPECT_EQ(both(t2("/CIDToGIDMap null")), Lines{});
  EXPECT_EQ(both(t2("/CIDToGIDMap 111 0 R")), Lines{});
  // A name other than Identity is present but wrong, so the message quotes the value instead of
  // calling the map missing.
  EXPECT_EQ(both(t2("/CIDToGIDMap /Custom")),
            Lines{"6.3.7|CIDFont Type2 F1 has CIDToGIDMap=Custom, expected Identity@page 1"});
  // The name is the single byte FF, which is not valid UTF-8, and the message prints it as "?".
  EXPECT_EQ(both(t2("/CIDToGIDMap /#FF")),
            Lines{"6.3.7|CIDFont Type2 F1 has CIDToGIDMap=?, expected Identity@page 1"});
  // With a descriptor present, a Type 2 descendant must have /FontFile2; a program under
  // /FontFile3 does not stand in for it. The next case has no descriptor at all and gets no
  // finding from these two checks.
  EXPECT_EQ(both(t2("/CIDToGIDMap /Identity /FontDescriptor << /FontFile3 111 0 R >>")),
            Lines{"6.2.11|CIDFont Type2 'F1' missing /FontFile2 embedding@page 1"});
  EXPECT_EQ(both(t2("/CIDToGIDMap /Identity")), Lines{});
  // A CIDFontType0 descendant needs no /CIDToGIDMap, so the missing entry is not reported.
  EXPECT_EQ(both(type0("/Identity-H", "<< /Subtype /CIDFontType0 >>")), Lines{});
  // The walk through /DescendantFonts ends at the first element that is not a dictionary.
  EXPECT_EQ(both("/F1 << /DescendantFonts [100 0 R 7 << /Subtype /CIDFontType2 >>] >>"),
            Lines{"6.3.7-absent|CIDFont Type2 'F1' missing /CIDToGIDMap@page 1"});
}

// Either /W or /DW is enough, and each descendant is judged by itself.
TEST(CidFonts, WidthsPresence) {
  auto w = [](std::string_view descendants) {
    return run(type0("/Identity-H", descendants), "", check::check_cidfont_w_arrays);
  };
  // The first descendant passes on /DW alone. The second passes because the key /W is there, even
  // though its value is null.
  EXPECT_EQ(w("<< /DW 1000 >> << /W null >>"), Lines{});
  // Two descendants without widths give two identical lines, since the message names the Type 0
  // font and repeats are not merged. The subtype makes no difference: one descendant has none and
  // the other is CIDFontType0.
  EXPECT_EQ(w("<< >> << /Subtype /CIDFontType0 >>"),
            (Lines{"6.2.11.6|CIDFont 'F1' has neither /W nor /DW widths array@page 1",
                   "6.2.11.6|CIDFont 'F1' has neither /W nor /DW widths array@page 1"}));
}

// Two checks look at the same pair of collections and word their findings differently, so one
// mismatch is expected twice. The checks run in a fixed order, and the expected lists depend on
// it.
TEST(CidFonts, CollectionsOfEmbeddedCMaps) {
  // The CMap's collection is read from the dictionary of stream 101; the stream data is empty.
  // Either side may leave out keys, which shows what is compared when one is missing.
  auto both = [](std::string_view cmap_info, std::string_view font_info) {
    std::string fonts = type0("101 0 R", fmt::format("<< /CIDSystemInfo << {} >> >>", font_info));
    std::string objects = stream_object(101, fmt::format("/CIDSystemInfo << {} >>", cmap_info), "");
    return run(fonts, objects, [](RunContext& r) {
      check::check_cidsystem_info_consistency(r);
      check::check_cidsysteminfo_compat(r);
    });
  };
  // Registry comparison is case-sensitive, so "adobe" differs from "Adobe". The first two lines
  // come from the consistency check, Registry before Ordering; the last three come from the other
  // check, Ordering before Registry, then the supplement, where 4 is greater than 2.
  EXPECT_EQ(both("/Registry (Adobe) /Ordering (Korea1) /Supplement 2",
                 "/Registry (adobe) /Ordering (China1) /Supplement 4"),
            (Lines{"6.2.10.3.1|Font F1: CIDFont Registry (adobe) != CMap Registry (Adobe)@page 1",
                   "6.2.10.3.1|Font F1: CIDFont Ordering (China1) != CMap Ordering (Korea1)@page 1",
                   "6.2.10.3.1|CIDSystemInfo Ordering mismatch: CMap='Korea1', CIDFont='China1' "
                   "in font F1@page 1",
                   "6.2.10.3.1|CIDSystemInfo Registry mismatch: CMap='Adobe', CIDFont='adobe' in "
                   "font F1@page 1",
                   "6.2.10.3.1|CIDFont Supplement (4) > CMap Supplement (2) for font F1@page 1"}));
  // Equal supplements pass; a finding needs the CIDFont's number to be the greater one.
  EXPECT_EQ(both("/Registry (Adobe) /Ordering (Japan1) /Supplement 4",
                 "/Registry (Adobe) /Ordering (Japan1) /Supplement 4"),
            Lines{});
  // The CIDFont names no Registry or Ordering, so there is nothing to compare them with, and
  // supplement 4 stays below the CMap's 5.
  EXPECT_EQ(both("/Registry (Adobe) /Ordering (Japan1) /Supplement 5", "/Supplement 4"), Lines{});
  // Part 1 compares Registry and Ordering only: a CIDFont ahead of its CMap
  // by a Supplement passes there.
  for (auto [level, expected] :
       {std::pair{L::A1a, Lines{}},
        std::pair{L::A2b, Lines{"6.2.10.3.1|CIDFont Supplement (3) > CMap Supplement (2) for font "
                                "F1@page 1"}}}) {
    // Registry and Ordering agree, leaving supplement 3 against 2 as the sole difference between
    // the two sides.
    std::string fonts = type0(
        "101 0 R", "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 3 >> >>");
    std::string objects = stream_object(
        101, "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>", "");
    EXPECT_EQ(run(fonts, objects, check::check_cidsysteminfo_compat, level), expected);
  }
  // Not UTF-8: "?" in the byte comparison, replacement characters in the other.
  EXPECT_EQ(both("/Ordering <FF>", "/Ordering (J)"),
            (Lines{"6.2.10.3.1|Font F1: CIDFont Ordering (J) != CMap Ordering (?)@page 1",
                   "6.2.10.3.1|CIDSystemInfo Ordering mismatch: CMap='\xEF\xBF\xBD', CIDFont='J' "
                   "in font F1@page 1"}));
}

// With a named CMap there is no stream to read a collection from, so the check has to obtain it
// from the name itself.
TEST(CidFonts, CollectionsOfNamedCMaps) {
  auto compat = [](std::string_view encoding, std::string_view descendant) {
    return run(type0(encoding, descendant), stream_object(110, "", ""),
               check::check_cidsysteminfo_compat);
  };
  const std::string japan = "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> >>";
  // A predefined CMap's collection is known: nothing to report.
  EXPECT_EQ(compat("/UniJIS-UCS2-H", japan), Lines{});
  // The names in this group do not spell out Japan1. "H" in the next case has no pieces at all, so
  // the match has to come from a table of predefined names and not from splitting.
  EXPECT_EQ(compat("/90ms-RKSJ-H", japan), Lines{});
  EXPECT_EQ(compat("/H", japan), Lines{});
  // Being predefined does not excuse a mismatch: this name belongs to GB1 while the descendant
  // says Japan1. As the collection is known, no "cannot be verified" line comes with it.
  EXPECT_EQ(
      compat("/UniGB-UCS2-H", japan),
      Lines{"6.2.10.3.1|CIDSystemInfo Ordering mismatch: CMap='GB1', CIDFont='Japan1' in font "
            "F1@page 1"});
  // Any other name: unverifiable, and its first two pieces compared.
  EXPECT_EQ(compat("/Adobe-Korea1-2", japan),
            (Lines{"6.2.10.3.1|Font F1 uses non-embedded CMap 'Adobe-Korea1-2'; CIDSystemInfo "
                   "cannot be verified@page 1",
                   "6.2.10.3.1|CIDSystemInfo Ordering mismatch: CMap='Korea1', CIDFont='Japan1' in "
                   "font F1@page 1"}));
  // The descendant has a CIDToGIDMap stream and no Registry. The "cannot be verified" finding is
  // the one result, although the second piece of the name, "Name", differs from the Ordering "Y".
  EXPECT_EQ(
      compat("/Custom-Name-X-H", "<< /CIDToGIDMap 110 0 R /CIDSystemInfo << /Ordering (Y) >> >>"),
      Lines{"6.2.10.3.1|Font F1 uses non-embedded CMap 'Custom-Name-X-H'; CIDSystemInfo "
            "cannot be verified@page 1"});
  // Identity-H combined with a Japan1 descendant gives neither a mismatch nor an unverifiable
  // finding.
  EXPECT_EQ(compat("/Identity-H", japan), Lines{});
  EXPECT_EQ(compat("/Custom", "<< >>"), Lines{});  // a descendant without CIDSystemInfo
}

// Findings of this check carry no page suffix, unlike those of the other composite font checks in
// these tests.
TEST(CidFonts, CMapEmbedding) {
  auto embedding = [](std::string_view encoding, const std::string& objects = "") {
    return run(type0(encoding, "<< >>"), objects, check::check_cmap_embedding);
  };
  EXPECT_EQ(embedding("/Identity-V"), Lines{});
  EXPECT_EQ(embedding("/UniJIS-UCS2-H"), Lines{});  // predefined: carried by every reader
  // The name is built like a collection with a supplement, yet it still has to be embedded. Such a
  // form does not make a CMap a predefined one.
  EXPECT_EQ(
      embedding("/Adobe-Japan1-4"),
      Lines{"6.3.3.3|Type0 font F1 uses non-standard CMap Adobe-Japan1-4 that must be embedded"});
  // Builds an embedded CMap from dictionary entries and program text. Streams 102 and 103 are base
  // CMaps for the /UseCMap cases: 102 has a /CMapName and 103 has none.
  auto cmap = [&](std::string_view dict, std::string_view program) {
    return embedding("101 0 R", stream_object(101, dict, program) +
                                    stream_object(102, "/CMapName /Custom", "") +
                                    stream_object(103, "", ""));
  };
  // The writing mode is stated twice, in the dictionary and in the program text, and the two must
  // agree.
  EXPECT_EQ(cmap("/WMode 1", "/WMode 0 def"),
            Lines{"6.3.3.3|Font F1 embedded CMap /WMode mismatch: dict=1 stream=0"});
  // Without /WMode in the dictionary there is no finding; the program's 0 is also the default
  // value of that key.
  EXPECT_EQ(cmap("", "/WMode 0 def"), Lines{});
  // The first WMode in the text settles the matter. Its value "x" is not a number, so the later 1,
  // which would contradict the dictionary's 0, is not compared.
  EXPECT_EQ(cmap("/WMode 0", "/WMode x def /WMode 1 def"), Lines{});
  // A sign in front of the number causes no mismatch with a dictionary value of 1.
  EXPECT_EQ(cmap("/WMode 1", "/WMode +1 def"), Lines{});
  // The token needs no slash, and a no-break space (C2 A0 in UTF-8) separates it from the number
  // as ordinary white space would. The literal is split in two because a hex escape takes every
  // hex digit after it, so "\xA01" would swallow the 1.
  EXPECT_EQ(cmap("/WMode 0",
                 "WMode\xC2\xA0"
                 "1 def"),
            Lines{"6.3.3.3|Font F1 embedded CMap /WMode mismatch: dict=0 stream=1"});
  EXPECT_EQ(cmap("/WMode 0", "/WMode 1 def \xFF"), Lines{});  // not UTF-8
  // A base CMap given by name follows the same rule as the encoding: a predefined one may stay
  // outside the file.
  EXPECT_EQ(cmap("/UseCMap /90ms-RKSJ-H", ""), Lines{});
  EXPECT_EQ(cmap("/UseCMap /MyBase", ""),
            Lines{"6.3.3.3|Font F1 CMap /UseCMap references non-standard CMap /MyBase"});
  // For a base CMap given as a stream, the name comes from its /CMapName, and the message shows it
  // without the slash that the case above has.
  EXPECT_EQ(cmap("/UseCMap 102 0 R", ""),
            Lines{"6.3.3.3|Font F1 CMap /UseCMap references non-standard CMap Custom"});
  // A base stream without /CMapName offers no name to judge, so nothing is reported. The Type 0
  // font without /Encoding in the next case is passed over too.
  EXPECT_EQ(cmap("/UseCMap 103 0 R", ""), Lines{});
  EXPECT_EQ(run("/F1 << /Subtype /Type0 >>", "", check::check_cmap_embedding), Lines{});
}

// CIDs can exceed the limit in two places, the descendant's /W array and an embedded CMap, and the
// messages tell them apart.
TEST(CidFonts, CidValueLimit) {
  // An empty `cmap` selects /Identity-H, so just /W is under test. Otherwise the text becomes
  // stream 101 and serves as the encoding.
  auto limit = [](std::string_view w, std::string_view cmap = "") {
    std::string objects = stream_object(101, "", cmap);
    return run(type0(cmap.empty() ? "/Identity-H" : "101 0 R", fmt::format("<< /W {} >>", w)),
               objects, check::check_cid_value_limit);
  };
  // /W has two forms: "c [w1 w2]" for consecutive CIDs and "first last w" for a range. Here the
  // first form covers CIDs 1 and 2, and the second ends at 65535, which is still allowed.
  EXPECT_EQ(limit("[1 [500 600] 65535 65535 500]"), Lines{});
  EXPECT_EQ(limit("[1 [500] 65536 [500]]"),
            Lines{"6.1.13|CID value (65536) exceeded 65535 in font F1@page 1"});
  // In the range form the last CID is tested too: 0 is fine, 70000 is not.
  EXPECT_EQ(limit("[0 100 70000]"),
            Lines{"6.1.13|CID value (70000) exceeded 65535 in font F1@page 1"});
  // The 70000 inside the inner array is a width and not a CID. A parser that lost track of the two
  // forms would report it.
  EXPECT_EQ(limit("[1 [70000]]"), Lines{});
  // A negative first CID does not exceed the limit and gets no finding here.
  EXPECT_EQ(limit("[-5 0 1000]"), Lines{});
  // The fraction does not push the value over the limit, although 65535.9 is numerically greater
  // than 65535.
  EXPECT_EQ(limit("[65535.9 [1]]"), Lines{});
  // The largest unsigned 32-bit number must be printed in full. Kept in a signed 32-bit integer it
  // would turn into -1 and pass.
  EXPECT_EQ(limit("[0 4294967295 500]"),
            Lines{"6.1.13|CID value (4294967295) exceeded 65535 in font F1@page 1"});
  // Codes 0000 to 00ff are mapped to consecutive CIDs from 65536 on. The message quotes that
  // starting number, not the end of the range.
  const std::string ranged = "begincidrange\n<0000> <00ff> 65536\nendcidrange";
  EXPECT_EQ(limit("[]", ranged),
            Lines{"6.1.13|CMap CID value (65536) exceeds 65535 in font F1@page 1"});
  // Mappings are recognized without the begincidrange or begincidchar operators and across two
  // spaces. Reporting stops at the first value over the limit, so 80000 is not listed.
  EXPECT_EQ(limit("[]", "<20>  70000\n<21> 80000"),
            Lines{"6.1.13|CMap CID value (70000) exceeds 65535 in font F1@page 1"});
  // With 256 codes the range would reach CID 65790, which is 65535 + 255, but the number written
  // is within the limit and nothing is reported.
  EXPECT_EQ(limit("[]", "<0000> <00ff>65535"), Lines{});
  // A number too long for 64 bits is skipped without a finding and without an error.
  EXPECT_EQ(limit("[]", "<20> 1234567890123456789012345 <21> 3"), Lines{});
  // One byte that is not UTF-8 makes the whole CMap text unread, so its 70000 goes unreported.
  EXPECT_EQ(limit("[]", "<20> 70000 \xFF"), Lines{});
  // A widths finding ends the font.
  EXPECT_EQ(limit("[0 100 70000]", ranged),
            Lines{"6.1.13|CID value (70000) exceeded 65535 in font F1@page 1"});
}

TEST(FontKeys, TypeAndWidths) {
  auto type = [](const std::string& fonts) { return run(fonts, "", check::check_font_type_key); };
  EXPECT_EQ(type("/F1 << /Type /Font >>"), Lines{});
  // /Type must be a name: the string (Font) counts as missing. Type 3 fonts are asked for the key
  // as well.
  EXPECT_EQ(
      type("/F1 << /Subtype /Type3 >> /F2 << /Type (Font) >>"),
      (Lines{"6.3.1|Font F1 missing /Type key@page 1", "6.3.1|Font F2 missing /Type key@page 1"}));
  // A name with the wrong value gets a message of its own, and a name that is not UTF-8 is printed
  // as "?".
  EXPECT_EQ(type("/F1 << /Type /FontDescriptor >> /F2 << /Type /#FF >>"),
            (Lines{"6.3.1|Font F1 /Type is FontDescriptor, expected Font@page 1",
                   "6.3.1|Font F2 /Type is ?, expected Font@page 1"}));
  auto widths = [](const std::string& fonts) { return run(fonts, "", check::check_font_widths); };
  // An empty descriptor is enough to bring a font into the test; a font without one is passed
  // over, as the Type1 case further down shows.
  const std::string desc = "/FontDescriptor << >>";
  // /BaseFont /Helvetica does not exempt the font while its resource key is F1.
  EXPECT_EQ(widths("/F1 << /Subtype /TrueType /BaseFont /Helvetica " + desc + " >>"),
            Lines{"6.3.5|Font F1 missing /Widths array@page 1"});
  // Here the resource keys themselves are Helvetica, the second one after a subset prefix, and the
  // missing /Widths is accepted. The third font has the array, and an empty one is enough.
  EXPECT_EQ(widths("/Helvetica << /Subtype /TrueType " + desc + " >> /ABCDEF+Helvetica << " + desc +
                   " >> /Helvetica,Bold << /Widths [] >>"),
            Lines{});
  // /Widths with a name as its value is treated as missing, since an array is required.
  EXPECT_EQ(widths("/F1 << /Widths /W " + desc + " >>"),
            Lines{"6.3.5|Font F1 missing /Widths array@page 1"});
  // F1 has no descriptor, and F2 is a Type 0 font, whose widths belong to its descendants.
  EXPECT_EQ(widths("/F1 << /Subtype /Type1 >> /F2 << /Subtype /Type0 " + desc + " >>"), Lines{});
  EXPECT_EQ(widths("/F1 << /Subtype /Type3 " + desc + " >>"),
            Lines{"6.3.5|Font F1 missing /Widths array@page 1"});
}

// The streams hang from no font: the check walks the objects of the document, so the subtype alone
// decides, and an empty stream such as 102 is reported as well.
TEST(FontFiles, OpenTypeAtPartOne) {
  std::string objects = stream_object(101, "/Subtype /OpenType", "OTTO") +
                        stream_object(102, "/Subtype /OpenType", "") +
                        stream_object(103, "/Subtype /Type1C", "") +
                        stream_object(104, "/Subtype /CIDFontType0C", "");
  auto pdf = pdfa_fixture::open(page_fonts("", objects));
  // One opened document serves three contexts. At part 1 objects 101 and 102 are reported, which
  // gives two lines; the other two subtypes are accepted, and later parts report none.
  for (auto [level, count] : {std::pair{L::A1b, 2u}, {L::A2b, 0u}, {L::A4, 0u}}) {
    RunContext run(pdf, level);
    check::check_font_file_subtype_cached(run, run.objects(), run.part());
    EXPECT_EQ(pdfa_fixture::lines(run.issues()),
              Lines(count, "6.3.2|Font file stream has Subtype OpenType, not allowed in PDF/A-1"));
  }
}

// Page 1 lists F1 (a subset descendant with `cidset` as its CIDSet, or F2
// when given) and shows `content`.
Lines coverage(std::string_view content, std::string_view cidset, L level = L::A2b,
               std::string_view encoding = "/Identity-H", std::string_view base = "ABCDEF+Foo") {
  // F1 is the font under test. F2 has a subset name but neither a descriptor nor a CIDSet, so a
  // case can select it to see what a font without a set does.
  std::string fonts = fmt::format(
      "/F1 << /Subtype /Type0 /Encoding {} /DescendantFonts [<< /BaseFont /{} /FontDescriptor "
      "<< /CIDSet 102 0 R >> >>] >> /F2 << /Subtype /Type0 /DescendantFonts [<< /BaseFont "
      "/ABCDEF+Bar >>] >>",
      encoding, base);
  // `cidset` is hex text ending in ">". Its bits count CIDs from the highest bit of the first
  // byte, so C0 (1100 0000) lists CIDs 0 and 1. Object 103 is an embedded CMap that can be passed
  // as the encoding.
  std::string objects = stream_object(101, "", content) +
                        stream_object(102, "/Filter /ASCIIHexDecode", cidset) +
                        stream_object(103, "/CMapName /OneByteX", "");
  return font_fixture::run(
      page_fonts(fonts, objects, "/Contents 101 0 R"),
      [](RunContext& r) { check::check_cidset_content_coverage(r, r.part()); }, level);
}

TEST(CidSetCoverage, ShownCids) {
  const std::string absent2 = "CID 0x0002 used in content stream but absent from CIDSet@page 1";
  // The string holds the two-byte codes 0001 and 0002; C0 covers the first, so CID 2 is absent.
  // Part 2 reports this under two rules. The cases after it reach the same CID through a hex
  // string and show which rules apply at parts 3, 4 and 1.
  EXPECT_EQ(coverage("/F1 12 Tf (\\000\\001\\000\\002) Tj", "C0>", L::A2b),
            (Lines{"6.2.11.4.1|" + absent2, "6.2.11.8|" + absent2}));
  EXPECT_EQ(coverage("/F1 12 Tf <00010002> Tj", "C0>", L::A3b),
            (Lines{"6.2.11.4.1|" + absent2, "6.2.11.8|" + absent2}));
  EXPECT_EQ(coverage("/F1 12 Tf <00010002> Tj", "C0>", L::A4), Lines{"6.2.11.4.1|" + absent2});
  EXPECT_EQ(coverage("/F1 12 Tf <00010002> Tj", "C0>", L::A1b), Lines{"6.3.5|" + absent2});
  // The ' operator shows text just as Tj does, and the CID is printed as four hex digits.
  EXPECT_EQ(coverage("/F1 1 Tf <00AB> '", "C0>", L::A4),
            Lines{"6.2.11.4.1|CID 0x00AB used in content stream but absent from CIDSet@page 1"});
  // CID 0 always counts as present; a CID past the map is absent.
  EXPECT_EQ(coverage("/F1 1 Tf <0000> Tj", "40>", L::A4), Lines{});
  // FF covers CIDs 0 to 7, so CID 8 would need a second byte that the map does not have.
  EXPECT_EQ(coverage("/F1 1 Tf <0008> Tj", "FF>", L::A4),
            Lines{"6.2.11.4.1|CID 0x0008 used in content stream but absent from CIDSet@page 1"});
  // An array's strings are tested last to first; one finding a page.
  EXPECT_EQ(coverage("/F1 1 Tf [(\\000\\003) 120 (\\000\\001)] TJ <0004> Tj", "C0>", L::A4),
            Lines{"6.2.11.4.1|CID 0x0003 used in content stream but absent from CIDSet@page 1"});
  // 90 is 1001 0000, which lists CIDs 0 and 3. Going backwards, the last string passes and the
  // first one then yields CID 1.
  EXPECT_EQ(coverage("/F1 1 Tf [(\\000\\001) 120 (\\000\\003)] TJ", "90>", L::A4),
            Lines{"6.2.11.4.1|CID 0x0001 used in content stream but absent from CIDSet@page 1"});
  // One-byte codes.
  EXPECT_EQ(coverage("/F1 1 Tf (\\001\\002) Tj <0102> Tj", "E0>", L::A4, "/OneByteIdentityH"),
            Lines{});
  // The code length comes from the /CMapName of the embedded CMap here. E0 (1110 0000) lists CIDs
  // 0 to 2, so the bytes 01 and 02 both pass as separate codes.
  EXPECT_EQ(coverage("/F1 1 Tf <0102> Tj", "E0>", L::A4, "103 0 R"), Lines{});
  // Under Identity-H the same two bytes form one code, 0x0102, which is far past a one-byte map.
  EXPECT_EQ(coverage("/F1 1 Tf <0102> Tj", "E0>", L::A4),
            Lines{"6.2.11.4.1|CID 0x0102 used in content stream but absent from CIDSet@page 1"});
}

// Apart from the font and set in use, each content shows CID 5, which C0 does not list. An empty
// result therefore means the test was skipped, not that the CID was found.
TEST(CidSetCoverage, WhatIsNotTested) {
  // A font without a CIDSet switches the test off; a #xx escape does not find the font.
  EXPECT_EQ(coverage("/F1 1 Tf /F2 1 Tf (\\000\\005) Tj", "C0>", L::A4), Lines{});
  EXPECT_EQ(coverage("/F#31 1 Tf (\\000\\005) Tj", "C0>", L::A4), Lines{});
  // An all-zero CIDSet counts as none; a non-subset font is not looked at.
  EXPECT_EQ(coverage("/F1 1 Tf (\\000\\005) Tj", "0000>", L::A4), Lines{});
  // A subset name needs six capital letters before the plus sign. These have no prefix, a
  // lowercase prefix and a prefix with a digit.
  for (std::string_view base : {"Foo", "abcdef+Foo", "ABCDE1+Foo"})
    EXPECT_EQ(coverage("/F1 1 Tf (\\000\\005) Tj", "C0>", L::A4, "/Identity-H", base), Lines{});
}

// The check reads content up to a fixed size and leaves longer content alone, so the boundary is
// tested from both sides.
TEST(CidSetCoverage, ContentSizeLimit) {
  const std::string show = "/F1 1 Tf (\\000\\005) Tj ";
  // Trailing spaces bring the content to exactly 1,000,000 bytes without changing what it shows.
  std::string exact = show + std::string(1000000 - show.size(), ' ');
  // At the limit the content is still read, and part 4 gives one line for the absent CID. One more
  // space in the next case turns the test off.
  EXPECT_EQ(coverage(exact, "C0>", L::A4).size(), 1u);
  EXPECT_EQ(coverage(exact + " ", "C0>", L::A4), Lines{});
}

}  // namespace
