// The driver: the order of its calls at each level, the short road, and its
// own rules (identification, encryption, end of file).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "check_util.hpp"
#include "pdf-compliance/core/steps.hpp"

namespace {

using namespace pdf_compliance;
using pdfa_fixture::Lines;
using L = PdfALevel;

// Runs the validator with a callback that turns its calls into text lines, and compares those
// lines with recorded files, one for each of six levels. Other tests give the driver's own rules,
// such as identification and end of file, prepared issues or bytes and look at what they add.
// Recorded runs and the encrypted sample are found below the directory named by an environment
// variable, or below the working directory when it is not set, so a run from elsewhere without the
// variable finds no files.
std::string source_dir() {
  const char* s = std::getenv("TARNWICK_SOURCE");
  return std::string(s ? s : ".") + "/libs/pdf-compliance/tests/fixtures/";
}

// A call becomes "step name", followed by its arguments in parentheses if it has some, as in "16
// pdfa::check_xref_syntax_pdfa (level=2b)". Recorded files hold exactly this form, so changing it
// invalidates them.
Lines record(const pdf_syntax::Pdf& pdf, L level, ComplianceReport* report = nullptr) {
  Lines calls;
  auto r = pdfa::validate(pdf, level, [&](int step, std::string_view call, std::string_view args) {
    std::string line = std::to_string(step) + " " + std::string(call);
    if (!args.empty()) line += " (" + std::string(args) + ")";
    calls.push_back(line);
  });
  if (report) *report = std::move(r);
  return calls;
}

// A file that can't be opened gives an empty list rather than an error, so a missing recording
// shows up as a failed comparison.
Lines read_lines(const std::string& path) {
  std::ifstream in(path);
  Lines out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Driver, RecordedRunFollowsTheStepsAtEachLevel) {
  // Steps that must not run at a level. The set is compared for equality below, so a step that
  // starts running where it is listed fails the test just as one that stops running elsewhere.
  const std::map<L, std::set<int>> gated_away = {
      {L::A1a, {56, 64, 65, 80, 92}}, {L::A1b, {56, 64, 65, 80, 92}},
      {L::A2b, {64, 72, 84}},         {L::A3b, {64, 72}},
      {L::A4, {7, 65, 72}},           {L::A4f, {7, 65, 72, 84}},
  };
  // One file, declaring 2B, serves for all six levels: the level passed to the validator selects
  // the steps, not the file's own declaration.
  auto pdf = pdfa_fixture::open(pdfa_fixture::pdfa("2", "B"));
  for (L level : {L::A1a, L::A1b, L::A2b, L::A3b, L::A4, L::A4f}) {
    Lines calls = record(pdf, level);
    std::string path = source_dir() + "recorded/" + std::string(level_name(level)) + ".txt";
    // In update mode the recording is rewritten from this run and then read back, so the
    // comparison below tells nothing new; the checks on step order and gating still apply. The
    // stream closes at the end of this block, before the file is read.
    if (std::getenv("TARNWICK_UPDATE_GOLDEN")) {
      std::ofstream out(path);
      for (const auto& c : calls) out << c << "\n";
    }
    EXPECT_EQ(calls, read_lines(path)) << level_name(level);
    // Steps come in order, and every step runs except those gated away
    // from the level (17 is the short-road test).
    std::set<int> missing;
    for (int s = 1; s <= 108; ++s) missing.insert(s);
    int last = 0;
    for (const auto& c : calls) {
      int step = std::stoi(c);
      // Equal numbers are allowed because one step may make several calls, as step 17 does on the
      // short road.
      EXPECT_LE(last, step) << c;
      last = step;
      missing.erase(step);
    }
    EXPECT_EQ(missing, gated_away.at(level)) << level_name(level);
  }
}

TEST(Driver, ShortRoadWithoutXmpAndWhenEncrypted) {
  const Lines short_tail = {"17 pdfa::has_critical_structural_failure (true)",
                            "17 check::check_device_colorspaces",
                            "17 check::check_device_color_vs_output_intent"};
  // Expects at least three calls; with fewer, the start of the range would lie before the list.
  auto tail = [](const Lines& calls) { return Lines(calls.end() - 3, calls.end()); };

  std::string painted = pdfa_fixture::document(
      "", "{{obj 5 0}}\n" + pdfa_fixture::stream("", "1 0 0 rg 0 0 1 1 re f") + "\nendobj\n");
  // The 26 characters replaced are the page's MediaBox and its closing ">>". The edit comes before
  // the placeholders are expanded, so the cross-reference offsets match the longer text. If the
  // fixture's wording changes, replace() throws because find() returned npos.
  painted.replace(painted.find("/MediaBox [0 0 612 792] >>"), 26,
                  "/MediaBox [0 0 612 792] /Contents 5 0 R >>");
  auto no_xmp = pdfa_fixture::open(painted);
  ComplianceReport report;
  Lines calls = record(no_xmp, L::A2b, &report);
  EXPECT_EQ(tail(calls), short_tail);
  // The two colour checks of the short road still see the page.
  EXPECT_EQ(pdfa_fixture::lines(report.issues),
            (Lines{"6.6.2.1|No XMP metadata stream in catalog",
                   "6.2.4.3|DeviceRGB used without DefaultRGB or matching OutputIntent@page 1",
                   "6.2.4.3|DeviceRGB used but OutputIntent profile is not RGB@page 1"}));
  EXPECT_FALSE(report.is_compliant);
  EXPECT_EQ(report.pdfa_level, L::A2b);

  std::ifstream in(source_dir() + "encrypted-aes256.pdf", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A sample that can't be opened leaves the bytes empty; stopping here keeps that apart from a
  // failure of the validator.
  ASSERT_FALSE(bytes.empty());
  auto encrypted = pdfa_fixture::open_expanded(bytes);
  EXPECT_EQ(detect_pdfa_level(encrypted), L::A2b);  // the packet decrypts
  calls = record(encrypted, L::A2b, &report);
  EXPECT_EQ(tail(calls), short_tail);
  // Steps 5 to 16 still ran before the test.
  EXPECT_EQ(calls[calls.size() - 4], "16 pdfa::check_xref_syntax_pdfa (level=2b)");
  EXPECT_EQ(report.issues.front().rule, "6.1.1");
  EXPECT_EQ(report.issues.front().message, "Document is encrypted; PDF/A forbids encryption");
}

// The test goes by message text and severity, and letter case matters: "a broken file header" is
// critical, "File Header" is not. A warning is not critical even with the text of an encryption
// error.
TEST(Driver, CriticalFailureTest) {
  struct Row {
    std::string message;
    Severity severity;
    bool critical;
  } rows[] = {
      {"No XMP metadata stream in catalog", Severity::Error, true},
      {"Document is encrypted; PDF/A forbids encryption", Severity::Error, true},
      {"Trailer has /Encrypt", Severity::Error, true},
      // The header findings begin with "File header", which does not match.
      {"File does not start with %PDF- header", Severity::Error, false},
      {"File header has trailing whitespace after %PDF-M.N version", Severity::Error, false},
      {"a broken file header", Severity::Error, true},
      {"missing XMP metadata stream", Severity::Error, true},
      {"no xmp metadata", Severity::Error, false},
      {"Document is encrypted", Severity::Warning, false},
      {"File Header", Severity::Error, false},
  };
  for (const auto& r : rows) {
    Issues issues;
    // Put first so that the function has to look past an issue that does not match.
    check::warning(issues, "6.10", "unrelated");
    issues.push_back({"x", r.message, std::nullopt, r.severity});
    EXPECT_EQ(pdfa::has_critical_structural_failure(issues), r.critical) << r.message;
  }
}

TEST(Driver, IdentificationRule) {
  auto pdf = pdfa_fixture::open(pdfa_fixture::pdfa("2", "B"));
  // Seeds one error per given rule and returns the rule of the finding that was added, or an empty
  // string if the list did not grow.
  auto run_rule = [&](L level, std::vector<std::string> rules) {
    RunContext run(pdf, level);
    for (const auto& r : rules) check::error(run.issues(), r, "m");
    pdfa::identification_rule(run);
    return run.issues().size() > rules.size() ? run.issues().back().rule : "";
  };
  // A 6.7.3 error triggers the extra finding, whose number depends on the part: 6.6.4 here, 6.7.11
  // at part 1 and 6.5.2 at part 4.
  EXPECT_EQ(run_rule(L::A2b, {"6.7.3"}), "6.6.4");
  EXPECT_EQ(run_rule(L::A1b, {"6.1.3", "6.7.3"}), "6.7.11");
  EXPECT_EQ(run_rule(L::A4e, {"6.7.3"}), "6.5.2");
  EXPECT_EQ(run_rule(L::A2b, {"6.7.3", "6.6.4"}), "");
  EXPECT_EQ(run_rule(L::A2b, {"6.7.3", "6.6.2.1"}), "");
  EXPECT_EQ(run_rule(L::A4, {"6.7.3", "6.5.2"}), "");
  EXPECT_EQ(run_rule(L::A2b, {"6.7.3.1"}), "");  // whole texts compared
  EXPECT_EQ(run_rule(L::A2b, {}), "");
  RunContext run(pdf, L::A2b);
  check::error(run.issues(), "6.7.3", "m");
  pdfa::identification_rule(run);
  EXPECT_EQ(pdfa_fixture::lines(run.issues()).back(),
            "6.6.4|PDF/A identification schema unreadable due to broken XMP/RDF structure");
}

TEST(Driver, EndOfFileRule) {
  // Expanded once, so the rows can append raw bytes after the final marker. The NUL row builds a
  // one-character string, since appending the literal "\0" would add nothing.
  const std::string body = fixture::expand(pdfa_fixture::pdfa("2", "B"));
  const std::string after = "6.1.3|Data found after last %%EOF marker";
  struct Row {
    std::string name, bytes;
    Lines want;
  } rows[] = {
      {"newline and space", body + " \t\r\n\f", {}},
      {"a NUL byte", body + std::string(1, '\0'), {after}},
      {"a second body without a marker", body + "9 0 obj\n<< >>\nendobj\n", {after}},
      {"marker inside, then two bad bytes", body + "xy", {after}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(pdfa_fixture::run_check_bytes(r.bytes, L::A2b, pdfa::end_of_file_rule), r.want)
        << r.name;
  // Cuts the text before the last marker. With no marker there is nothing for data to come after,
  // so no finding is expected.
  std::string no_marker = body.substr(0, body.rfind("%%EOF")) + "trailing";
  EXPECT_EQ(pdfa_fixture::run_check_bytes(no_marker, L::A2b, pdfa::end_of_file_rule), Lines{});
}

TEST(Driver, TransparencyRuleIsPart1Only) {
  // The file declares 1B throughout, which shows that step 72 depends on the requested level: it
  // runs at A1a but not at A2b or A4.
  auto pdf = pdfa_fixture::open(pdfa_fixture::pdfa("1", "B"));
  for (L level : {L::A1a, L::A2b, L::A4}) {
    Lines calls = record(pdf, level);
    bool ran = std::find(calls.begin(), calls.end(), "72 rule: transparency") != calls.end();
    EXPECT_EQ(ran, part_of(level) == 1) << level_name(level);
  }
}

}  // namespace
