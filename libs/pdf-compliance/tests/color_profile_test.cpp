// Output-intent profiles, ICCBased spaces and profile reuse. Header fields are
// read raw, so most profiles here are bare headers; lcms2 makes real ones with
// a chosen version, class and colour space.
#include <gtest/gtest.h>
#include <lcms2.h>

#include "color_fixture.hpp"
#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/icc_header.hpp"
#include "support/crypto.hpp"

namespace {

using namespace pdf_compliance;
using namespace color_fixture;

// Binds a part number into one callable that runs the six output-intent checks in a fixed order.
// The part reaches only the checks that take it as an argument: run() still opens each document at
// its default level, A2b, so a row for part 1 or 4 does not change what r itself reports.
auto profile_checks = [](uint8_t part) {
  return [part](RunContext& r) {
    check::check_icc_profile_version(r, part);
    check::check_output_intent_icc_signature(r);
    check::check_output_intent_profile_class(r);
    check::check_output_intent_profile(r);
    check::check_output_intent_destref(r);
    check::check_output_intent_consistency_pdfa(r, part);
  };
};

// Builds one empty page and one GTS_PDFA1 intent whose profile is stream object 900. The default
// /N 3 suits RGB, so a CMYK header needs "/N 4" unless the row wants the component mismatch.
std::string one_intent(const std::string& prof, const std::string& dict = "/N 3") {
  return doc({""}, stream_obj(900, dict, prof), intents({900}));
}

// Header fields become readable one by one as the profile grows: 12 bytes are enough for the
// version at byte 8, while the class at 12 to 15 and the space at 16 to 19 need 20 bytes. The size
// rows show the one tolerance allowed: 128 bytes declared as 127 pass when the last byte is a line
// feed, but not when it is zero, and two extra line feeds are reported.
TEST(Profiles, HeadersOfTenTo128Bytes) {
  // Expected lines have the form "clause|message", with "@page n" added for findings tied to a
  // page. This is the shared start of the signature check's messages.
  const std::string sig = "6.2.3.2|OutputIntent ICC profile";
  // One document with the part given to the checks and the complete list of findings. An empty
  // want means that none of the six checks may report anything, so a row also guards against stray
  // findings from its neighbours.
  struct Row {
    std::string name, tmpl;
    uint8_t part;
    Lines want;
  } rows[] = {
      {"10 bytes",
       one_intent(profile(10, "", "")),
       2,
       {"6.2.3.3-iccver|ICC profile too short to parse header",
        sig + " too short to contain a valid header (< 20 bytes)"}},
      {"12 bytes, version 5",
       one_intent(profile(12, "", "", 5)),
       2,
       {"6.2.3.3-iccver|ICC profile version 5.x exceeds maximum v4 for PDF/A-2",
        sig + " too short to contain a valid header (< 20 bytes)"}},
      {"19 bytes",
       one_intent(profile(19, "prtr", "", 2)),
       1,
       {sig + " too short to contain a valid header (< 20 bytes)"}},
      {"20 bytes, RGB", one_intent(profile(20, "mntr", "RGB ", 4)), 3, {}},
      {"version 3 at part 1",
       one_intent(profile(128, "mntr", "RGB ", 3)),
       1,
       {"6.2.3.3-iccver|ICC profile version 3.x exceeds maximum v2 for PDF/A-1"}},
      {"version 4 at part 4", one_intent(profile(128, "mntr", "RGB ", 4)), 4, {}},
      {"declared 3144, holds 3000",
       one_intent(profile(3000, "prtr", "CMYK", 2, 3144), "/N 4"),
       2,
       {sig + " declared size 3144 does not match actual size 3000"}},
      {"one trailing LF past the declared size",
       one_intent(profile(128, "prtr", "CMYK", 2, 127).replace(127, 1, "\n"), "/N 4"),
       2,
       {}},
      {"one trailing byte other than an end-of-line",
       one_intent(profile(128, "prtr", "CMYK", 2, 127), "/N 4"),
       2,
       {sig + " declared size 127 does not match actual size 128"}},
      {"two trailing LFs",
       one_intent(profile(129, "prtr", "CMYK", 2, 127).replace(127, 2, "\n\n"), "/N 4"),
       2,
       {sig + " declared size 127 does not match actual size 129"}},
      {"declared 4 GiB",
       one_intent(profile(128, "prtr", "CMYK", 2, 0xFFFFFFFF), "/N 4"),
       2,
       {sig + " declared size 4294967295 does not match actual size 128"}},
      {"unknown space in 0xFF bytes",
       one_intent(profile(128, "mntr", "\xff\xff\xff\xff")),
       2,
       {sig + " has unknown color space signature '\?\?\?\?' at bytes 16\u201319"}},
      {"CMYK with /N 3",
       one_intent(profile(128, "prtr", "CMYK")),
       2,
       {"6.2.3.2|OutputIntent DestOutputProfile /N 3 does not match ICC profile color space "
        "component count 4"}},
      {"CMY with /N 3; FCLR with /N 3; ncl", one_intent(profile(128, "prtr", "CMY ")), 2, {}},
      {"FCLR with /N 3", one_intent(profile(128, "prtr", "FCLR")), 2, {}},
      {"ncl with /N 7", one_intent(profile(128, "prtr", "ncl "), "/N 7"), 2, {}},
      {"6CLR with /N 4",
       one_intent(profile(128, "prtr", "6CLR"), "/N 4"),
       2,
       {"6.2.3.2|OutputIntent DestOutputProfile /N 4 does not match ICC profile color space "
        "component count 6"}},
      {"/N 4.0 is not an integer", one_intent(profile(128, "prtr", "GRAY"), "/N 4.0"), 2, {}},
      {"scanner class",
       one_intent(profile(128, "scnr", "RGB ")),
       2,
       {"6.2.3|OutputIntent profile device class is 'scnr', expected 'prtr' or 'mntr'"}},
      {"class not UTF-8",
       one_intent(profile(128, "\xc0\x80zz", "RGB ")),
       2,
       {"6.2.3|OutputIntent profile device class is '?', expected 'prtr' or 'mntr'"}},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row name tells
  // which one failed.
  for (const auto& r : rows) EXPECT_EQ(run(r.tmpl, profile_checks(r.part)), r.want) << r.name;
}

// Intents are compared by the object they refer to, not by profile content: objects 7 and 9 hold
// the same bytes and are still reported as different, under a clause that depends on the part. A
// direct value such as 5 counts both as a missing profile and as a different one. Missing profiles
// are reported once per intent, the forbidden reference once per document.
TEST(Profiles, IntentsWithoutProfilesReferencesAndSharing) {
  const std::string p7 = stream_obj(7, "/N 3", profile(128, "mntr", "RGB ", 2));
  const std::string p9 = stream_obj(9, "/N 3", profile(128, "mntr", "RGB ", 2));
  // Also names profile 7, so two copies of this intent agree on their profile and the forbidden
  // reference is the only finding.
  const std::string ref =
      "<< /S /GTS_PDFX /DestOutputProfileRef << /URL (x) >> /DestOutputProfile 7 0 R >>";
  struct Row {
    std::string name, tmpl;
    uint8_t part;
    Lines want;
  } rows[] = {
      {"two GTS_PDFA1 intents without profile",
       doc({""}, "", intents({0, 0})),
       2,
       {"6.2.3.2|OutputIntent GTS_PDFA1 missing DestOutputProfile (ICC profile)",
        "6.2.3.2|OutputIntent GTS_PDFA1 missing DestOutputProfile (ICC profile)"}},
      {"two DestOutputProfileRef, one issue",
       doc({""}, p7, "/OutputIntents [" + ref + ref + "]"),
       2,
       {"6.2.3|OutputIntent contains forbidden /DestOutputProfileRef entry"}},
      {"7 0 R twice", doc({""}, p7, intents({7, 7})), 2, {}},
      {"7 0 R and 9 0 R, part 1",
       doc({""}, p7 + p9, intents({7, 9})),
       1,
       {"6.6.1|Multiple OutputIntents have different DestOutputProfile indirect objects"}},
      {"7 0 R and 9 0 R, part 2",
       doc({""}, p7 + p9, intents({7, 9})),
       2,
       {"6.2.2|Multiple OutputIntents have different DestOutputProfile indirect objects"}},
      {"7 0 R and a direct profile, part 4",
       doc({""}, p7,
           "/OutputIntents [<< /S /GTS_PDFA1 /DestOutputProfile 7 0 R >> << /S /GTS_PDFA1 "
           "/DestOutputProfile 5 >>]"),
       4,
       {"6.2.3.2|OutputIntent GTS_PDFA1 missing DestOutputProfile (ICC profile)",
        "6.2.3|Multiple OutputIntents have different DestOutputProfile indirect objects"}},
  };
  for (const auto& r : rows) EXPECT_EQ(run(r.tmpl, profile_checks(r.part)), r.want) << r.name;
}

// A real profile made by lcms2 with the given version, class and space.
std::string lcms_profile(double version, cmsProfileClassSignature cls, bool cmyk) {
  // The handle comes from one of two constructors; both branches set it, and it is closed once
  // after saving.
  cmsHPROFILE h;
  if (cmyk) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0);
    // All four channels share one identity curve, so it is freed once, not four times. Freeing it
    // before the profile is saved is fine because the device link keeps its own copy.
    cmsToneCurve* curves[4] = {curve, curve, curve, curve};
    h = cmsCreateLinearizationDeviceLink(cmsSigCmykData, curves);
    cmsFreeToneCurve(curve);
  } else {
    h = cmsCreate_sRGBProfile();
  }
  // Version and class are header fields, so both must be set before saving. Setting the class also
  // replaces the link class that the CMYK constructor gives, which lets the profile pass as an
  // output profile.
  cmsSetProfileVersion(h, version);
  cmsSetDeviceClass(h, cls);
  cmsUInt32Number n = 0;
  // The first call has no buffer and only stores the needed size in n; the second fills a string
  // of exactly that size.
  cmsSaveProfileToMem(h, nullptr, &n);
  std::string out(n, '\0');
  cmsSaveProfileToMem(h, out.data(), &n);
  cmsCloseProfile(h);
  return out;
}

// Each profile is embedded with the default /N 3, which is why the CMYK one, with four components,
// is reported. The version is judged by its major number: 2.1 passes at part 1 and 4.3 does not.
// The input class is written as 'scnr' in the header.
TEST(Profiles, RealProfilesFromTheColourLibrary) {
  struct Row {
    std::string name, prof;
    uint8_t part;
    Lines want;
  } rows[] = {
      {"sRGB v2 display", lcms_profile(2.1, cmsSigDisplayClass, false), 1, {}},
      {"sRGB v4 display at part 1",
       lcms_profile(4.3, cmsSigDisplayClass, false),
       1,
       {"6.2.3.3-iccver|ICC profile version 4.x exceeds maximum v2 for PDF/A-1"}},
      {"sRGB as an input profile",
       lcms_profile(4.3, cmsSigInputClass, false),
       2,
       {"6.2.3|OutputIntent profile device class is 'scnr', expected 'prtr' or 'mntr'"}},
      {"CMYK link under /N 3",
       lcms_profile(4.3, cmsSigOutputClass, true),
       2,
       {"6.2.3.2|OutputIntent DestOutputProfile /N 3 does not match ICC profile color space "
        "component count 4"}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(run(one_intent(r.prof), profile_checks(r.part)), r.want) << r.name;
}

// /N is compared with two things separately: the profile's colour space and the device space in
// /Alternate. Lab is accepted in either place in these rows. A real number such as 3.0 yields
// neither a missing-key finding nor a mismatch.
TEST(Profiles, ICCBasedSpaces) {
  auto alt = [](RunContext& r) { check::check_iccbased_alternate(r); };
  auto page = [](const std::string& spaces) {
    return "/Resources << /ColorSpace << " + spaces + " >> >>";
  };
  // One byte short of holding the colour space at 16 to 19, so the profile comparison has nothing
  // to read, while /N 3 must still be compared with the DeviceCMYK alternate.
  const std::string p19 = profile(19, "", "");
  struct Row {
    std::string name, dict, data;
    Lines want;
  } rows[] = {
      {"no /N",
       "",
       profile(128, "mntr", "RGB "),
       {"6.2.3.2|ICCBased CS 'CS0' missing required /N key@page 1"}},
      {"/N 3, CMYK profile",
       "/N 3",
       profile(128, "prtr", "CMYK"),
       {"6.2.3.2|ICCBased CS 'CS0' has /N 3 but ICC profile color space is 'CMYK' (expects "
        "N=4)@page 1"}},
      {"/N 3, Lab profile", "/N 3", profile(128, "prtr", "Lab "), {}},
      {"/N 4, DeviceRGB alternate",
       "/N 4 /Alternate /DeviceRGB",
       profile(128, "prtr", "CMYK"),
       {"6.2.4.2|ICCBased CS 'CS0' has N=4 but Alternate=DeviceRGB expects 3 components@page 1"}},
      {"/N 4, Lab alternate", "/N 4 /Alternate /Lab", profile(128, "prtr", "CMYK"), {}},
      {"/N 3, 19 bytes, DeviceCMYK alternate",
       "/N 3 /Alternate /DeviceCMYK",
       p19,
       {"6.2.4.2|ICCBased CS 'CS0' has N=3 but Alternate=DeviceCMYK expects 4 components@page 1"}},
      {"/N 3.0", "/N 3.0 /Alternate /DeviceCMYK", profile(128, "prtr", "CMYK"), {}},
      {"undecodable profile", "/N 3 /Filter /FlateDecode /Alternate /DeviceRGB", "junk", {}},
  };
  // CS1 is a plain device space beside the tested one and must add no finding in any row.
  for (const auto& r : rows) {
    auto tmpl =
        doc({page("/CS0 [/ICCBased 10 0 R] /CS1 /DeviceRGB")}, stream_obj(10, r.dict, r.data));
    EXPECT_EQ(run(tmpl, alt), r.want) << r.name;
  }
  // Shared resources: reported per page; resources behind a reference read.
  auto shared =
      doc({"/Resources 11 0 R", "/Resources 11 0 R"},
          stream_obj(10, "", "") + obj(11, "<< /ColorSpace << /CS0 [/ICCBased 10 0 R] >> >>"));
  // Object 10 has neither /N nor data, which gives one finding for each of the two pages that
  // refer to object 11.
  EXPECT_EQ(run(shared, alt), (Lines{"6.2.3.2|ICCBased CS 'CS0' missing required /N key@page 1",
                                     "6.2.3.2|ICCBased CS 'CS0' missing required /N key@page 2"}));
}

// A CMYK space in use is reported when it shares the intent's profile, either as the same object
// or as the same profile in another stream. /N decides what counts as CMYK here: the same bytes
// under /N 3 give no finding. A group colour space counts like an intent, and a Separation is
// followed into its alternate.
TEST(Profiles, ReuseOfTheOutputIntentProfile) {
  auto reuse = [](RunContext& r) { check::check_iccbased_cmyk_not_identical_to_outputintent(r); };
  const std::string cmyk = profile(200, "prtr", "CMYK");
  // Changes one byte of a copy, leaving cmyk intact. The Profile ID fills bytes 84 to 99, so 90
  // falls inside it, while 83 and 100 are the bytes just before and after it.
  auto with_byte = [&](size_t at, char v) {
    std::string p = cmyk;
    p[at] = v;
    return p;
  };
  // The number filled in is the zero-based place in the file of the object whose resources define
  // the space, not the profile's number. With objects 1, 2, 8, 20 and 1000 in order, page 1000 is
  // 4; one more object before it makes it 5. For the space inside form 14, after 1, 2 and 8, it is
  // 3.
  const std::string same_obj =
      "6.2.4.2|ICCBased colorspace 'CS0' (obj {}) reuses the same ICC "
      "profile object as the OutputIntent DestOutputProfile or "
      "transparency group color space";
  const std::string same_bytes =
      "6.2.4.2|ICCBased colorspace 'CS0' (obj {}) uses a CMYK ICC profile with identical content "
      "to the OutputIntent DestOutputProfile (different stream objects but same profile bytes)";
  // Objects in file order: 1 catalog, 2 pages, 8, 9, 12, 13 (when given), the
  // content 20, page 1000. Only spaces the content selects are in use.
  auto page_doc = [](const std::string& spaces, const std::string& objects,
                     const std::string& intent, const std::string& content = "/CS0 cs /CS1 CS") {
    // The default content selects CS0 for filling and CS1 for stroking, so rows that define just
    // CS0 still have it in use.
    return doc({"/Resources << /ColorSpace << " + spaces + " >> >> /Contents 20 0 R"},
               objects + stream_obj(20, "", content), intent);
  };
  const std::string p8 = stream_obj(8, "/N 4", cmyk);
  struct Row {
    std::string name, tmpl;
    Lines want;
  } rows[] = {
      {"the intent's own object",
       page_doc("/CS0 [/ICCBased 8 0 R]", p8, intents({8})),
       {fmt::format(fmt::runtime(same_obj), 4)}},
      {"/N 3 profiles",
       page_doc("/CS0 [/ICCBased 8 0 R]", stream_obj(8, "/N 3", cmyk), intents({8})),
       {}},
      {"same bytes in another stream",
       page_doc("/CS0 [/ICCBased 9 0 R]", p8 + stream_obj(9, "/N 4", cmyk), intents({8})),
       {fmt::format(fmt::runtime(same_bytes), 5)}},
      // A stored ID that is not the body's digest names another profile.
      {"another Profile ID",
       page_doc("/CS0 [/ICCBased 9 0 R]", p8 + stream_obj(9, "/N 4", with_byte(90, 7)),
                intents({8})),
       {}},
      {"byte 83 differs",
       page_doc("/CS0 [/ICCBased 9 0 R]", p8 + stream_obj(9, "/N 4", with_byte(83, 7)),
                intents({8})),
       {}},
      {"byte 100 differs",
       page_doc("/CS0 [/ICCBased 9 0 R]", p8 + stream_obj(9, "/N 4", with_byte(100, 7)),
                intents({8})),
       {}},
      {"a form's group space, no intent",
       page_doc("/CS0 [/ICCBased 12 0 R]",
                stream_obj(12, "/N 4", cmyk) +
                    stream_obj(13,
                               "/Subtype /Form /Group << /S /Transparency /CS [/ICCBased 12 "
                               "0 R] >>",
                               ""),
                ""),
       {fmt::format(fmt::runtime(same_obj), 5)}},
      {"Separation alternate",
       page_doc("/CS0 [/Separation /Spot [/ICCBased 8 0 R] 9 0 R]",
                p8 + obj(9, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"), intents({8})),
       {fmt::format(fmt::runtime(same_obj), 5)}},
      {"Separation with a device alternate",
       page_doc("/CS0 [/Separation /Spot /DeviceCMYK 9 0 R]",
                p8 + obj(9, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"), intents({8})),
       {}},
      {"two offenders, one issue",
       page_doc("/CS0 [/ICCBased 8 0 R] /CS1 [/ICCBased 8 0 R]", p8, intents({8})),
       {fmt::format(fmt::runtime(same_obj), 4)}},
      // Spaces the content does not select are not in use.
      {"defined, not selected",
       page_doc("/CS0 [/ICCBased 8 0 R]", p8, intents({8}), "/CS1 cs 0 0 0 1 sc"),
       {}},
      {"selected by a form's content",
       doc({"/Resources << /XObject << /X 14 0 R >> >> /Contents 20 0 R"},
           p8 +
               stream_obj(14,
                          "/Type /XObject /Subtype /Form /Resources << /ColorSpace << /C#30 "
                          "[/ICCBased 8 0 R] >> >>",
                          "/C#30 cs") +
               stream_obj(20, "", "/X Do"),
           intents({8})),
       {"6.2.4.2|ICCBased colorspace 'C0' (obj 3) reuses the same ICC profile object as the "
        "OutputIntent DestOutputProfile or transparency group color space"}},
      {"scanner-class intent",
       page_doc("/CS0 [/ICCBased 8 0 R]", stream_obj(8, "/N 4", profile(200, "scnr", "CMYK")),
                intents({8})),
       {}},
  };
  // The checks read r alone here, so the rows need no part and run at the default level.
  for (const auto& r : rows) EXPECT_EQ(run(r.tmpl, reuse), r.want) << r.name;
}

}  // namespace

namespace {

// Profiles are one by their Profile ID, or by the MD5 digest it would hold
// when it is zero.
TEST(Profiles, SameProfileByProfileId) {
  using pdf_compliance::check::same_profile_by_id;
  const std::string base = color_fixture::profile(128, "prtr", "CMYK");
  // Overwrites bytes in a copy without changing its length, so every other header field keeps its
  // offset.
  auto with = [&](size_t at, std::string_view bytes) {
    return std::string(base).replace(at, bytes.size(), bytes);
  };
  // Computes the digest a Profile ID would hold: the flags at 44 to 47 and the rendering intent at
  // 64 to 67 are zeroed first, which is why a change at byte 64 leaves two profiles equal. The ID
  // field itself is not cleared here, so the argument must come with bytes 84 to 99 already zero,
  // as base does.
  auto md5_of = [](std::string p) {
    p.replace(44, 4, std::string(4, '\0'));
    p.replace(64, 4, std::string(4, '\0'));
    const auto d = support::crypto::md5(
        {support::crypto::Span(reinterpret_cast<const uint8_t*>(p.data()), p.size())});
    return std::string(d.begin(), d.end());
  };
  // The span only points into the string, which must outlive it; the strings in rows do.
  auto bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  // Sixteen bytes each, the exact width of the ID field, and not zero, so they are taken as stored
  // IDs.
  const std::string id_a(16, 'a'), id_b(16, 'b');
  struct Row {
    std::string name, x, y;
    bool same;
  } rows[] = {
      {"both IDs zero, one body", base, base, true},
      {"both IDs zero, bodies differ", base, with(100, "x"), false},
      {"rendering intent aside", base, with(64, "\1"), true},
      {"stored IDs differ over one body", with(84, id_a), with(84, id_b), false},
      {"equal stored IDs over different bodies", with(84, id_a),
       with(100, "x").replace(84, 16, id_a), true},
      {"a zero ID against its digest", base, with(84, md5_of(base)), true},
      {"shorter than a header", "abc", "abc", true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(same_profile_by_id(bytes(r.x), bytes(r.y)), r.same) << r.name;
}

}  // namespace
