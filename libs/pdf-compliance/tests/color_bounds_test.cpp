// The colour checks on long and hostile documents: the 1000-page bounds,
// inherited resources, forms that list each other, a decompression bomb and
// a DeviceN of a million colorants finish with bounded findings.
#include <gtest/gtest.h>
#include <zlib.h>

#include "color_fixture.hpp"
#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/device_images.hpp"
#include "pdf-compliance/core/driver.hpp"

namespace {

using namespace pdf_compliance;
using namespace color_fixture;

// Adds one per issue whose message contains the text, however often it occurs there. The location
// is a separate field and is not searched, so the page number plays no part in a match.
size_t count(const Issues& issues, std::string_view part_of_message) {
  size_t n = 0;
  for (const auto& i : issues) n += i.message.find(part_of_message) != std::string::npos;
  return n;
}

// Two of the three checks stop after 1000 pages and the third covers all 1200. The exact counts
// pin down both behaviours, so moving a bound has to show up here.
TEST(ColorBounds, TwelveHundredPages) {
  // One page repeated, as qpdf --empty --pages repeats it: shared resources.
  std::vector<std::string> pages(1200, "/Resources 10 0 R /Contents 12 0 R");
  // Each page yields one finding per check: image 11 is DeviceCMYK, /S has a DeviceCMYK alternate,
  // and content 12 sets colour with k. A count therefore equals the number of pages visited.
  auto pdf = pdfa_fixture::open(doc(
      pages, obj(10,
                 "<< /XObject << /Im0 11 0 R >> /ColorSpace << /S [/Separation /Spot /DeviceCMYK "
                 "13 0 R] >> >>") +
                 stream_obj(11, "/Subtype /Image /ColorSpace /DeviceCMYK", "") +
                 stream_obj(12, "", "0 0 0 1 k") +
                 obj(13, "<< /FunctionType 2 /Domain [0 1] /N 1 >>")));
  // One run serves the three checks. Issues pile up in it, so each count looks for words that
  // belong to one kind of message, and the decode count at the end covers the whole sequence.
  RunContext run(pdf, PdfALevel::A2b);
  check::check_image_xobject_colorspaces(run);
  EXPECT_EQ(count(run.issues(), "Image Im0 uses DeviceCMYK"), 1000u);
  check::check_devicen_separation_alternate(run);
  EXPECT_EQ(count(run.issues(), "device-dependent alternate"), 1000u);
  check::check_device_colorspaces(run);
  EXPECT_EQ(count(run.issues(), "DeviceCMYK used without"), 1200u);
  EXPECT_EQ(run.decode_stats().decodes, 1u);  // the content stream, once for 1200 pages
}

TEST(ColorBounds, InheritedResourcesAreNotRead) {
  // Passed as the fourth argument of doc, which places it above the page, while the page itself
  // has no /Resources. The entries are of the kinds the checks below look at, such as device
  // spaces, a transfer function, intents and a form with rg.
  const std::string res =
      "/Resources << /ColorSpace << /C /DeviceCMYK /S [/Separation /Spot /DeviceRGB 10 0 R] /D "
      "[/DeviceN [/Spot] /DeviceRGB 10 0 R] >> /ExtGState << /G << /TR 1 /BM /Foo /HT << "
      "/HalftoneType 9 >> /RI /Foo >> >> /XObject << /Im0 11 0 R /F 12 0 R >> >>";
  auto pdf = pdfa_fixture::open(
      doc({""},
          obj(10, "<< /FunctionType 2 /Domain [0 1] /N 1 >>") +
              stream_obj(
                  11, "/Subtype /Image /ColorSpace /DeviceRGB /Interpolate true /Intent /Foo", "") +
              stream_obj(12, "/Subtype /Form /OPI 1", "1 0 0 rg"),
          "", res));
  RunContext run(pdf, PdfALevel::A1b);
  // The unary plus turns each captureless lambda into a plain function pointer. Without it every
  // lambda would have its own type and the braced list could not deduce a common element type.
  for (const auto& step : {+[](RunContext& r) { check::check_device_colorspaces(r); },
                           +[](RunContext& r) { check::check_image_xobject_colorspaces(r); },
                           +[](RunContext& r) { pdfa::check_color_spaces(r); },
                           +[](RunContext& r) { check::check_iccbased_alternate(r); },
                           +[](RunContext& r) { check::check_devicen_separation_alternate(r); },
                           +[](RunContext& r) { check::check_devicen_colorants(r); },
                           +[](RunContext& r) { check::check_rendering_intents(r); },
                           +[](RunContext& r) { check::check_image_xobject_intent(r); },
                           +[](RunContext& r) { check::check_image_xobjects(r); },
                           +[](RunContext& r) { check::check_form_xobjects(r, 1); },
                           +[](RunContext& r) { check::check_halftone_and_transfer(r); },
                           +[](RunContext& r) { check::check_blending_modes(r, 1); }})
    step(run);
  // The page, without content, paints nothing either.
  check::check_device_color_vs_output_intent(run);
  // Compared once after thirteen checks on the same run, so a single finding from one of them
  // fails the test and its text shows which.
  EXPECT_EQ(pdfa_fixture::lines(run.issues()), Lines{});
}

// Every form uses object 10 as its resources, and object 10 lists all the forms. Following the
// lists without a limit would give 10000 times 10000 visits at the second level already.
TEST(ColorBounds, TenThousandFormsListingEachOther) {
  // The forms take object numbers 2000 to 11999, clear of objects 4, 5 and 10.
  constexpr int kForms = 10000;
  std::string all;
  for (int i = 0; i < kForms; ++i) all += fmt::format("/F{} {} 0 R ", i, 2000 + i);
  std::string objects = obj(10, "<< /XObject << " + all + " >> >>");
  for (int i = 0; i < kForms; ++i)
    objects +=
        stream_obj(2000 + i, "/Subtype /Form /BBox [0 0 1 1] /Resources 10 0 R", "1 0 0 rg /F0 Do");
  // With a metadata stream, so that the run takes its main road.
  objects += stream_obj(4, "/Type /Metadata /Subtype /XML", pdfa_fixture::packet("2", "B"));
  // The page content paints each form by name, because a form that the content does not paint is
  // left out of the page's device colour findings.
  std::string paint_all;
  for (int i = 0; i < kForms; ++i) paint_all += fmt::format("/F{} Do ", i);
  objects += stream_obj(5, "", paint_all);
  auto pdf =
      pdfa_fixture::open(doc({"/Resources 10 0 R /Contents 5 0 R"}, objects, "/Metadata 4 0 R"));
  // Runs the full validation instead of single checks, so the limits must hold for all of them
  // together.
  auto report = pdfa::validate(pdf, PdfALevel::A2b);
  // Every form once under the page's own rules; the image walk stops at its bound.
  EXPECT_EQ(count(report.issues, "DeviceRGB used without DefaultRGB"), size_t(kForms));
  EXPECT_EQ(count(report.issues, "Form XObject F"), size_t(0));
  // The message counted above accounts for 10000 issues, so more than 10000 others must come from
  // the remaining checks.
  EXPECT_GT(report.issues.size(), size_t(2 * kForms));
}

// Compresses `zeros` copies of the digit '0', not NUL bytes, into one zlib stream. The input is
// fed from a single 1 MiB block that is used again and again, so memory use does not grow with the
// uncompressed size.
std::string deflate(size_t zeros) {
  // The empty braces matter: deflateInit reads the allocator fields, and null there selects zlib's
  // default allocator.
  z_stream z{};
  deflateInit(&z, Z_BEST_SPEED);
  std::vector<uint8_t> in(1 << 20, '0'), out(1 << 20);
  std::string result;
  size_t left = zeros;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    size_t n = std::min(left, in.size());
    left -= n;
    // Z_FINISH goes with the last block. For 150 MiB that is the 150th round, when `left` reaches
    // 0; it also ends the outer loop.
    flush = left ? Z_NO_FLUSH : Z_FINISH;
    z.next_in = in.data();
    z.avail_in = uInt(n);
    // A completely filled output buffer may mean that more output is waiting, so deflate is called
    // again until it leaves room.
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      // Finds zlib's function through its z_stream argument, since the helper of the same name
      // hides the global one from ordinary lookup.
      deflate(&z, flush);
      result.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return result;
}

// Stream 11 is named both as a Type 3 glyph procedure and as a soft mask group, on 50 pages, and
// two checks ask for it. One decode in total shows that the failed result is remembered across all
// of these.
TEST(ColorBounds, DecompressionBombAsAGlyphProcedure) {
  // 150 MiB of zeros in 150 KiB, past what the inflater keeps (100 MiB): the
  // procedure is inflated and scanned once, whichever page names it.
  const std::string bomb = deflate(size_t{150} << 20);
  std::vector<std::string> pages(
      50,
      "/Resources << /Font << /T 10 0 R >> /ExtGState << /G << /SMask << /G 11 0 R >> >> >> >>");
  auto pdf = pdfa_fixture::open(
      doc(pages, obj(10, "<< /Type /Font /Subtype /Type3 /CharProcs << /a 11 0 R >> >>") +
                     stream_obj(11, "/Filter /FlateDecode", bomb)));
  RunContext run(pdf, PdfALevel::A2b);
  check::check_device_colorspaces(run);
  check::check_device_color_vs_output_intent(run);
  EXPECT_EQ(count(run.issues(), "CharProc"), 0u);
  EXPECT_EQ(run.decode_stats().decodes, 1u);  // the failure is kept too
}

// The million names are the same one, so the spot colorant is reported once, while the component
// count still takes in every entry.
TEST(ColorBounds, AMillionColorantDeviceN) {
  std::string names;
  for (int i = 0; i < 1000000; ++i) names += "/a ";
  auto pdf = pdfa_fixture::open(
      doc({"/Resources << /ColorSpace << /D [/DeviceN [" + names + "] /DeviceGray 10 0 R] >> >>"},
          obj(10, "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>")));
  RunContext run(pdf, PdfALevel::A2b);
  check::check_devicen_colorants(run);
  EXPECT_EQ(count(run.issues(), "spot colorant 'a'"), 1u);
  check::check_devicen_components(run, pdf.pages().len(), 32, "6.1.13");
  EXPECT_EQ(run.issues().back().message, "DeviceN has 1000000 components (max 32)");
}

TEST(ColorBounds, ADeviceNOfManyNamesSharedByEveryPage) {
  // Every check that walks the pages' colour spaces reads the shared space
  // for each of the 200 pages and reports on each.
  std::string names;
  for (int i = 0; i < 100000; ++i) names += "/a ";
  // All pages point at the one resource dictionary 11, which holds the DeviceN space and a plain
  // DeviceGray for the checks that look at names.
  auto pdf = pdfa_fixture::open(doc(std::vector<std::string>(200, "/Resources 11 0 R"),
                                    obj(10, "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>") +
                                        obj(11, "<< /ColorSpace << /D [/DeviceN [" + names +
                                                    "] /DeviceGray 10 0 R] /G /DeviceGray >> >>")));
  RunContext run(pdf, PdfALevel::A2b);
  check::check_devicen_colorants(run);
  check::check_devicen_components(run, pdf.pages().len(), 32, "6.1.13");
  check::check_devicen_separation_alternate(run);
  check::check_device_colorspaces(run);
  check::check_iccbased_alternate(run);
  pdfa::check_color_spaces(run);
  // These messages come from six checks on one run. A count of 200 means one finding per page;
  // reading the names anew each time would mean 200 times 100000, or 20 million names, for a
  // single check.
  for (std::string_view message :
       {"spot colorant 'a'", "DeviceN has 100000 components", "uses device-dependent alternate",
        "ColorSpace D has DeviceGray alternate", "DeviceGray in ColorSpace resources",
        "Device-dependent color space DeviceGray"})
    EXPECT_EQ(count(run.issues(), message), 200u) << message;
}

}  // namespace
