// Annotation and form checks: flags, types per part and level, appearance
// dictionaries, /CA, colour arrays against the output intent, widget fields,
// and the catalog's and form's forbidden entries.
#include <gtest/gtest.h>

#include "doc_fixture.hpp"
#include "pdf-compliance/document/checks.hpp"

namespace {

using namespace pdf_compliance;
using doc_fixture::obj;
using doc_fixture::stream_obj;
using pdfa_fixture::Lines;
using L = PdfALevel;

// A page whose /Annots holds `annot` once.
std::string annotated(const std::string& annot, const std::string& objects = "",
                      const std::string& catalog = "") {
  // The text is pasted between the array's brackets, so the annotation is a direct object of the
  // only page. Objects it refers to must be supplied through `objects`.
  return doc_fixture::page("/Annots [" + annot + "]", objects, catalog);
}

// Takes any callable that accepts the run, so a test can combine several checks in one lambda.
// Their findings come back as one list.
template <class F>
Lines run(const std::string& doc, L level, F&& f) {
  return pdfa_fixture::run_check(doc, level, f);
}

// The flag values are sums of bits: Invisible 1, Hidden 2, Print 4, NoView 32, ToggleNoView 256.
// So 4 passes, 6 is Print with Hidden, and 0 lacks Print. A popup may lack Print or the whole /F
// key, yet 256 is still reported for it. A /F that is a string counts as missing, and -1 is shown
// as its 32-bit pattern.
TEST(Annotations, Flags) {
  struct Row {
    std::string annot;
    L level;
    Lines want;
  } rows[] = {
      {"<< /Subtype /Text /F 4 >>", L::A2b, {}},
      {"<< /Subtype /Text /F 6 >>",
       L::A2b,
       {"6.3.2|Annotation /F flags 0x6: Print must be set, Hidden/Invisible/NoView/ToggleNoView "
        "must be clear@page 1"}},
      {"<< /Subtype /Text /F 0 >>",
       L::A1b,
       {"6.5.3|Annotation /F flags 0x0: Print must be set, Hidden/Invisible/NoView/ToggleNoView "
        "must be clear@page 1"}},
      {"<< /Subtype /Text /F -1 >>",
       L::A2b,
       {"6.3.2|Annotation /F flags 0xffffffff: Print must be set, "
        "Hidden/Invisible/NoView/ToggleNoView must be clear@page 1"}},
      {"<< /Subtype /Popup /F 0 >>", L::A2b, {}},
      {"<< /Subtype /Popup /F 256 >>",
       L::A2b,
       {"6.3.2|Annotation /F flags 0x100: Print must be set, Hidden/Invisible/NoView/ToggleNoView "
        "must be clear@page 1"}},
      {"<< /Subtype /Link >>", L::A2b, {"6.3.2|Link annotation missing required /F key@page 1"}},
      {"<< /F (4) >>", L::A2b, {"6.3.2|unknown annotation missing required /F key@page 1"}},
      {"<< /Subtype /Popup >>", L::A2b, {}},
  };
  // The check is given only the part, and that selects the clause: 6.5.3 for the A1b row, 6.3.2
  // for those at A2b.
  for (const auto& r : rows)
    EXPECT_EQ(run(annotated(r.annot), r.level,
                  [&](RunContext& c) { check::check_annotation_flags(c, c.part()); }),
              r.want)
        << r.annot;
}

// The part alone cannot decide these rows. A4, A4e and A4f are all part 4, yet FileAttachment is
// accepted at A4f and 3D at A4e, while RichMedia is refused at A4e.
TEST(Annotations, TypesPerPartAndLevel) {
  // The two checks share one run, so a single annotation may give two lines: Sound at A1b is
  // reported once as not permitted and once as forbidden. The annotation has nothing but a
  // subtype, as neither check needs more.
  auto types = [](const std::string& subtype, L level) {
    return run(annotated("<< /Subtype /" + subtype + " >>"), level, [&](RunContext& c) {
      pdfa::check_annotation_types(c, level);
      check::check_annotation_subtypes_deep(c, c.part());
    });
  };
  struct Row {
    std::string subtype;
    L level;
    Lines want;
  } rows[] = {
      {"Polygon", L::A1b, {"6.5.2|Annotation type Polygon not permitted in PDF/A-1@page 1"}},
      {"Polygon", L::A2b, {}},
      {"Sound",
       L::A1b,
       {"6.5.2|Annotation type Sound not permitted in PDF/A-1@page 1",
        "6.5.2|Annotation type Sound forbidden in PDF/A-1@page 1"}},
      {"Screen", L::A3b, {"6.3.1|Annotation type Screen forbidden in PDF/A-3@page 1"}},
      // Part 1 only: part 2 takes attachments whose files conform (checked
      // with the embedded files), part 4 has its own rule.
      {"FileAttachment",
       L::A1b,
       {"6.5.2|Annotation type FileAttachment not permitted in PDF/A-1@page 1",
        "6.5.2|FileAttachment annotation forbidden in PDF/A-1@page 1"}},
      {"FileAttachment", L::A2b, {}},
      {"FileAttachment", L::A3b, {}},
      {"FileAttachment",
       L::A4,
       {"6.3.1|Annotation type FileAttachment forbidden in PDF/A-4@page 1"}},
      {"FileAttachment", L::A4f, {}},
      {"3D", L::A4, {"6.3.1|Annotation type 3D forbidden in PDF/A-4@page 1"}},
      {"3D", L::A4e, {}},
      {"RichMedia", L::A4e, {"6.3.1|Annotation type RichMedia forbidden in PDF/A-4@page 1"}},
      {"Foo",
       L::A4,
       {"6.3.1|Annotation type /Foo is not defined in ISO 32000-2:2020 (§6.3.1)@page 1"}},
      {"Foo", L::A2b, {}},
  };
  // Subtypes repeat between rows, so the failure message needs the level as well to tell them
  // apart.
  for (const auto& r : rows)
    EXPECT_EQ(types(r.subtype, r.level), r.want) << r.subtype << " " << level_name(r.level);
}

// Both the presence and the kind of /N matter. A button field needs a subdictionary of states
// there, any other widget in the table a stream. The field type may come from /Parent, as in the
// first button row. The /Ff value 65536 is bit 17, which marks a push button.
TEST(Annotations, Appearances) {
  // Object 20 is an empty form XObject that rows use as a valid normal appearance. It is added to
  // every document, so a row can name 20 0 R without defining it.
  const std::string n = stream_obj(20, "/Subtype /Form /BBox [0 0 1 1]", "");
  auto appearance = [&](const std::string& annot, const std::string& objects = "") {
    return run(annotated(annot, n + objects), L::A2b,
               [](RunContext& c) { check::check_annotation_appearance(c); });
  };
  // Naming /N is not enough: the row with /N 5 0 R still expects /N to be reported missing. For
  // /CA only 1 passes, so 0 must be reported as a value and not be taken for an absent key.
  struct Row {
    std::string annot;
    Lines want;
  } rows[] = {
      {"<< /Subtype /Square /Rect [0 0 9 9] >>",
       {"6.5.3|Square annotation missing /AP (appearance dict)@page 1"}},
      {"<< /Subtype /Text /Rect [50 110 50 110] >>", {}},  // no area: nothing to show
      {"<< /Subtype /Link /Rect [0 0 9 9] >>", {}},
      {"<< /Subtype /Popup >>", {}},
      {"<< /Subtype /Square /AP << /N 5 0 R /D 6 0 R >> >>",
       {"6.5.3|Square annotation /AP missing /N (normal appearance)@page 1",
        "6.5.3|Square annotation /AP has entries other than /N (rollover/down appearances not "
        "allowed)@page 1"}},
      {"<< /Subtype /Square /AP << /N 20 0 R >> /CA 0.5 >>",
       {"6.5.3|Square annotation /CA is 0.5 (must be 1.0)@page 1"}},
      {"<< /Subtype /Square /AP << /N 20 0 R >> /CA 1 >>", {}},
      {"<< /Subtype /Square /AP << /N 20 0 R >> /CA 0 >>",
       {"6.5.3|Square annotation /CA is 0 (must be 1.0)@page 1"}},
      {"<< /Subtype /Widget /Parent << /FT /Btn >> /AP << /N 20 0 R >> >>",
       {"6.5.3|Widget/Btn annotation /AP /N must be a subdictionary, not a stream@page 1"}},
      // No kind of button is spared, push buttons included.
      {"<< /Subtype /Widget /FT /Btn /Ff 65536 /AP << /N 20 0 R >> >>",
       {"6.5.3|Widget/Btn annotation /AP /N must be a subdictionary, not a stream@page 1"}},
      {"<< /Subtype /Widget /FT /Btn /Ff 65536 /AP << /N << /Off 20 0 R >> >> >>", {}},
      {"<< /Subtype /Widget /FT /Tx /AP << /N << /On 20 0 R >> >> >>",
       {"6.5.3|Widget annotation /AP /N must be a stream, not a subdictionary@page 1"}},
  };
  for (const auto& r : rows) EXPECT_EQ(appearance(r.annot), r.want) << r.annot;
}

// The colour arrays are judged by their length, which must match the component count of the output
// intent's profile. The profile text is 16 + 4 + 108 = 128 bytes long, the size of an ICC header,
// and names RGB, hence 3 components.
TEST(Annotations, ColourArraysAgainstTheOutputIntent) {
  // An ICC header is all the component count reads: the signature at byte 16.
  const std::string rgb_profile = std::string(16, ' ') + "RGB " + std::string(108, ' ');
  // Object 20 is the intent and 21 its profile stream. The /N 3 there agrees with the RGB
  // signature, so the expected count is 3 by either reading.
  const std::string intent =
      obj(20, "<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 21 0 R >>") +
      stream_obj(21, "/N 3", rgb_profile);
  // The intent's objects and the catalog entry that points to them are switched together, so
  // without an intent the document has no trace of one.
  auto colours = [&](const std::string& annot, bool with_intent) {
    return run(
        annotated(annot, with_intent ? intent : "", with_intent ? "/OutputIntents [20 0 R]" : ""),
        L::A2b, [](RunContext& c) { check::check_annotation_color_arrays(c); });
  };
  // Three components match the RGB profile, and an empty array stands for no colour, so neither
  // entry is reported.
  EXPECT_EQ(colours("<< /Subtype /Square /C [1 0 0] /IC [] >>", true), Lines{});
  EXPECT_EQ(colours("<< /Subtype /Square /C [0 0 0 1] >>", true),
            (Lines{"6.5.3|Square annotation /C has 4-component color array incompatible with "
                   "OutputIntent (3 components)@page 1"}));
  // Without an intent there is nothing to match, so even a single grey component is reported, with
  // "none" in place of the count.
  EXPECT_EQ(colours("<< /Subtype /Square /IC [0] >>", false),
            (Lines{"6.5.3|Square annotation /IC has 1-component color array incompatible with "
                   "OutputIntent (none components)@page 1"}));
  // A Projection annotation without an appearance draws nothing.
  EXPECT_EQ(colours("<< /Subtype /Projection /C [1 0 0] >>", false), Lines{});
  // Adding /AP to the same annotation brings the finding back, so it is the lack of an appearance
  // that spares a Projection, not its subtype.
  EXPECT_EQ(colours("<< /Subtype /Projection /C [1 0 0] /AP << /N 30 0 R >> >>", false),
            (Lines{"6.5.3|Projection annotation /C has 3-component color array incompatible "
                   "with OutputIntent (none components)@page 1"}));
}

TEST(Annotations, FormsAndCatalog) {
  // The calls' order fixes the order of the findings. The /NeedsRendering check takes no part, so
  // the caller must leave it out for part 1.
  auto forms = [](const std::string& catalog, L level) {
    return run(doc_fixture::page("", "", catalog), level, [](RunContext& c) {
      check::check_annotation_flags_deep(c, c.part());
      check::check_need_appearances(c);
      check::check_acroform_no_xfa(c, c.part());
      if (c.part() != 1) check::check_catalog_needs_rendering(c);
    });
  };
  // The same empty /AA is reported under 6.6.2 here and under 6.5.2 in part 2. Parts 1 and 2
  // object to the key itself, whatever triggers it holds.
  EXPECT_EQ(forms("/AA << >>", L::A1b),
            (Lines{"6.6.2|Document Catalog contains forbidden /AA entry"}));
  EXPECT_EQ(forms("/AA << >>", L::A2b),
            (Lines{"6.5.2|Document Catalog contains forbidden /AA entry"}));
  // Part 4 forbids the document's save, print and close triggers only.
  EXPECT_EQ(forms("/AA << /WS << /S /GoTo >> >>", L::A4),
            (Lines{"6.1.6.1|Document Catalog contains forbidden /AA entry"}));
  EXPECT_EQ(forms("/AA << /E << /S /GoTo >> /Fo << /S /GoTo >> >>", L::A4), Lines{});
  // Only a true value is a fault, so an explicit false must pass like an absent key.
  EXPECT_EQ(forms("/AcroForm << /NeedAppearances false >>", L::A2b), Lines{});
  // /NeedAppearances and /XFA are references, so the checks have to resolve them to see the true
  // value and the array. Of the four fields only the third is reported: the first is no widget,
  // the second has an /AP, and the last has a rectangle without area.
  const std::string fields =
      "/AcroForm << /NeedAppearances 30 0 R /XFA 31 0 R /Fields [<< /T (a) >> << /Subtype "
      "/Widget /AP << >> >> << /Subtype /Widget /Rect [0 0 9 9] >> << /Subtype /Widget /Rect "
      "[0 0 0 0] >>] >> /NeedsRendering false";
  const std::string with_refs = doc_fixture::page("", obj(30, "true") + obj(31, "[]"), fields);
  // These two findings are expected in every part tested below, with the same clauses, so each
  // part's list starts from them.
  const Lines common{
      "6.4.1|AcroForm /NeedAppearances is true; must be false or absent in PDF/A",
      "6.9|Widget annotation 2 missing required /AP (appearance dictionary)@AcroForm"};
  Lines part4 = common;
  part4.push_back(
      "6.4.2|AcroForm dictionary contains /XFA key, which is prohibited in PDF/A-4 "
      "(§6.4.2)");
  // The document has /NeedsRendering false and is still reported, since part 4 forbids the key
  // whatever its value.
  part4.push_back("6.4.2|Document Catalog contains forbidden /NeedsRendering key (§6.4.2 test 2)");
  // The three calls follow the order in which the expected list was built: form findings, then
  // /XFA, then /NeedsRendering.
  EXPECT_EQ(run(with_refs, L::A4,
                [](RunContext& c) {
                  check::check_need_appearances(c);
                  check::check_acroform_no_xfa(c, c.part());
                  check::check_catalog_needs_rendering(c);
                }),
            part4);
  // XFA is forbidden from part 2 on; part 1 says nothing of it.
  for (L level : {L::A2b, L::A3b}) {
    // A fresh copy is taken for each level, because the line added next contains the part number,
    // 2 or 3, and must not carry over.
    Lines want = common;
    want.push_back(fmt::format(
        "6.4.2|AcroForm dictionary contains /XFA key, which is prohibited in PDF/A-{} (§6.4.2)",
        part_of(level)));
    EXPECT_EQ(run(with_refs, level,
                  [](RunContext& c) {
                    check::check_need_appearances(c);
                    check::check_acroform_no_xfa(c, c.part());
                  }),
              want);
  }
  // The /XFA check is called here as well, to show that it adds nothing in part 1 although the key
  // is present.
  EXPECT_EQ(run(with_refs, L::A1b,
                [](RunContext& c) {
                  check::check_need_appearances(c);
                  check::check_acroform_no_xfa(c, c.part());
                }),
            common);
  // The value 6 is Hidden (2) plus Print (4). The deep check has its own message for that pair,
  // separate from the general flags message.
  EXPECT_EQ(run(annotated("<< /Subtype /Widget /F 6 >>"), L::A2b,
                [](RunContext& c) { check::check_annotation_flags_deep(c, c.part()); }),
            (Lines{"6.3.2|Widget annotation has both Hidden and Print flags set@page 1"}));
}

}  // namespace
