// The output-intent queries and the driver's output-intent rule.
#include "pdf-compliance/color/output_intent.hpp"

#include <gtest/gtest.h>

#include "check_util.hpp"
#include "pdf-compliance/core/steps.hpp"

namespace {

using namespace pdf_compliance;
using L = PdfALevel;

// An ICC header of `size` bytes with the given class and colour space.
std::string profile(size_t size, std::string_view cls, std::string_view space) {
  // The class takes bytes 12 to 15 and the colour space bytes 16 to 19, so each is written only
  // where it fits whole.
  std::string p(size, '\0');
  if (size >= 16) p.replace(12, 4, cls);
  // At 19 bytes a replace would swap three bytes for four and lengthen the profile to 20, which
  // would spoil the row that needs 19.
  if (size >= 20) p.replace(16, 4, space);
  return p;
}

// A profile_obj of 0 leaves the /DestOutputProfile entry out.
std::string intent(std::string_view s, int profile_obj) {
  std::string dest = profile_obj ? fmt::format(" /DestOutputProfile {} 0 R", profile_obj) : "";
  return fmt::format("<< /Type /OutputIntent /S /{}{} >>", s, dest);
}

std::string doc(const std::string& intents, const std::vector<std::string>& profiles) {
  std::string extra;
  // Profiles are numbered from 10 in the order given, so intent(s, 10) refers to the first and
  // intent(s, 11) to the second.
  int n = 10;
  for (const auto& p : profiles)
    extra +=
        fmt::format("{{{{obj {} 0}}}}\n", n++) + pdfa_fixture::stream("/N 3", p) + "\nendobj\n";
  return pdfa_fixture::document(pdfa_fixture::packet("2", "B"), extra,
                                "/OutputIntents [" + intents + "]");
}

struct Answers {
  bool has;
  unsigned count;
  std::optional<unsigned> components;
  bool invalid_class;
  pdfa_fixture::Lines rule;  // the driver's rule at 2b
};

// The queries and the rule share one run. The rule comes last, as its findings are read back from
// the run's issues.
Answers ask(const std::string& tmpl, L level = L::A2b) {
  auto pdf = pdfa_fixture::open(tmpl);
  RunContext run(pdf, level);
  Answers a{check::has_output_intent(run),
            check::count_gts_pdfa1_intents(run),
            check::output_intent_profile_components(run),
            check::output_intent_has_invalid_device_class(run),
            {}};
  pdfa::output_intent_rule(run);
  a.rule = pdfa_fixture::lines(run.issues());
  return a;
}

// The class query looks at intents of every kind, so the "scnr" profile of a GTS_PDFX intent is
// invalid though has stays false. Components come from the first GTS_PDFA1 intent only: with RGB
// before CMYK the answer is 3, and where the first has no profile there is none, whatever the
// second holds. With two intents the rule reports the count alone. Twenty bytes are the least that
// give a colour space; Lab then answers 0, which is not the same as no answer and satisfies the
// rule.
TEST(OutputIntents, QueriesAndTheDriversRule) {
  const std::string rgb = profile(128, "mntr", "RGB "), cmyk = profile(128, "prtr", "CMYK");
  const std::string no_profile = "6.2.2|GTS_PDFA1 OutputIntent has no valid DestOutputProfile";
  const std::string two =
      "6.2.2|OutputIntents array has more than one entry with S=GTS_PDFA1 (at most one allowed)";
  struct Row {
    std::string name, tmpl;
    Answers want;
  } rows[] = {
      {"one RGB intent", doc(intent("GTS_PDFA1", 10), {rgb}), {true, 1, 3, false, {}}},
      {"gray",
       doc(intent("GTS_PDFA1", 10), {profile(20, "mntr", "GRAY")}),
       {true, 1, 1, false, {}}},
      {"other kind only",
       doc(intent("GTS_PDFX", 10), {profile(128, "scnr", "CMYK")}),
       {false, 0, std::nullopt, true, {}}},
      {"walk stops at null",
       doc("null " + intent("GTS_PDFA1", 10), {rgb}),
       {false, 0, std::nullopt, false, {}}},
      {"two intents",
       doc(intent("GTS_PDFA1", 10) + intent("GTS_PDFA1", 11), {rgb, cmyk}),
       {true, 2, 3, false, {two}}},
      {"19-byte profile",
       doc(intent("GTS_PDFA1", 10), {profile(19, "mntr", "")}),
       {true, 1, std::nullopt, false, {no_profile}}},
      {"Lab profile",
       doc(intent("GTS_PDFA1", 10), {profile(20, "mntr", "Lab ")}),
       {true, 1, 0, false, {}}},
      {"first intent without profile",
       doc(intent("GTS_PDFA1", 0) + intent("GTS_PDFA1", 10), {cmyk}),
       {true, 2, std::nullopt, false, {two}}},
      {"15-byte profile of another kind",
       doc(intent("GTS_PDFX", 10), {profile(15, "", "")}),
       {false, 0, std::nullopt, false, {}}},
      {"a dictionary in place of the array",
       pdfa_fixture::document(pdfa_fixture::packet("2", "B"), "",
                              "/OutputIntents " + intent("GTS_PDFA1", 0)),
       {false, 0, std::nullopt, false, {}}},
  };
  // Compared field by field, so that a failure names the answer that differs.
  for (const auto& r : rows) {
    Answers a = ask(r.tmpl);
    EXPECT_EQ(a.has, r.want.has) << r.name;
    EXPECT_EQ(a.count, r.want.count) << r.name;
    EXPECT_EQ(a.components, r.want.components) << r.name;
    EXPECT_EQ(a.invalid_class, r.want.invalid_class) << r.name;
    EXPECT_EQ(a.rule, r.want.rule) << r.name;
  }
}

// The same ten-byte profile at three levels: the id changes from 6.2.2 to 6.6.2-oi at part 1, and
// part 4 has no such rule.
TEST(OutputIntents, RuleIdByPartAndNothingAtPart4) {
  std::string bad = doc(intent("GTS_PDFA1", 10), {profile(10, "", "")});
  EXPECT_EQ(ask(bad, L::A1b).rule,
            pdfa_fixture::Lines{"6.6.2-oi|GTS_PDFA1 OutputIntent has no valid DestOutputProfile"});
  EXPECT_TRUE(ask(bad, L::A4).rule.empty());
  EXPECT_TRUE(ask(bad, L::A4f).rule.empty());
}

}  // namespace
