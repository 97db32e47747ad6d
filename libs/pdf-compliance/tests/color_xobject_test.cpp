// Rendering intents, XObject restrictions (JPEG 2000 colour boxes included),
// Separation and DeviceN spaces.
#include <gtest/gtest.h>

#include "color_fixture.hpp"
#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/jpx_header.hpp"
#include "pdf-compliance/color/rendering_intent.hpp"
#include "pdf-compliance/color/xobjects.hpp"

namespace {

using namespace pdf_compliance;
using namespace color_fixture;

// Runs the content scan on bare bytes, with no PDF around them. The span does not own the bytes,
// which is enough because they are used only during the call; the fixed "page 1" becomes the @page
// 1 of the findings.
Lines intents_in(std::string_view content) {
  Issues issues;
  check::check_ri_in_content(
      std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()), "page 1",
      issues);
  return pdfa_fixture::lines(issues);
}

TEST(Intents, InContent) {
  const std::string bad = "6.2.6-ri|Invalid rendering intent '{}'@page 1";
  const std::string bad_inline = "6.2.6|Inline image has invalid /Intent /{}@page 1";
  // The templates are run-time strings, so fmt needs fmt::runtime to skip its compile-time format
  // check.
  auto f = [](const std::string& t, std::string_view v) { return fmt::format(fmt::runtime(t), v); };
  // An ri without a name before it is ignored. Names are compared as written: #50 is the escape
  // for P, yet /#50erceptual is refused and quoted raw, while a byte that is not valid UTF-8 is
  // shown as U+FFFD. Each bad ri operator gets a line, but of two bad inline images only the first
  // does. BI must stand as a token of its own, and a dictionary without ID is not judged.
  struct Row {
    std::string content;
    Lines want;
  } rows[] = {
      {"/Perceptual ri /Saturation\nri", {}},
      {"/perceptual ri", {f(bad, "perceptual")}},
      {"1 ri ri", {}},
      {"/Foo ri /Bar ri", {f(bad, "Foo"), f(bad, "Bar")}},
      {"/#50erceptual ri", {f(bad, "#50erceptual")}},
      {"/\xff ri", {f(bad, "\xef\xbf\xbd")}},
      {"BI /W 1 /Intent /Foo ID x EI BI /W 1 /Intent /Bar ID x EI", {f(bad_inline, "Foo")}},
      {"BI /W 1 /Intent /Perceptual/W 1 ID x EI", {}},
      {"xBI /W 1 /Intent /Foo ID x EI", {}},
      {"BI /I/Foo ID x EI", {}},  // dictionary under 7 bytes
      {"BI /W 1 /Intent /Foo", {}},
      {"BI /Intent\n/Foo\nID", {f(bad_inline, "Foo")}},
  };
  for (const auto& r : rows) EXPECT_EQ(intents_in(r.content), r.want) << r.content;
}

TEST(Intents, StatesFormsAppearancesAndImages) {
  auto ri = [](RunContext& r) {
    check::check_rendering_intents(r);
    check::check_image_xobject_intent(r);
  };
  // Each BadN name marks one place, so a finding tells which path led to it. Bad4 sits in a form
  // inside a form and is expected nowhere: the walk stops at the first level. State B has a string
  // as RI and is passed over. N and D/On share form 11, yet each page lists it once as an
  // appearance.
  const std::string tmpl =
      doc({"/Contents 10 0 R /Resources << /ExtGState << /A << /RI /Foo >> /B << /RI (Foo) >> >> "
           "/XObject << /Fm0 11 0 R /Im0 13 0 R /Im1 14 0 R >> >> /Annots [12 0 R]",
           "/Annots [12 0 R]"},
          stream_obj(10, "", "/Bad1 ri") +
              stream_obj(11,
                         "/Subtype /Form /Resources << /ExtGState << /C << /RI /Bad3 >> >> "
                         "/XObject << /Fm1 15 0 R >> >>",
                         "/Bad2 ri") +
              obj(12, "<< /AP << /N 11 0 R /D << /On 11 0 R >> >> >>") +
              stream_obj(13, "/Subtype /Image /Intent /Saturation", "") +
              stream_obj(14, "/Subtype /Image /Intent /Foo", "") +
              stream_obj(15, "/Subtype /Form", "/Bad4 ri"));
  // Findings go page by page, content before states before forms before annotations; the image
  // line is last because its check runs second. A state inside a form is located by page only,
  // without /XObject or /Annot/AP.
  EXPECT_EQ(run(tmpl, ri),
            (Lines{"6.2.6-ri|Invalid rendering intent 'Bad1'@page 1",
                   "6.2.6-gs|Invalid rendering intent 'Foo' in ExtGState@page 1",
                   "6.2.6-ri|Invalid rendering intent 'Bad2'@page 1/XObject",
                   "6.2.6-gs|Invalid rendering intent 'Bad3' in ExtGState@page 1",
                   "6.2.6-ri|Invalid rendering intent 'Bad2'@page 1/Annot/AP",
                   "6.2.6-gs|Invalid rendering intent 'Bad3' in ExtGState@page 1",
                   "6.2.6-ri|Invalid rendering intent 'Bad2'@page 2/Annot/AP",
                   "6.2.6-gs|Invalid rendering intent 'Bad3' in ExtGState@page 2",
                   "6.2.6-img|Image XObject has invalid rendering intent 'Foo'@page 1"}));
}

// A JP2 file's colour specification box, as opj_compress writes one, with the
// METH and EnumCS bytes patched.
std::string colr(uint8_t meth, uint32_t enum_cs, uint32_t lbox = 15) {
  std::string b = "\0\0\0\x0cjP  \r\n\x87\n";
  // The box length is written big-endian. The default of 15 is the sum of 4 bytes of length, 4 of
  // type, 3 for METH and the two bytes after it, and 4 of EnumCS. The brace lists keep zero bytes,
  // which a C string would end at.
  b += std::string{char(lbox >> 24), char(lbox >> 16), char(lbox >> 8), char(lbox)} + "colr";
  b += std::string{char(meth), 0, 0};
  b += std::string{char(enum_cs >> 24), char(enum_cs >> 16), char(enum_cs >> 8), char(enum_cs)};
  return b;
}

TEST(XObjects, JpegColourSpecificationBoxes) {
  const std::string meth =
      "6.2.8.3|JPEG2000 image Im0 has invalid 'colr' box METH value {} (must "
      "be 0x01, 0x02, or 0x03)@page 1";
  const std::string enumcs =
      "6.2.8.3|JPEG2000 image Im0 uses enumerated colour space {} which is "
      "not permitted (only sRGB=16, greyscale=17, sYCC=18)@page 1";
  auto f = [](const std::string& t, auto v) { return fmt::format(fmt::runtime(t), v); };
  // METH is judged first, and EnumCS only when METH is 1: value 12 is refused there but ignored
  // under METH 2. A length of 14 leaves 3 bytes where EnumCS needs 4, so 12 goes unreported. A
  // length of 8 has no room even for METH, and 100 runs past the data; both hold METH 0 and still
  // give nothing.
  struct Row {
    std::string name, data;
    Lines want;
  } rows[] = {
      {"METH 0", colr(0, 16), {f(meth, "0x00")}},
      {"METH 4", colr(4, 16), {f(meth, "0x04")}},
      {"METH 255", colr(255, 16), {f(meth, "0xff")}},
      {"sRGB", colr(1, 16), {}},
      {"sYCC", colr(1, 18), {}},
      {"CMYK", colr(1, 12), {f(enumcs, 12)}},
      {"METH 2 with any data", colr(2, 12), {}},
      {"box too short for EnumCS", colr(1, 12, 14), {}},
      {"box below 9 bytes", colr(0, 0, 8), {}},
      {"box past the end", colr(0, 0, 100), {}},
      {"no colr", std::string(40, 'x'), {}},
      {"8 bytes", std::string("\0\0\0\x09colr", 8), {}},
  };
  for (const auto& r : rows) {
    Issues issues;
    check::check_jpx_header(
        std::span(reinterpret_cast<const uint8_t*>(r.data.data()), r.data.size()), "Im0", "page 1",
        issues);
    EXPECT_EQ(pdfa_fixture::lines(issues), r.want) << r.name;
  }
}

TEST(XObjects, FormsImagesAndPostScript) {
  // The order of the calls fixes the order in which the expected lists are joined below.
  auto all = [](uint8_t part) {
    return [part](RunContext& r) {
      check::check_form_xobjects(r, part);
      check::check_image_xobjects(r);
      check::check_form_xobject_geometry(r);
      check::check_postscript_xobjects(r, part);
    };
  };
  // Presence is enough for some keys: A's OPI null and D's empty Alternates are both reported. A's
  // BBox passes with three numbers, but B's plain 5 counts as missing. C's Interpolate is true
  // only through object 19, so references are followed. F and G hold the same bad colour box, but
  // G names its filter in an array and gets no line. Z, nested in B, is not reported for its OPI.
  // Two inline images interpolate, yet the page gets one line.
  const std::string tmpl = doc(
      {"/Contents 20 0 R /Resources << /XObject << /A 10 0 R /B 11 0 R /C 12 0 R /D 13 0 R /E 14 "
       "0 R /F 15 0 R /G 16 0 R /H 17 0 R /P 18 0 R >> >> /Annots [21 0 R]"},
      stream_obj(10, "/Subtype /Form /BBox [0 0 10] /PS 1 /Subtype2 /PS /OPI null", "") +
          stream_obj(11,
                     "/Subtype /Form /BBox 5 /Ref << >> /Resources << /XObject << /Z 30 0 R "
                     ">> >>",
                     "") +
          stream_obj(12, "/Subtype /Image /Interpolate 19 0 R", "") +
          stream_obj(13, "/Subtype /Image /Interpolate false /Alternates [] /XDPI 1", "") +
          stream_obj(14, "/Subtype /Image /YDPI 1 /XDPI 1 /OPI << >>", "") +
          stream_obj(15, "/Subtype /Image /Filter /JPXDecode", colr(0, 0)) +
          stream_obj(16, "/Subtype /Image /Filter [/JPXDecode]", colr(0, 0)) +
          stream_obj(17, "/Subtype /Form", "") + stream_obj(18, "/Subtype /PS", "") +
          obj(19, "true") +
          stream_obj(20, "", "BI /W 1 /I true ID x EI BI /Interpolate true ID x EI /A Do /B Do") +
          obj(21, "<< /AP << /N 22 0 R >> >>") +
          stream_obj(22, "/Subtype /Form /Resources << /XObject << /Im9 12 0 R >> >>", "") +
          stream_obj(30, "/Subtype /Form /OPI 1", ""));
  const std::string at = "@page 1";
  // Per form the order is OPI, PS, Subtype2, Ref, whatever the order in the dictionary; A writes
  // OPI last.
  const Lines forms = {
      "6.2.9-form-opi|Form XObject A contains forbidden /OPI key" + at,
      "6.2.9-form-ps|Form XObject A contains forbidden /PS key" + at,
      "6.2.9-form-ps|Form XObject A has Subtype2=PS" + at,
      "6.2.9-form-ref|Form XObject B is a reference XObject (contains /Ref)" + at,
  };
  const Lines images = {
      "6.2.8.1|Image XObject C has /Interpolate true" + at,
      "6.2.7.1|Image XObject D contains forbidden /Alternates key" + at,
      "6.2.8.3|Image XObject E contains forbidden /OPI key" + at,
      "6.2.6|Image XObject E contains forbidden OPI 1.3 keys (XDPI/YDPI)" + at,
      "6.2.8.3|JPEG2000 image F has invalid 'colr' box METH value 0x00 (must be 0x01, 0x02, or "
      "0x03)" +
          at,
      "6.2.8.1|Inline image has /Interpolate true (forbidden in PDF/A)" + at,
      "6.2.8.1|Image XObject Im9 has /Interpolate true@page 1/Annot/AP",
  };
  const Lines geometry = {"6.1.10|Form XObject B missing required /BBox" + at,
                          "6.1.10|Form XObject H missing required /BBox" + at};
  // Of these findings only the rule number of the PostScript XObject depends on the part.
  for (auto [part, rule] : {std::pair<uint8_t, std::string>{1, "6.2.7"},
                            {2, "6.2.9.3"},
                            {3, "6.2.9.3"},
                            {4, "6.2.9"}}) {
    Lines want = forms;
    want.insert(want.end(), images.begin(), images.end());
    want.insert(want.end(), geometry.begin(), geometry.end());
    want.push_back(rule + "|PostScript XObject P is not allowed in PDF/A" + at);
    EXPECT_EQ(run(tmpl, all(part)), want) << int(part);
  }
  // Forms the content never paints are not looked at for their keys.
  std::string unpainted = tmpl;
  // Both texts are 11 characters long, the new one padded with blanks, so stream length and byte
  // offsets stay right. G is an image, which leaves A and B unpainted although they are still in
  // the resources.
  unpainted.replace(unpainted.find("/A Do /B Do"), 11, "/G Do      ");
  const Lines none = run(unpainted, [](RunContext& r) { check::check_form_xobjects(r, 2); });
  EXPECT_EQ(none, Lines{});
}

TEST(Separation, AlternatesConsistencyColorantsAndComponents) {
  // The component limit and its rule number come from the caller: 8 and 6.1.12 here, so the nine
  // names in space E exceed it by one.
  auto checks = [](RunContext& r) {
    check::check_devicen_separation_alternate(r);
    check::check_separation_consistency(r);
    check::check_devicen_colorants(r);
    check::check_devicen_components(r, r.pdf().pages().len(), 8, "6.1.12");
  };
  auto names = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += fmt::format("/Cyan ");
    return s;
  };
  const std::string fn = obj(10, "<< /FunctionType 2 /Domain [0 1] /N 1 >>");
  // In B only Spot2 needs a Colorants entry; Cyan does not. C shows the same for Red, White, All
  // and None, and its ICCBased alternate needs no output intent. D is reported twice, for its
  // device alternate and for the colorant name None.
  const std::string page1 =
      "/Resources << /ColorSpace << /A [/Separation /Spot /DeviceCMYK 10 0 R] /B [/DeviceN "
      "[/Cyan /Spot2] /DeviceRGB 10 0 R] /C [/DeviceN [/Red /White /All /None] [/ICCBased 11 0 "
      "R] 10 0 R] /D [/Separation /None /DeviceGray 10 0 R] /E [/DeviceN [" +
      names(9) + "] /DeviceCMYK 10 0 R] >> >>";
  // A differs from page 1 by a blank only and must count as the same definition. B now defines
  // Spot2 in Colorants, which removes that finding but not the one on its alternate.
  const std::string page2 =
      "/Resources << /ColorSpace << /A [/Separation  /Spot /DeviceCMYK 10 0 R] /B [/DeviceN "
      "[/Cyan /Spot2] /DeviceRGB 10 0 R << /Colorants << /Spot2 [/Separation /Spot2 /DeviceRGB 10 "
      "0 R] >> >>] >> >>";
  const std::string page3 =
      "/Resources << /ColorSpace << /A [/Separation /Spot /DeviceCMYK 10 0 R] /DefaultCMYK "
      "[/ICCBased 12 0 R] >> >>";  // a Default space makes the alternate device independent
  const std::string tmpl =
      doc({page1, page2, page3}, fn + stream_obj(11, "/N 3", "") + stream_obj(12, "/N 4", ""));
  EXPECT_EQ(
      run(tmpl, checks),
      (Lines{
          "6.2.4.4|Separation CS 'A' uses device-dependent alternate DeviceCMYK without "
          "OutputIntent@page 1",
          "6.2.4.4|DeviceN CS 'B' uses device-dependent alternate DeviceRGB without "
          "OutputIntent@page 1",
          "6.2.4.4|Separation CS 'D' uses device-dependent alternate DeviceGray without "
          "OutputIntent@page 1",
          "6.2.4.4|DeviceN CS 'E' uses device-dependent alternate DeviceCMYK without "
          "OutputIntent@page 1",
          "6.2.4.4|Separation CS 'A' uses device-dependent alternate DeviceCMYK without "
          "OutputIntent@page 2",
          "6.2.4.4|DeviceN CS 'B' uses device-dependent alternate DeviceRGB without "
          "OutputIntent@page 2",
          "6.2.6|Separation colorspace uses forbidden colorant name /None",
          "6.2.4.4|DeviceN CS 'B' spot colorant 'Spot2' not defined in Colorants dictionary@page 1",
          "6.1.12|DeviceN has 9 components (max 8)@page 1",
      }));
  // With an output intent the alternates pass.
  const std::string with_intent =
      doc({"/Resources << /ColorSpace << /A [/Separation /S "
           "/DeviceCMYK 10 0 R] >> >>"},
          fn + stream_obj(900, "/N 3", profile(128, "mntr", "RGB ")), intents({900}));
  // The alternate is DeviceCMYK and the intent's profile is RGB: that an intent exists is enough,
  // its colour family is not compared.
  EXPECT_EQ(run(with_intent, checks), Lines{});
}

// One colorant, one colour: two Separation arrays agree when their alternates
// and tint transforms are equal by value, wherever stored and however written.
TEST(Separation, SameColorantByValue) {
  const std::string first = "[/Separation /Spot /DeviceCMYK 10 0 R]";
  // Functions 10 and 11 differ only in key order and in 1 against 1.0, while 12 has another N.
  // Stream 21 holds the program of 20 under ASCIIHexDecode, so data must be compared after
  // decoding and the Filter key left out of account. Profiles 30 and 31 are separate objects with
  // equal bytes.
  const std::string objects =
      obj(10, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>") +
      obj(11, "<< /N 1.0 /C1 [1 0 0 0] /Domain [0 1.0] /FunctionType 2 /C0 [0 0 0 0] >>") +
      obj(12, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 2 >>") +
      stream_obj(20, "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", "{ dup 0 0 0 }") +
      stream_obj(21,
                 "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Filter /ASCIIHexDecode",
                 "7B2064757020302030203020 7D>") +
      stream_obj(22, "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", "{ dup 0 0 1 }") +
      stream_obj(30, "/N 3", "same profile") + stream_obj(31, "/N 3", "same profile") +
      stream_obj(32, "/N 3", "other profile");
  struct Row {
    std::string a, b;
    bool same;
  } rows[] = {
      {first, "[/Separation  /Spot\n/DeviceCMYK 10 0 R]", true},
      {first, "[/Separation /Spot /DeviceCMYK 11 0 R]", true},  // keys reordered, reals
      {first,
       "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 "
       "0] /N 1 >>]",
       true},
      {first, "[/Separation /Spot /DeviceRGB 10 0 R]", false},
      {first, "[/Separation /Spot /DeviceCMYK 12 0 R]", false},
      {"[/Separation /Spot /DeviceCMYK 20 0 R]", "[/Separation /Spot /DeviceCMYK 21 0 R]", true},
      {"[/Separation /Spot /DeviceCMYK 20 0 R]", "[/Separation /Spot /DeviceCMYK 22 0 R]", false},
      {"[/Separation /Spot [/ICCBased 30 0 R] 10 0 R]",
       "[/Separation /Spot [/ICCBased 31 0 R] 10 0 R]", true},
      {"[/Separation /Spot [/ICCBased 30 0 R] 10 0 R]",
       "[/Separation /Spot [/ICCBased 32 0 R] 10 0 R]", false},
  };
  for (const Row& r : rows) {
    const std::string tmpl = doc({"/Resources << /ColorSpace << /A " + r.a + " >> >>",
                                  "/Resources << /ColorSpace << /A " + r.b + " >> >>"},
                                 objects);
    // The first definition met is the reference, and the later one is reported against it. The
    // object numbers are the same for every differing row, since only the text of the two spaces
    // varies.
    const Lines want = r.same ? Lines{}
                              : Lines{
                                    "6.2.4.4|Separation colorant 'Spot' has inconsistent "
                                    "definition (first at obj 11, differs at obj 12)"};
    EXPECT_EQ(run(tmpl, [](RunContext& run) { check::check_separation_consistency(run); }), want)
        << r.a << " vs " << r.b;
  }
}

// A device alternate is acceptable where the device space would be: at part
// 4 under the page's own output intent, or the page group's blending space
// of its family.
TEST(Separation, AlternatesUnderPageAllowancesAtPart4) {
  const std::string objects = obj(10, "<< /FunctionType 2 /Domain [0 1] /N 1 >>") +
                              stream_obj(11, "/N 4", "") +
                              stream_obj(900, "/N 4", profile(128, "prtr", "CMYK"));
  // extra lands in the page dictionary beside the resources, so it can carry the page's own output
  // intent or its group.
  auto page = [](std::string_view alternate, std::string_view extra) {
    return fmt::format("/Resources << /ColorSpace << /S [/Separation /Spot /{} 10 0 R] >> >> {}",
                       alternate, extra);
  };
  const std::string cmyk_group = "/Group << /S /Transparency /CS [/ICCBased 11 0 R] >>";
  auto finding = [](std::string_view alternate) {
    return Lines{fmt::format(
        "6.2.4.4|Separation CS 'S' uses device-dependent alternate {} without OutputIntent@page 1",
        alternate)};
  };
  // At part 4 the two allowances differ in strictness. The page's CMYK intent also admits a
  // DeviceRGB alternate, whereas the CMYK group admits DeviceCMYK and leaves DeviceRGB reported.
  // At part 2 neither helps.
  struct Row {
    std::string page;
    PdfALevel level;
    Lines want;
  } rows[] = {
      {page("DeviceCMYK", intents({900})), PdfALevel::A4, {}},
      {page("DeviceRGB", intents({900})), PdfALevel::A4, {}},
      {page("DeviceCMYK", intents({900})), PdfALevel::A2b, finding("DeviceCMYK")},
      {page("DeviceCMYK", ""), PdfALevel::A4, finding("DeviceCMYK")},
      {page("DeviceCMYK", cmyk_group), PdfALevel::A4, {}},
      {page("DeviceRGB", cmyk_group), PdfALevel::A4, finding("DeviceRGB")},
      {page("DeviceCMYK", cmyk_group), PdfALevel::A2b, finding("DeviceCMYK")},
  };
  // The check takes no part argument, so the level given to run is what separates the A4 rows from
  // the A2b ones.
  for (const Row& r : rows)
    EXPECT_EQ(run(
                  doc({r.page}, objects),
                  [](RunContext& c) { check::check_devicen_separation_alternate(c); }, r.level),
              r.want)
        << r.page << " " << level_name(r.level);
}

}  // namespace
