// Resources named by Type 3 glyph procedures must be the font's own.
#include <gtest/gtest.h>

#include "font_fixture.hpp"

namespace {

using namespace pdf_compliance;
using font_fixture::Lines;
using font_fixture::object;
using font_fixture::stream_object;

// Feeds small generated PDF documents to check_type3_charproc_resources and compares the complete
// list of issues, in order, with lines that finding() composes. The tests place glyph procedures
// as stream objects, hang them on a font in the page's /Font dictionary and collect the issues
// through font_fixture::run. The first test varies the font's own resources and the procedure
// text; the second keeps one failing font and varies the page and the name it is used under.
std::string finding(std::string_view glyph, std::string_view name, std::string_view op,
                    int page = 1, std::string_view font = "T3") {
  // The literal is split after \xa7 because a hex escape takes in every hex digit that follows, so
  // the "6" of the clause number would become part of it.
  return fmt::format(
      "6.2.2|Type3 font {} CharProc {}: resource /{} used via '{}' not declared in font "
      "/Resources (inherited from page \xe2\x80\x94 \xc2\xa7"
      "6.2.2 T2)@page {}",
      font, glyph, name, op, page);
}

TEST(Type3Resources, DeclaredNames) {
  // Im1 is listed only as a colour space and GS1 only as a graphics state, yet the rows expect
  // "/Im1 Do" and "/GS1 sh" to pass: a name declared in one category satisfies an operator of
  // another.
  const std::string declared =
      "/Resources << /ColorSpace << /Im1 /DeviceRGB >> /Font << /F1 1 0 R >> "
      "/ExtGState << /GS1 << >> >> /Properties << /MC0 << >> >> >>";
  struct Row {
    std::string resources, proc;
    Lines expected;
  } rows[] = {
      {"", "/GS1 gs 0 0 m", {finding("a", "GS1", "gs")}},
      {declared, "/GS1 gs /Im1 Do /F1 12 Tf /Im1 cs /Im1 CS /GS1 sh", {}},
      {declared, "/F2 12 Tf", {finding("a", "F2", "Tf")}},
      {declared, "/X1 Do /X2 Do", {finding("a", "X1", "Do")}},
      {declared, "/P1 scn /MC0 BDC /MC1 BDC EMC /Zz SCN", {}},
      {declared, "/GS2gs /F1 12 Tf /F9 Do", {finding("a", "F9", "Do")}},
      {declared, "gs / gs (x) Do", {finding("a", "", "gs")}},
      {"/Resources << /Pattern << /\xC3\xA9 5 >> >>",
       "/\xC3\xA9 sh /\xFF sh",
       {finding("a", "\xEF\xBF\xBD", "sh")}},
  };
  // Two undeclared names in one procedure give one finding, for the first. "/GS2gs" is a single
  // name token, so F9 is the first name reported there.
  for (const Row& r : rows) {
    // Glyph b names no resource, and T1 shares the failing glyph under /Type1, so neither may add
    // a finding.
    const std::string fonts = "/T3 << /Subtype /Type3 " + r.resources +
                              " /CharProcs << /a 110 0 R /b 111 0 R >> >> "
                              "/T1 << /Subtype /Type1 /CharProcs << /a 110 0 R >> >>";
    auto found =
        font_fixture::run(font_fixture::page_fonts(fonts, stream_object(110, "", r.proc) +
                                                              stream_object(111, "", "0 0 d0")),
                          [](RunContext& run) { check::check_type3_charproc_resources(run); });
    EXPECT_EQ(found, r.expected) << r.resources << " | " << r.proc;
  }
}

TEST(Type3Resources, EveryPageAndGlyph) {
  // One font object under two names on three pages; two glyphs of it fail.
  const std::string objects =
      object(120, "<< /Subtype /Type3 /CharProcs << /a 110 0 R /b 111 0 R /c 112 0 R >> >>") +
      stream_object(110, "", "/GS1 gs") + stream_object(111, "", "0 0 d0") +
      stream_object(112, "/Filter /FlateDecode", "not deflate") + stream_object(113, "", "/Im1 Do");
  const std::string page = "/Resources << /Font << /{} 120 0 R >> {} >>";
  // Fonts of forms on the page are not looked into.
  const std::string form =
      "/XObject << /X << /Subtype /Form /Resources << /Font << /T5 120 0 R >> >> >> >>";
  auto found =
      font_fixture::run(font_fixture::pages({fmt::format(fmt::runtime(page), "T3", ""),
                                             fmt::format(fmt::runtime(page), "T4", ""),
                                             fmt::format(fmt::runtime(page), "T3", form)},
                                            objects),
                        [](RunContext& run) { check::check_type3_charproc_resources(run); });
  // The shared font is reported again on each page, under the name that page gives it.
  EXPECT_EQ(found, (Lines{finding("a", "GS1", "gs", 1), finding("a", "GS1", "gs", 2, "T4"),
                          finding("a", "GS1", "gs", 3)}));
}

}  // namespace
