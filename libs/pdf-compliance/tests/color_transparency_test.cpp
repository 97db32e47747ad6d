// Transparency predicates, graphics-state restrictions, halftones, groups,
// blend modes, soft masks and transparency against the output intent.
#include <gtest/gtest.h>

#include "color_fixture.hpp"
#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/extgstate.hpp"
#include "pdf-compliance/color/transparency.hpp"

namespace {

using namespace pdf_compliance;
using namespace color_fixture;

// Answers of the four transparency predicates for one document. A table row that expects {} gets
// four false flags, since members left out of an aggregate are value-initialised.
struct Uses {
  bool document, page, annots, fonts;
  friend bool operator==(const Uses&, const Uses&) = default;
};

// Asks the predicates in the order of the fields of Uses; swapping two would still compile, as
// they are all bool. The page-level ones see only index 0, the page that findings call page 1. The
// context is always PDF/A-2b.
Uses uses(const std::string& tmpl) {
  auto pdf = pdfa_fixture::open(tmpl);
  RunContext run(pdf, PdfALevel::A2b);
  const auto& p = pdf.pages().get(0);
  return {check::has_transparency(run), check::page_uses_transparency(run, p),
          check::page_annots_use_transparency(run, p.page_dict()),
          check::page_fonts_use_transparency(run, p)};
}

TEST(Transparency, Predicates) {
  // Puts the entries into one state of the page's own resources. The inherited row passes the same
  // text as doc's fourth argument instead and expects false: resources the page does not hold
  // itself are not consulted.
  auto gs = [](const std::string& entries) {
    return "/Resources << /ExtGState << /GS0 << " + entries + " >> >> >>";
  };
  auto xo = [](const std::string& dict) {
    return doc({"/Resources << /XObject << /X 10 0 R >> >>"}, stream_obj(10, dict, ""));
  };
  // A row states all four flags, so it also proves which predicates stay false: a group on the
  // page dictionary sets document alone, a soft state page alone. Opacity 0.999 or -1 counts as
  // transparency, 1 does not; a blend mode in an array does not count; an image counts once it has
  // an SMask key, even with null.
  struct Row {
    std::string name, tmpl;
    Uses want;
  } rows[] = {
      {"group by reference",
       doc({"/Group 10 0 R"}, obj(10, "<< /S /Transparency >>")),
       {true, false, false, false}},
      {"group /S a string", doc({"/Group << /S (Transparency) >>"}), {}},
      {"opaque states", doc({gs("/CA 1 /ca 1.0 /BM /Compatible /SMask /None")}), {}},
      {"CA 0.999", doc({gs("/CA 0.999")}), {false, true, false, false}},
      {"CA -1", doc({gs("/CA -1")}), {false, true, false, false}},
      {"SMask a dictionary", doc({gs("/SMask << /S /Alpha >>")}), {false, true, false, false}},
      {"SMask another name", doc({gs("/SMask /Foo")}), {false, true, false, false}},
      {"BM an array", doc({gs("/BM [/Multiply]")}), {}},
      {"image with SMask null", xo("/Subtype /Image /SMask null"), {false, true, false, false}},
      {"image with SMaskInData", xo("/Subtype /Image /SMaskInData 1"), {}},
      {"group on a nested form",
       doc({"/Resources << /XObject << /X 10 0 R >> >>"},
           stream_obj(10, "/Subtype /Form /Resources << /XObject << /Y 11 0 R >> >>", "") +
               stream_obj(11, "/Subtype /Form /Group << /S /Transparency >>", "")),
       {}},
      {"inherited graphics state", doc({""}, "", "", gs("/ca 0.5")), {}},
      {"shading pattern skipped, tiling group found",
       doc({"/Resources << /Pattern << /P0 << /PatternType 2 /ExtGState << /ca 0.5 >> >> /P1 10 "
            "0 R >> >>"},
           stream_obj(10, "/PatternType 1 /Group << /S /Transparency >>", "")),
       {false, true, false, false}},
      {"annotation walk passes over a number",
       doc({"/Annots [5 << /CA 0.5 >>]"}),
       {false, false, true, false}},
      {"appearance state with a soft graphics state",
       doc({"/Annots [<< /AP << /N << /On 10 0 R >> >> >>]"},
           stream_obj(10, "/Resources << /ExtGState << /G << /ca 0.5 >> >> >>", "")),
       {false, false, true, false}},
      {"Type 3 glyph procedure",
       doc({"/Resources << /Font << /T 10 0 R >> >>"},
           obj(10, "<< /Subtype /Type3 /CharProcs << /a 11 0 R >> >>") +
               stream_obj(11, "/Resources << /ExtGState << /G << /BM /Multiply >> >> >>", "")),
       {false, false, false, true}},
  };
  for (const auto& r : rows) EXPECT_EQ(uses(r.tmpl), r.want) << r.name;
}

TEST(Transparency, ShortestDecimals) {
  // Values come out in plain notation: 1e-7 keeps its seven decimals and 1e21 is written out in
  // full, neither with an exponent, and whole numbers have no decimal point.
  const std::pair<double, std::string> rows[] = {
      {0.998, "0.998"},    {0.5, "0.5"}, {0, "0"},
      {1e-7, "0.0000001"}, {-2, "-2"},   {1e21, "1000000000000000000000"}};
  for (const auto& [v, want] : rows) EXPECT_EQ(check::shortest_decimal(v), want);
}

// The part goes to the check as an argument while the context keeps run's default level. Findings
// are compared as ordered lists, so the order of keys within a state is fixed too.
TEST(Transparency, GraphicsStateRestrictions) {
  auto page_gs = [](const std::string& entries, const std::string& more = "") {
    return "/Resources << /ExtGState << /GS1 << " + entries + " >> >> " + more + " >>";
  };
  const std::string at = "@page 1";
  // CA 0.9995 passes as 1 while 0.998 is reported. A literal /SMask null is reported as not None,
  // but the reference 99 0 R, which leads to no object, is silent. TR2 passes only as Default; TR
  // is refused even as Identity. The object scan gives one line per object: TR2 for object 10,
  // although HTP is written first.
  struct Row {
    std::string name, tmpl;
    uint8_t part;
    Lines want;
  } rows[] = {
      {"part 2 ignores the part-1 keys",
       doc({page_gs("/BM /Multiply /CA 0.5 /TR /Identity")}),
       2,
       {}},
      {"part 1 entries",
       doc({page_gs("/BM /Screen /CA 0.998 /ca 0 /SMask null /TR2 /Default /TR /Identity /HTP 5")}),
       1,
       {"6.2.10.6|ExtGState GS1 has BM=Screen (only Normal/Compatible allowed in PDF/A-1)" + at,
        "6.2.10.7|ExtGState GS1 has non-None /SMask (transparency forbidden in PDF/A-1)" + at,
        "6.4|ExtGState GS1 has CA=0.998 (must be 1.0 in PDF/A-1)" + at,
        "6.4|ExtGState GS1 has ca=0 (must be 1.0 in PDF/A-1)" + at,
        "6.2.8|ExtGState GS1 contains forbidden /TR key" + at,
        "6.2.8|ExtGState GS1 contains forbidden /HTP key" + at}},
      {"part 1 tolerances and absent values",
       doc({page_gs("/CA 0.9995 /SMask 99 0 R /TR2 /Identity")}),
       1,
       {"6.2.8|ExtGState GS1 contains forbidden /TR2 key" + at}},
      {"object scan: TR2 before HTP, a font with TR",
       doc({""}, obj(10, "<< /HTP 1 /TR2 /Foo >>") + obj(11, "<< /Type /Font /TR 1 >>") +
                     obj(12, "<< /TR2 /Default >>")),
       1,
       {"6.2.8|ExtGState contains forbidden /TR2 key",
        "6.2.8|ExtGState contains forbidden /TR key"}},
  };
  for (const auto& r : rows) {
    const uint8_t part = r.part;
    EXPECT_EQ(run(r.tmpl, [part](RunContext& x) { check::check_extgstate_restrictions(x, part); }),
              r.want)
        << r.name;
  }
}

// OPM 1 is a fault only where a painting in ICCBased CMYK has overprinting
// on for that same kind of painting.
TEST(Transparency, OverprintModeWithIccCmykPainting) {
  // C has four components and R three, so a row chooses CMYK or not by the name it sets. The
  // resources stay unclosed here because the loop still inserts into them.
  const std::string spaces =
      "/ColorSpace << /C [/ICCBased 10 0 R] /R [/ICCBased 11 0 R] >> /XObject << /Fm0 13 0 R >>";
  // Form 13 brings its own C space but sets no graphics state, so in the /Fm0 Do row the fault can
  // only arise if the form inherits GS1 from the calling content.
  const std::string objects = stream_obj(10, "/N 4", "") + stream_obj(11, "/N 3", "") +
                              stream_obj(13,
                                         "/Subtype /Form /Resources << /ColorSpace << /C "
                                         "[/ICCBased 10 0 R] >> >>",
                                         "/C cs 0 0 1 1 re f");
  const std::string fault =
      "6.2.4.2|ExtGState GS1 has OPM=1 with ICCBased CMYK and overprinting enabled@page 1";
  // OP governs strokes and op fills, with op taking OP's value when missing. Under OP true and op
  // false, f is no fault but S is; under op alone, S is none but B is, because it also fills. A
  // state undone by Q, invisible text (3 Tr) and DeviceCMYK without a DefaultCMYK space are no
  // faults either.
  struct Row {
    std::string gs, content, more;
    bool reported;
  } rows[] = {
      {"/OP true /OPM 1", "/GS1 gs /C cs 0 0 1 1 re f", "", true},  // op follows OP
      {"/OP true /op false /OPM 1", "/GS1 gs /C cs 0 0 1 1 re f", "", false},
      {"/OP true /op false /OPM 1", "/GS1 gs /C CS 0 0 1 1 re S", "", true},
      {"/op true /OPM 1", "/GS1 gs /C CS 0 0 1 1 re S", "", false},
      {"/op true /OPM 1", "/C cs /GS1 gs 0 0 1 1 re B", "", true},
      {"/OP true /OPM 0", "/GS1 gs /C cs 0 0 1 1 re f", "", false},
      {"/OP true /OPM 1", "/GS1 gs /R cs 0 0 1 1 re f", "", false},
      {"/OP true /OPM 1", "q /GS1 gs Q /C cs 0 0 1 1 re f", "", false},
      {"/OP true /OPM 1", "/GS1 gs 0 0 0 1 k 0 0 1 1 re f", "", false},
      {"/OP true /OPM 1", "/GS1 gs 0 0 0 1 k 0 0 1 1 re f", "/DefaultCMYK [/ICCBased 10 0 R]",
       true},
      {"/OP true /OPM 1", "BT /C cs /GS1 gs (a) Tj ET", "", true},
      {"/OP true /OPM 1", "BT /C cs /GS1 gs 3 Tr (a) Tj ET", "", false},
      {"/OP true /OPM 1", "/GS1 gs /Fm0 Do", "", true},
      {"/OP true /OPM 1", "/GS1 gs BI /W 1 ID f EI", "", false},
  };
  for (const auto& r : rows) {
    std::string res = "/Resources << /ExtGState << /GS1 << " + r.gs + " >> >> " + spaces;
    // "/ColorSpace << " is 15 characters long, so the offset lands just inside the dictionary, and
    // length 0 makes replace insert only. The spacing in spaces must therefore stay as it is.
    if (!r.more.empty()) res.replace(res.find("/ColorSpace << ") + 15, 0, r.more + " ");
    const std::string tmpl =
        doc({res + " >> /Contents 12 0 R"}, objects + stream_obj(12, "", r.content));
    EXPECT_EQ(run(tmpl, [](RunContext& x) { check::check_extgstate_restrictions(x, 2); }),
              r.reported ? Lines{fault} : Lines{})
        << r.gs << " | " << r.content << " | " << r.more;
  }
}

TEST(Transparency, HalftonesAndTransferFunctions) {
  auto ht = [](RunContext& r) { check::check_halftone_and_transfer(r); };
  auto page_gs = [](const std::string& entries) {
    return "/Resources << /ExtGState << /GS1 << " + entries + " >> >> >>";
  };
  const std::string at = "@page 1";
  // Type 6 is refused for the halftone itself but not for a type 5 component: Cyan draws only the
  // finding on its transfer function, which Spot, on the contrary, must have. Default is not
  // reported for its HalftoneName. In the forms row N and D/On lead to the same form, yet a page
  // gets one appearance finding, as the state dictionary under D adds none.
  struct Row {
    std::string name, tmpl;
    Lines want;
  } rows[] = {
      {"HT Default", doc({page_gs("/HT /Default")}), {}},
      {"type 1 with a name",
       doc({page_gs("/HT << /HalftoneType 1 /HalftoneName (x) >>")}),
       {"6.2.10.4.1|ExtGState GS1 halftone contains forbidden /HalftoneName" + at}},
      {"type 6 stream with a transfer function",
       doc({page_gs("/HT 10 0 R")},
           stream_obj(10, "/HalftoneType 6 /TransferFunction /Identity", "")),
       {"6.2.10|ExtGState GS1 uses HalftoneType 6 (only 1 and 5 allowed)" + at,
        "6.2.10.5|ExtGState GS1 halftone has forbidden /TransferFunction" + at}},
      {"type 5 components",
       doc({page_gs("/HT << /HalftoneType 5 /Cyan 10 0 R /Spot << /HalftoneType 1 >> /Default "
                    "<< /HalftoneName (d) >> >>")},
           stream_obj(10, "/HalftoneType 6 /TransferFunction /Identity", "")),
       {"6.2.10.5|ExtGState GS1 Type5/Cyan has forbidden /TransferFunction" + at,
        "6.2.10.5|ExtGState GS1 Type5/Spot missing required /TransferFunction" + at}},
      {"TR, TR2 and HTO",
       doc({page_gs("/TR /Identity /TR2 /Identity /HTO [0 0]"), page_gs("/TR2 /Default")}),
       {"6.2.10.5|ExtGState GS1 contains forbidden /TR (transfer function)" + at,
        "6.2.10.5|ExtGState GS1 has /TR2 that is not /Default" + at,
        "6.2.5-hto|ExtGState GS1 contains forbidden /HTO key" + at}},
      {"forms, appearances, states skipped, Annots read past null",
       doc({"/Resources << /XObject << /F 10 0 R >> >> /Annots [11 0 R]", "/Annots [null 11 0 R]"},
           stream_obj(10, "/Subtype /Form /Resources << /ExtGState << /G << /TR 1 >> >> >>", "") +
               obj(11, "<< /AP << /N 10 0 R /D << /On 10 0 R >> >> >>")),
       {"6.2.10.5|ExtGState G contains forbidden /TR (transfer function)@page 1/XObject",
        "6.2.10.5|ExtGState G contains forbidden /TR (transfer function)@page 1/Annot/AP",
        "6.2.10.5|ExtGState G contains forbidden /TR (transfer function)@page 2/Annot/AP"}},
      {"inherited resources", doc({""}, "", "", page_gs("/TR 1")), {}},
  };
  for (const auto& r : rows) EXPECT_EQ(run(r.tmpl, ht), r.want) << r.name;
}

TEST(Transparency, GroupsBlendModesAndSoftMasks) {
  // The order of these calls is the order of the expected lines. check_soft_mask_structure takes
  // no part and can go only by the context, so the runs at parts 1 and 4 also pass the matching
  // level.
  auto deep = [](uint8_t part) {
    return [part](RunContext& r) {
      check::check_transparency_deep(r, part);
      check::check_blending_modes(r, part);
      check::check_soft_mask_structure(r);
    };
  };
  const std::string group = "/Group << /S /Transparency >>";
  // Plus is not a standard mode, Screen is refused at part 1 but not at part 2, and the array in
  // GS3 draws no finding. GS4's empty mask lacks both S and G and gives two lines; GS5 has a G, so
  // only its S is reported.
  const std::string states =
      "/ExtGState << /GS1 << /BM /Plus >> /GS2 << /BM /Screen >> /GS3 << /BM [/Foo] >> /GS4 << "
      "/SMask << >> >> /GS5 << /SMask << /S /Foo /G 11 0 R >> >> >>";
  const std::string page2 =
      "/Resources << /XObject << /Fm0 10 0 R /Im0 12 0 R >> " + states + " >>";
  const std::string objects = stream_obj(10, "/Subtype /Form " + group, "") +
                              stream_obj(11, "/Subtype /Form", "") +
                              stream_obj(12, "/Subtype /Image /SMask 11 0 R", "");
  // The group sits on page 1 itself, on form Fm0 for page 2, and on page 3 with a CS pointing to
  // object 99, which is not among the objects; that counts as having no colour space.
  const std::string tmpl = doc({group, page2, "/Group << /S /Transparency /CS 99 0 R >>"}, objects);
  const std::string p2 = "@page 2";
  EXPECT_EQ(run(tmpl, deep(2)),
            (Lines{"6.4|Transparency group at page 1 has no color space(w)",
                   "6.4|Transparency group at page 2 XObject Fm0 has no color space(w)",
                   "6.4|Transparency group at page 3 has no color space(w)",
                   "6.4.1|ExtGState GS1 uses non-standard blend mode 'Plus'" + p2,
                   "6.4.2|ExtGState GS4 SMask missing required /S key" + p2,
                   "6.4.2|ExtGState GS4 SMask missing required /G (group XObject)" + p2,
                   "6.4.2|ExtGState GS5 SMask /S=Foo (must be Alpha or Luminosity)" + p2}));
  // Part 1 has no lines on group colour spaces. Screen now joins Plus, and the SMask key of image
  // Im0, silent at part 2, is reported.
  EXPECT_EQ(run(tmpl, deep(1), PdfALevel::A1b),
            (Lines{"6.4.1|ExtGState GS1 BM=Plus (only Normal/Compatible in PDF/A-1)" + p2,
                   "6.4.1|ExtGState GS2 BM=Screen (only Normal/Compatible in PDF/A-1)" + p2,
                   "6.4.2|XObject 'Im0' contains forbidden /SMask key" + p2,
                   "6.4.2|ExtGState GS4 SMask missing required /S key" + p2,
                   "6.4.2|ExtGState GS4 SMask missing required /G (group XObject)" + p2,
                   "6.4.2|ExtGState GS5 SMask /S=Foo (must be Alpha or Luminosity)" + p2}));
  // Index 3 is the line after the three group findings, where Plus also stands at part 2; the rule
  // number changes from 6.4.1 to 6.2.9.
  EXPECT_EQ(run(tmpl, deep(4), PdfALevel::A4)[3],
            "6.2.9|ExtGState GS1 uses non-standard blend mode 'Plus'" + p2);
}

TEST(Transparency, AgainstTheOutputIntent) {
  auto vs = [](uint8_t part) {
    return [part](RunContext& r) {
      check::check_transparency_vs_output_intent(r, part);
      check::check_transparency_blending_vs_output_intent(r, part);
    };
  };
  const std::string soft = "/Resources << /ExtGState << /G << /ca 0.5 >> >> >>";
  // Destination profile with four components. A row needs both this object and intents({900}); the
  // last row leaves the object out to get an intent whose profile cannot be read, and then nothing
  // is compared.
  const std::string cmyk = stream_obj(900, "/N 4", profile(128, "prtr", "CMYK"));
  const std::string at = "@page 1";
  // Without an intent, a group lacking CS gives two lines, DeviceRGB one and ICCBased none. A
  // group whose S is not Transparency is treated as no group, hence the same text as for a page
  // without one. In the blending row the intent has 4 components: DeviceRGB has 3 and is reported,
  // DeviceCMYK has 4 and passes.
  struct Row {
    std::string name, tmpl;
    uint8_t part;
    Lines want;
  } rows[] = {
      {"group without CS, no intent",
       doc({"/Group << /S /Transparency >>"}),
       2,
       {"6.2.10-tgroup|Transparency group without /CS and no OutputIntent" + at,
        "6.2.10-tgroup|Transparency group missing /CS entry and no OutputIntent" + at}},
      {"group DeviceRGB, no intent",
       doc({"/Group << /S /Transparency /CS /DeviceRGB >>"}),
       2,
       {"6.2.10-tgroup|Transparency group uses device CS DeviceRGB without OutputIntent" + at}},
      {"group ICCBased", doc({"/Group << /S /Transparency /CS [/ICCBased 5 0 R] >>"}), 2, {}},
      {"with an intent", doc({"/Group << /S /Transparency >>"}, cmyk, intents({900})), 2, {}},
      {"transparency without a group, part 4",
       doc({soft}),
       4,
       {"6.2.9|Page uses transparency but has no /Group entry" + at}},
      {"a group that is not a transparency group",
       doc({soft + " /Group << /S /Foo >>"}),
       2,
       {"6.2.10-tgroup|Page uses transparency but has no /Group entry" + at}},
      {"transparency without a group under an intent", doc({soft}, cmyk, intents({900})), 2, {}},
      {"blending space against a CMYK intent",
       doc({"/Group << /S /Transparency /CS /DeviceRGB >>",
            "/Group << /S /Transparency /CS /DeviceCMYK >>",
            "/Group << /S /Transparency /CS [/ICCBased 5 0 R] >>"},
           cmyk, intents({900})),
       1,
       {"6.6.4|Transparency blending CS 'DeviceRGB' (3 components) is inconsistent with "
        "OutputIntent profile (4 components)" +
        at}},
      {"unreadable intent profile",
       doc({"/Group << /S /Transparency /CS /DeviceRGB >>"}, "", intents({900})),
       4,
       {}},
  };
  for (const auto& r : rows) EXPECT_EQ(run(r.tmpl, vs(r.part)), r.want) << r.name;
}

// At part 4 a page's own output intent governs that page for transparency as
// the document's would; earlier parts know no page intents.
TEST(Transparency, PageOutputIntentAtPart4) {
  auto vs = [](uint8_t part) {
    return [part](RunContext& r) {
      check::check_transparency_vs_output_intent(r, part);
      check::check_transparency_blending_vs_output_intent(r, part);
    };
  };
  const std::string soft = "/Resources << /ExtGState << /G << /ca 0.5 >> >> >> ";
  const std::string cmyk = stream_obj(900, "/N 4", profile(128, "prtr", "CMYK"));
  // Goes into the page dictionary here, not into doc's third argument, so the document as a whole
  // has no intent.
  const std::string own = intents({900});
  // The part is derived from the level, so the two cannot disagree. In the two-page row both pages
  // are equally transparent, but page 1 is covered by its own intent and only page 2 is reported.
  struct Row {
    std::string name;
    std::vector<std::string> pages;
    PdfALevel level;
    Lines want;
  } rows[] = {
      {"no group under the page's intent", {soft + own}, PdfALevel::A4, {}},
      {"group without CS under the page's intent",
       {"/Group << /S /Transparency >> " + own},
       PdfALevel::A4,
       {}},
      {"only the page with its own intent",
       {soft + own, soft},
       PdfALevel::A4,
       {"6.2.9|Page uses transparency but has no /Group entry@page 2"}},
      {"blending space against the page's intent",
       {"/Group << /S /Transparency /CS /DeviceRGB >> " + own},
       PdfALevel::A4,
       {"6.2.10|Transparency blending CS 'DeviceRGB' (3 components) is inconsistent with "
        "OutputIntent profile (4 components)@page 1"}},
      {"part 2 ignores page intents",
       {soft + own},
       PdfALevel::A2b,
       {"6.2.10-tgroup|Page uses transparency but has no /Group entry@page 1"}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(run(doc(r.pages, cmyk), vs(part_of(r.level)), r.level), r.want) << r.name;
}

}  // namespace
