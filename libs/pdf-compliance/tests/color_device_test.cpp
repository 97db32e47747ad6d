// Device colour: the content scanners, base families, allowances and
// reporters, and the page, image, group, warning and output-intent checks.
#include <gtest/gtest.h>

#include "color_fixture.hpp"
#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/device_color.hpp"

namespace {

using namespace pdf_compliance;
using namespace color_fixture;
using check::Allowances;
using check::DeviceColorUse;
using check::DeviceSpaceKind;

// Views the characters as bytes without copying them. The length comes from the view, so a NUL
// inside the content does not cut it short.
check::ContentColor scan(std::string_view s) {
  return check::scan_content_color(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// The three flags of DeviceColorUse stand for RGB, CMYK and gray in that order, as the rows for
// rg, k and g show.
TEST(DeviceColor, ContentScanners) {
  // The scanner splits at white space and does not parse strings or comments: the g in "( g )" and
  // after "%" counts, while "0.5g" is one token and does not. NUL separates tokens, a vertical tab
  // does not. In an inline image the g before ID is ignored, but rg in the data after ID counts.
  // The row with a NUL passes length 5 explicitly, as the string would otherwise end after "0.5".
  struct Row {
    std::string content;
    DeviceColorUse use;
    bool implicit_gray;
  } rows[] = {
      {"1 0 0 rg 0 0 1 RG", {true, false, false}, false},
      {"/DeviceRGB cs", {true, false, false}, false},
      {"DeviceRGB CS", {true, false, false}, false},
      {"/DeviceCMYK cs /DeviceGray CS", {false, true, true}, false},
      {"/CS0 cs 1 sc 1 scn 1 SC 1 SCN", {}, false},
      {"cs /DeviceRGB", {}, false},  // a cs that comes first has no operand
      {"BT ( g ) Tj ET", {false, false, true}, false},
      {"% g\n0 0 1 1 re f", {false, false, true}, false},
      {"0.5g 1 0 0rg", {}, false},
      {std::string("0.5\0g", 5), {false, false, true}, false},  // NUL is white space
      {"0.5\vg", {}, false},
      {"0 1 0 0 k 1 K", {false, true, false}, false},
      {"BI /CS /G /W 1 ID \xff EI", {false, false, true}, false},
      {"BI /ColorSpace /DeviceCMYK ID x EI", {false, true, false}, false},
      {"BI /CS /RGB ID x EI", {true, false, false}, false},
      {"BI /W 1 /H 1 g ID 1 0 0 rg EI", {true, false, false}, false},
      {"0 0 1 1 re f", {}, true},
      {"0 0 1 1 re f 0 g", {false, false, true}, false},
      {"q 1 0 0 1 0 0 cm Q", {}, false},
      {"BT /F1 1 Tf (a) Tj ET", {}, true},
      {"(a) '", {}, true},
      {"/Im0 Do /CS0 cs", {}, false},
      {"q /X0 Do Q", {}, false},
      {"", {}, false},
  };
  // implicit_gray means that something is painted and no colour is set anywhere in the content.
  // "re f" alone gives true, but "re f 0 g" gives false even though the colour comes after the
  // painting. Text operators count as painting; Do on its own does not.
  for (const auto& r : rows) {
    auto c = scan(r.content);
    EXPECT_EQ(c.use, r.use) << r.content;
    EXPECT_EQ(c.implicit_gray, r.implicit_gray) << r.content;
  }
}

TEST(DeviceColor, BaseFamiliesDefaultsAndAllowances) {
  // An Indexed space is judged by its base, a Separation or DeviceN space by its alternate. /I
  // reaches its base through reference 22, which must be resolved to get DeviceCMYK. An ICCBased
  // base, a Pattern space and an empty array all yield no device kind.
  std::string spaces =
      "/A [/Indexed /DeviceRGB 1 <0000000000>] /B [/Separation /S /DeviceCMYK 20 0 R] "
      "/C [/DeviceN [/a /b] /DeviceGray 20 0 R] /D [/Indexed [/ICCBased 21 0 R] 1 <00>] "
      "/E [/ICCBased 21 0 R] /F [] /G [/DeviceRGB] /H [/Pattern /DeviceRGB] "
      "/I [/Indexed 22 0 R 1 <00>] /DefaultRGB null /DefaultCMYK 99 0 R";
  auto pdf = pdfa_fixture::open(doc({"/Resources << /ColorSpace << " + spaces + " >> >>"},
                                    obj(20, "<< /FunctionType 2 /Domain [0 1] /N 1 >>") +
                                        stream_obj(21, "/N 3", "x") + obj(22, "/DeviceCMYK")));
  const auto& cs = pdf.pages().get(0).resources().color_spaces();
  const std::pair<std::string, DeviceSpaceKind> kinds[] = {
      {"A", DeviceSpaceKind::Rgb},  {"B", DeviceSpaceKind::Cmyk}, {"C", DeviceSpaceKind::Gray},
      {"D", DeviceSpaceKind::None}, {"E", DeviceSpaceKind::None}, {"F", DeviceSpaceKind::None},
      {"G", DeviceSpaceKind::Rgb},  {"H", DeviceSpaceKind::None}, {"I", DeviceSpaceKind::Cmyk},
  };
  // The result of get is dereferenced without a test, so a key added to the list must hold an
  // array in `spaces`. The two Default entries are not arrays and are covered by the allowances
  // below.
  for (const auto& [key, kind] : kinds)
    EXPECT_EQ(check::extract_base_device_cs_kind(*cs.get<pdf_syntax::Array>(key)), kind) << key;

  // DefaultRGB null counts; a DefaultCMYK that does not resolve does not.
  const std::optional<unsigned> none;
  // With no component count given, whatever is allowed here comes from the page's Default spaces
  // alone.
  EXPECT_EQ(check::page_device_allowances(cs, none), (Allowances{true, false, false}));
  auto empty = pdf_syntax::Dict::empty();
  // With an empty dictionary the outcome rests on `n`. No value allows nothing; 0, which is
  // different from no value, already allows gray, as do the other counts listed. 3 adds RGB and 4
  // adds CMYK.
  struct Row {
    std::optional<unsigned> n;
    Allowances want;
  } rows[] = {{none, {}},
              {0u, {false, false, true}},
              {1u, {false, false, true}},
              {3u, {true, false, true}},
              {4u, {false, true, true}}};
  // 99 merely labels the row without a value in a failure message; it is not passed to the
  // function.
  for (const auto& r : rows)
    EXPECT_EQ(check::page_device_allowances(empty, r.n), r.want) << r.n.value_or(99);
}

TEST(DeviceColor, ReportersKeepTheirOrder) {
  Issues issues;
  // The content sets gray, then CMYK, then RGB, yet the findings below are expected as RGB, CMYK,
  // gray. The reporter's order is fixed and does not follow the operators.
  std::string_view s = "1 g 0 0 0 1 k 1 0 0 rg";
  check::report_device_color_ops(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()),
                                 {}, "page 1", issues);
  // Gray is allowed here, so this call adds nothing.
  check::report_device_cs_name("DeviceGray", {false, false, true}, "x", issues);
  // Nothing is allowed here, but the name only begins like DeviceRGB. That no finding appears
  // shows that names are compared whole.
  check::report_device_cs_name("DeviceRGBX", {}, "x", issues);
  // RGB and gray are allowed but CMYK is not, so this adds the fourth and last line.
  check::report_image_device_cs_kind(DeviceSpaceKind::Cmyk, "Im1", {true, false, true}, "page 2",
                                     issues);
  EXPECT_EQ(pdfa_fixture::lines(issues),
            (Lines{"6.2.4.3|DeviceRGB used without DefaultRGB or matching OutputIntent@page 1",
                   "6.2.4.3|DeviceCMYK used without DefaultCMYK or matching OutputIntent@page 1",
                   "6.2.4.3|DeviceGray used without DefaultGray or OutputIntent@page 1",
                   "6.2.4.3|Image Im1 uses DeviceCMYK without DefaultCMYK or matching "
                   "OutputIntent@page 2"}));
}

// Merely a reference to object 900. What kind of intent it is depends on the profile stream a row
// adds under that number, so the same constant also serves the CMYK and Lab rows further down.
const std::string kRgbIntent = intents({900});
// This and the CMYK profile after it both define object 900, so a document takes one of them.
const std::string kRgbProfile = stream_obj(900, "/N 3", profile(128, "mntr", "RGB "));
const std::string kCmykProfile = stream_obj(900, "/N 4", profile(128, "prtr", "CMYK"));
// Paints a path without setting a colour. Alone it amounts to implicit gray; after rg, k or g it
// is ordinary painting.
const std::string kRect = "0 0 1 1 re f";

// Default spaces count where they are declared. A page's own DefaultRGB allows its rg, an
// inherited one does not, and a form's or pattern's own DefaultCMYK covers that form's or
// pattern's content. Forms are followed one level deep, so the rg in the nested /Fm1 goes
// unreported.
TEST(DeviceColor, PageCheck) {
  auto device = [](RunContext& r) { check::check_device_colorspaces(r); };
  // Uses object 10 and the CMYK content object 11, so that a document can hold both, as the row
  // with four page groups does.
  const std::string rg = stream_obj(10, "", "1 0 0 rg " + kRect);
  const std::string k = stream_obj(11, "", "0 0 0 1 k " + kRect);
  // Findings follow the order of the check's steps, not that of the file: in the soft mask row,
  // shading, pattern and mask content come before the mask's group space, though /ExtGState is
  // written first. Inside a form, Indexed /CS0 is reported but the plain name /CS1 is not, while
  // on a page a plain name is. /CS2 is covered by the form's DefaultCMYK.
  struct Row {
    std::string name, tmpl;
    Lines want;
  } rows[] = {
      {"own DefaultRGB",
       doc({"/Contents 10 0 R /Resources << /ColorSpace << /DefaultRGB [/CalRGB << >>] >> >>"}, rg),
       {}},
      {"DefaultRGB inherited only",
       doc({"/Contents 10 0 R"}, rg, "",
           "/Resources << /ColorSpace << /DefaultRGB [/CalRGB << >>] >> >>"),
       {"6.2.4.3|DeviceRGB used without DefaultRGB or matching OutputIntent@page 1"}},
      {"form with its own DefaultCMYK; its nested form unseen",
       doc({"/Resources << /XObject << /Fm0 12 0 R >> >>"},
           stream_obj(12,
                      "/Subtype /Form /BBox [0 0 1 1] /Resources << /ColorSpace << "
                      "/DefaultCMYK /DeviceGray >> /XObject << /Fm1 13 0 R >> >>",
                      "0 0 0 1 k /Fm1 Do") +
               stream_obj(13, "/Subtype /Form /BBox [0 0 1 1]", "1 0 0 rg")),
       {}},
      {"RGB output intent",
       doc({"/Contents 11 0 R /Resources << /ColorSpace << /C /DeviceCMYK /R /DeviceRGB >> >>"},
           k + kRgbProfile, kRgbIntent),
       {"6.2.4.3|DeviceCMYK used without DefaultCMYK or matching OutputIntent@page 1",
        "6.2.4.3|DeviceCMYK in ColorSpace resources without DefaultCMYK or matching "
        "OutputIntent@page 1"}},
      {"form colour spaces",
       doc({"/Resources << /XObject << /Fm0 12 0 R >> /ColorSpace << /P [/Indexed /DeviceGray 1 "
            "<00>] >> >>"},
           stream_obj(12,
                      "/Subtype /Form /BBox [0 0 1 1] /Resources << /ColorSpace << /CS0 "
                      "[/Indexed /DeviceRGB 1 <000000>] /CS1 /DeviceRGB /CS2 [/Indexed "
                      "/DeviceCMYK 1 <0000000000000000>] /DefaultCMYK [/CalRGB << >>] >> >>",
                      "q Q")),
       {"6.2.4.3|ColorSpace P has DeviceGray alternate/base without DefaultGray or "
        "OutputIntent@page 1",
        "6.2.4.3|ColorSpace CS0 has DeviceRGB alternate/base@page 1 XObject Fm0"}},
      {"Type 3 glyph painting in the implicit gray",
       doc({"/Resources << /Font << /T1 12 0 R >> >>"},
           obj(12, "<< /Type /Font /Subtype /Type3 /CharProcs << /a 13 0 R >> >>") +
               stream_obj(13, "", "0 0 d0 " + kRect)),
       {"6.2.4.3|Implicit DeviceGray (painting without setting color) in Type3 CharProc@page 1 "
        "Type3Font T1 CharProc a"}},
      {"the same with DefaultGray",
       doc({"/Resources << /Font << /T1 12 0 R >> /ColorSpace << /DefaultGray /CalGray >> >>"},
           obj(12, "<< /Type /Font /Subtype /Type3 /CharProcs << /a 13 0 R >> >>") +
               stream_obj(13, "", "0 0 d0 " + kRect)),
       {}},
      {"soft mask group space, shading stream, pattern cell",
       doc({"/Resources << /ExtGState << /GS1 << /SMask << /S /Luminosity /G 12 0 R >> >> >> "
            "/Shading << /Sh1 14 0 R >> /Pattern << /P1 15 0 R >> >>"},
           stream_obj(12,
                      "/Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS "
                      "/DeviceRGB >>",
                      "0.5 g " + kRect) +
               stream_obj(14, "/ShadingType 4 /ColorSpace /DeviceCMYK", "") +
               stream_obj(15, "/PatternType 1 /PaintType 1", "1 0 0 rg")),
       {"6.2.4.3|DeviceCMYK without DefaultCMYK or matching OutputIntent@page 1 Shading Sh1",
        "6.2.4.3|DeviceRGB used without DefaultRGB or matching OutputIntent@page 1 Pattern P1",
        "6.2.4.3|DeviceGray used without DefaultGray or OutputIntent@page 1 SMask GS1",
        "6.2.4.3|DeviceRGB without DefaultRGB or matching OutputIntent@page 1"}},
      {"page group blending spaces: ICCBased RGB and CalRGB allow rg, not k; a device one "
       "nothing; ICCBased gray not g",
       doc({"/Contents 10 0 R /Group << /S /Transparency /CS [/ICCBased 12 0 R] >>",
            "/Contents 11 0 R /Group << /S /Transparency /CS [/CalRGB << >>] >>",
            "/Contents 10 0 R /Group << /S /Transparency /CS /DeviceRGB >>",
            "/Contents 17 0 R /Group << /S /Transparency /CS [/ICCBased 16 0 R] >>"},
           rg + k + stream_obj(12, "/N 3", "") + stream_obj(16, "/N 1", "") +
               stream_obj(17, "", "0.5 g")),
       {"6.2.4.3|DeviceCMYK used without DefaultCMYK or matching OutputIntent@page 2",
        "6.2.4.3|DeviceRGB used without DefaultRGB or matching OutputIntent@page 3",
        "6.2.4.3|DeviceGray used without DefaultGray or OutputIntent@page 4"}},
      {"form's own isolated ICCBased CMYK group, not a non-isolated one; pattern's own "
       "DefaultCMYK; a form the content never paints",
       doc({"/Contents 20 0 R /Resources << /XObject << /Fm0 12 0 R /Fm1 16 0 R /Fm2 16 0 R >> "
            "/Pattern << /P1 14 0 R /P2 15 0 R >> >>"},
           stream_obj(12,
                      "/Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /I true /CS "
                      "[/ICCBased 13 0 R] >>",
                      "0 0 0 1 k") +
               stream_obj(16,
                          "/Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS "
                          "[/ICCBased 13 0 R] >>",
                          "0 0 0 1 k") +
               stream_obj(13, "/N 4", "") +
               stream_obj(14,
                          "/PatternType 1 /PaintType 1 /Resources << /ColorSpace << "
                          "/DefaultCMYK [/ICCBased 13 0 R] >> >>",
                          "0 0 0 1 k") +
               stream_obj(15, "/PatternType 1 /PaintType 1", "0 0 0 1 k") +
               stream_obj(20, "", "/Fm0 Do /Fm1 Do")),
       {"6.2.4.3|DeviceCMYK used without DefaultCMYK or matching OutputIntent@page 1 XObject Fm1",
        "6.2.4.3|DeviceCMYK used without DefaultCMYK or matching OutputIntent@page 1 Pattern P2"}},
      {"annotation walk passes over a number; appearance states passed over",
       doc({"/Annots [12 0 R 5 13 0 R]"},
           obj(12, "<< /Subtype /Square /AP << /N 14 0 R /D << /On 15 0 R >> >> >>") +
               obj(13, "<< /Subtype /Square /AP << /N 15 0 R >> >>") +
               stream_obj(14, "/Subtype /Form /BBox [0 0 1 1]", "1 0 0 rg") +
               stream_obj(15, "/Subtype /Form /BBox [0 0 1 1]", "0 0 0 1 k")),
       {"6.2.4.3|DeviceRGB used without DefaultRGB or matching OutputIntent@page 1 AP/N",
        "6.2.4.3|DeviceCMYK used without DefaultCMYK or matching OutputIntent@page 1 AP/N"}},
  };
  // A page group with an ICCBased RGB or a CalRGB space allows rg; a DeviceRGB group does not, and
  // ICCBased gray does not allow g. For a form the group must be isolated: /Fm0 has /I true and
  // may use k, while /Fm1 lacks it and is reported. /Fm2 is the same stream as /Fm1 but is not
  // painted, so it adds no line.
  for (const auto& r : rows) EXPECT_EQ(run(r.tmpl, device), r.want) << r.name;
}

TEST(DeviceColor, ASharedFormIsDecodedOnceAndReportedPerPage) {
  // The content must paint /Fm0, since a form that is listed but not painted is not reported for a
  // page that has content.
  const std::string page = "/Resources << /XObject << /Fm0 10 0 R >> >> /Contents 11 0 R";
  auto pdf = pdfa_fixture::open(doc(
      {page, page, page}, stream_obj(10, "/Subtype /Form /BBox [0 0 1 1] /Filter /ASCIIHexDecode",
                                     "3120302030207267>") +
                              stream_obj(11, "", "/Fm0 Do")));
  // Both checks get the same run because the decode count is read from it. Three pages and two
  // checks ask for the form six times.
  RunContext run(pdf, PdfALevel::A2b);
  check::check_device_colorspaces(run);
  check::check_device_color_vs_output_intent(run);
  // All findings of the first check come before those of the second, each with pages ascending.
  // Remembering the decoded form must not swallow the repeats: every page still gets its own line.
  EXPECT_EQ(pdfa_fixture::lines(run.issues()),
            (Lines{"6.2.4.3|DeviceRGB used without DefaultRGB or matching OutputIntent@page 1 "
                   "XObject Fm0",
                   "6.2.4.3|DeviceRGB used without DefaultRGB or matching OutputIntent@page 2 "
                   "XObject Fm0",
                   "6.2.4.3|DeviceRGB used without DefaultRGB or matching OutputIntent@page 3 "
                   "XObject Fm0",
                   "6.2.3.3|DeviceRGB used but OutputIntent profile is not RGB@page 1 XObject Fm0",
                   "6.2.3.3|DeviceRGB used but OutputIntent profile is not RGB@page 2 XObject Fm0",
                   "6.2.3.3|DeviceRGB used but OutputIntent profile is not RGB@page 3 XObject "
                   "Fm0"}));
  EXPECT_EQ(run.decode_stats().decodes, 2u);  // the form and the pages' one content
}

// Three checks share one row type here, each with its own table. Keeping the lambdas apart means a
// row sees the findings of one check alone.
TEST(DeviceColor, GroupsImagesAndWarnings) {
  auto groups = [](RunContext& r) { check::check_page_group_colorspaces(r); };
  auto images = [](RunContext& r) { check::check_image_xobject_colorspaces(r); };
  auto warn = [](RunContext& r) { pdfa::check_color_spaces(r); };
  // One pixel of four 8-bit components needs four bytes, hence "xxxx". The indexed image below
  // needs one.
  const std::string im_cmyk =
      stream_obj(20,
                 "/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace "
                 "/DeviceCMYK",
                 "xxxx");
  const std::string im_idx_gray =
      stream_obj(21,
                 "/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed "
                 "/DeviceGray 0 <00>]",
                 "x");
  // Builds form `n` with the given XObject entries and empty content. Images inside it can thus be
  // found only through its resources, not through a Do operator.
  auto form = [](int n, const std::string& xobjects) {
    return stream_obj(
        n, "/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << " + xobjects + " >> >>", "");
  };
  struct Row {
    std::string name, tmpl;
    Lines want;
  } rows[] = {
      {"group DeviceRGB",
       doc({"/Group << /S /Transparency /CS /DeviceRGB >>"}),
       {"6.2.4.3|DeviceRGB without DefaultRGB or matching OutputIntent@page 1 Group"}},
      {"group Indexed on DeviceCMYK; group ICCBased; no group",
       doc({"/Group 10 0 R", "/Group << /S /Transparency /CS [/ICCBased 11 0 R] >>",
            "/Resources << /ColorSpace << /A /DeviceRGB >> >>"},
           obj(10, "<< /S /Transparency /CS [/Indexed /DeviceCMYK 0 <00000000>] >>") +
               stream_obj(11, "/N 3", "")),
       {"6.2.4.3|DeviceCMYK without DefaultCMYK or matching OutputIntent@page 1 Group"}},
  };
  // An Indexed group space is reported under its base, DeviceCMYK. The third page has a device
  // colour space in its resources but no group, and so shows that this check reads the group
  // alone.
  for (const auto& r : rows) EXPECT_EQ(run(r.tmpl, groups), r.want) << r.name;

  // The location names the page but not the form, so the same image found on the page and again
  // inside a form gives two identical lines.
  const std::string cmyk_msg =
      "6.2.4.3|Image Im1 uses DeviceCMYK without DefaultCMYK or matching OutputIntent@page 1";
  // The number of lines shows the depth of the walk. In the nested row, forms 30 and 31 each yield
  // their /Im1, and form 32, a third level down, yields nothing. The form that lists itself is
  // entered as level one and again as level two, which also gives two lines; there the depth limit
  // ends the cycle. Default spaces of a form are not consulted for its images, so the last row
  // still reports.
  Row image_rows[] = {
      {"image on the page and in a form, RGB intent",
       doc({"/Resources << /XObject << /Im1 20 0 R /Fm0 30 0 R >> >>"},
           im_cmyk + form(30, "/Im1 20 0 R") + kRgbProfile, kRgbIntent),
       {cmyk_msg, cmyk_msg}},
      {"two form levels seen, three not",
       doc({"/Resources << /XObject << /A 30 0 R >> >>"},
           im_cmyk + form(30, "/B 31 0 R /Im1 20 0 R") + form(31, "/C 32 0 R /Im1 20 0 R") +
               form(32, "/Im1 20 0 R")),
       {cmyk_msg, cmyk_msg}},
      {"a form listing itself is entered twice",
       doc({"/Resources << /XObject << /A 30 0 R >> >>"},
           im_cmyk + form(30, "/A 30 0 R /Im1 20 0 R")),
       {cmyk_msg, cmyk_msg}},
      {"Indexed on DeviceGray without intent; appearance images; states passed over",
       doc({"/Annots [40 0 R]"},
           im_idx_gray + obj(40, "<< /Subtype /Square /AP << /N 41 0 R /D << /On 41 0 R >> >> >>") +
               stream_obj(41,
                          "/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im2 21 "
                          "0 R >> >>",
                          "")),
       {"6.2.4.3|Image Im2 uses DeviceGray without DefaultGray or OutputIntent@page 1"}},
      {"a form's DefaultCMYK does not allow its images",
       doc({"/Resources << /XObject << /A 30 0 R >> >>"},
           im_cmyk + stream_obj(30,
                                "/Subtype /Form /BBox [0 0 1 1] /Resources << /ColorSpace << "
                                "/DefaultCMYK /DeviceGray >> /XObject << /Im1 20 0 R >> >>",
                                "")),
       {cmyk_msg}},
  };
  for (const auto& r : image_rows) EXPECT_EQ(run(r.tmpl, images), r.want) << r.name;

  const std::string warning =
      "6.2.3|Device-dependent color space DeviceRGB on page 2 without output intent(w)";
  // /CS0 and /CS1 name DeviceRGB directly and give one warning each, which makes two. The Indexed
  // /CS2 adds none, and DefaultRGB does not silence this check.
  const std::string page2 =
      "/Resources << /ColorSpace << /CS0 /DeviceRGB /CS1 /DeviceRGB /CS2 [/Indexed /DeviceRGB 0 "
      "<000000>] /DefaultRGB null >> >>";
  // What silences the warning is an intent of the GTS_PDFA1 kind, whatever its colour: a CMYK
  // profile is enough here although the page uses DeviceRGB. An intent marked GTS_PDFX changes
  // nothing.
  Row warn_rows[] = {
      {"no intent", doc({"", page2}), {warning, warning}},
      {"an intent of another kind",
       doc({"", page2}, kRgbProfile, intents({900}, "GTS_PDFX")),
       {warning, warning}},
      {"a GTS_PDFA1 intent", doc({"", page2}, kCmykProfile, intents({900})), {}},
      {"inherited resources", doc({""}, "", "", page2), {}},
  };
  for (const auto& r : warn_rows) EXPECT_EQ(run(r.tmpl, warn), r.want) << r.name;
}

// Unlike the previous checks, this one compares the colour used with the kind of the output
// intent's profile. A missing intent is reported with the same "is not RGB" words as a wrong one.
TEST(DeviceColor, AgainstTheOutputIntent) {
  auto vs = [](RunContext& r) { check::check_device_color_vs_output_intent(r); };
  // The four contents rg, k, g and rect share object number 10, so a document includes one of
  // them.
  const std::string rg = stream_obj(10, "", "1 0 0 rg " + kRect);
  const std::string k = stream_obj(10, "", "0 0 0 1 k " + kRect);
  const std::string g = stream_obj(10, "", "0.5 g " + kRect);
  const std::string rect = stream_obj(10, "", kRect);
  // Has /N 3 like the RGB profile but "Lab " in its header. Gray passes under RGB and is reported
  // under Lab, so the header's colour space decides and not the number of components.
  const std::string lab = stream_obj(900, "/N 3", profile(128, "mntr", "Lab "));
  // Same colour space as the RGB profile but of class scnr. Under it k is not reported, whereas
  // under the mntr profile it is.
  const std::string scnr = stream_obj(900, "/N 3", profile(128, "scnr", "RGB "));
  // In the last row page 1 paints k under a CMYK profile, which is fine, and the RGB uses follow
  // as form, appearance states, then image. Both states under /N are entered here, whereas the
  // table for the page check expects state dictionaries to be passed over. On page 2 DefaultRGB
  // covers the same image, although its value is null.
  struct Row {
    std::string name, tmpl;
    Lines want;
  } rows[] = {
      {"rg without intent",
       doc({"/Contents 10 0 R"}, rg),
       {"6.2.3.3|DeviceRGB used but OutputIntent profile is not RGB@page 1"}},
      {"rg with DefaultRGB",
       doc({"/Contents 10 0 R /Resources << /ColorSpace << /DefaultRGB null >> >>"}, rg),
       {}},
      {"k under RGB",
       doc({"/Contents 10 0 R"}, k + kRgbProfile, kRgbIntent),
       {"6.2.3.3|DeviceCMYK used but OutputIntent profile is not CMYK@page 1"}},
      {"g under RGB", doc({"/Contents 10 0 R"}, g + kRgbProfile, kRgbIntent), {}},
      {"g under Lab",
       doc({"/Contents 10 0 R"}, g + lab, kRgbIntent),
       {"6.2.3.3|DeviceGray used but OutputIntent profile is incompatible@page 1"}},
      {"implicit gray",
       doc({"/Contents 10 0 R"}, rect),
       {"6.2.3.3|Implicit DeviceGray used without OutputIntent (painting without explicit "
        "color)@page 1"}},
      // A page without content paints in no colour space.
      {"no content", doc({""}), {}},
      {"no content, CMYK intent", doc({""}, kCmykProfile, kRgbIntent), {}},
      {"scanner-class profile", doc({"/Contents 10 0 R"}, k + scnr, kRgbIntent), {}},
      {"page group ICCBased RGB; pattern's own DefaultCMYK under RGB",
       doc({"/Contents 10 0 R /Group << /S /Transparency /CS [/ICCBased 11 0 R] >>",
            "/Resources << /Pattern << /P1 12 0 R /P2 13 0 R >> >>"},
           rg + stream_obj(11, "/N 3", "") +
               stream_obj(12, "/PatternType 1 /Resources << /ColorSpace << /DefaultCMYK null >> >>",
                          "0 0 0 1 k") +
               stream_obj(13, "/PatternType 1", "0 0 0 1 k") + kRgbProfile,
           kRgbIntent),
       {"6.2.3.3|DeviceCMYK used but OutputIntent profile is not CMYK@page 2 Pattern P2"}},
      {"form, image, appearance states; Default spaces cover images",
       doc({"/Contents 10 0 R /Resources << /XObject << /Fm0 11 0 R /Im0 12 0 R >> >> /Annots "
            "[13 0 R]",
            "/Resources << /XObject << /Im0 12 0 R >> /ColorSpace << /DefaultRGB null >> >>"},
           stream_obj(10, "", "0 0 0 1 k /Fm0 Do") + stream_obj(11, "/Subtype /Form", "1 0 0 rg") +
               stream_obj(12, "/Subtype /Image /ColorSpace /DeviceRGB", "") +
               obj(13, "<< /AP << /N << /Off 11 0 R /On 11 0 R >> >> >>") + kCmykProfile,
           kRgbIntent),
       {"6.2.3.3|DeviceRGB used but OutputIntent profile is not RGB@page 1 XObject Fm0",
        "6.2.3.3|DeviceRGB used but OutputIntent profile is not RGB@page 1 AP/N/Off",
        "6.2.3.3|DeviceRGB used but OutputIntent profile is not RGB@page 1 AP/N/On",
        "6.2.3.3|DeviceRGB used but OutputIntent profile is not RGB@page 1 Image Im0"}},
  };
  // In the pattern row P1 and P2 have the same content; the DefaultCMYK in P1's own resources is
  // what spares it a finding.
  for (const auto& r : rows) EXPECT_EQ(run(r.tmpl, vs), r.want) << r.name;
}

}  // namespace

namespace {

// At part 4 a page's own PDF/A output intent governs its device colour.
TEST(DeviceColor, PageLevelOutputIntentAtPartFour) {
  // The intents entry is joined to the page's dictionary, not passed as the catalog argument as in
  // the tests above, so the document has no intent of its own.
  const std::string tmpl = doc({"/Contents 10 0 R " + intents({900})},
                               stream_obj(10, "", "1 0 0 rg " + kRect) + kRgbProfile);
  auto both = [](RunContext& r) {
    check::check_device_colorspaces(r);
    check::check_device_color_vs_output_intent(r);
  };
  // DeviceRGB then matches the page's RGB profile, and neither check reports.
  EXPECT_EQ(run(tmpl, both, PdfALevel::A4), Lines{});
  // The same bytes at part 2: the page's intent is disregarded, so both checks report as if there
  // were none.
  EXPECT_EQ(run(tmpl, both, PdfALevel::A2b),
            (Lines{"6.2.4.3|DeviceRGB used without DefaultRGB or matching OutputIntent@page 1",
                   "6.2.3.3|DeviceRGB used but OutputIntent profile is not RGB@page 1"}));
}

}  // namespace
