// The colour checks' findings on real producers' files (tests/fixtures/color,
// made by make.sh), checked by hand against the checks once and kept. Only the
// colour family runs, in the driver's order, so that other families' findings
// do not move these reports.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "check_util.hpp"
#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/core/driver.hpp"
#include "pdf-compliance/core/remap.hpp"
#include "pdf-compliance/core/steps.hpp"

namespace {

using namespace pdf_compliance;

// Looks under the source root named by TARNWICK_SOURCE, or under the working directory when it is
// unset. The result ends in a slash, so callers append a bare file name.
std::string fixture_dir() {
  const char* s = std::getenv("TARNWICK_SOURCE");
  return std::string(s ? s : ".") + "/libs/pdf-compliance/tests/fixtures/color/";
}

// Binary mode keeps the PDF's bytes unchanged. A file that cannot be opened gives an empty string
// and no error, so an absent golden compares as an empty report.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void run_color_checks(RunContext& r) {
  const uint8_t p = r.part();
  pdfa::check_color_spaces(r);
  check::check_device_colorspaces(r);
  check::check_device_color_vs_output_intent(r);
  check::check_form_xobjects(r, p);
  check::check_icc_profile_version(r, p);
  check::check_iccbased_alternate(r);
  check::check_iccbased_cmyk_not_identical_to_outputintent(r);
  check::check_devicen_separation_alternate(r);
  check::check_separation_consistency(r);
  check::check_devicen_colorants(r);
  check::check_rendering_intents(r);
  check::check_image_xobjects(r);
  check::check_halftone_and_transfer(r);
  check::check_extgstate_restrictions(r, p);
  check::check_output_intent_profile(r);
  check::check_form_xobject_geometry(r);
  check::check_image_xobject_colorspaces(r);
  check::check_page_group_colorspaces(r);
  check::check_output_intent_consistency_pdfa(r, p);
  check::check_transparency_vs_output_intent(r, p);
  check::check_transparency_blending_vs_output_intent(r, p);
  check::check_output_intent_icc_signature(r);
  if (p == 1) pdfa::transparency_rule(r);
  check::check_transparency_deep(r, p);
  check::check_blending_modes(r, p);
  check::check_soft_mask_structure(r);
  check::check_image_xobject_intent(r);
  check::check_postscript_xobjects(r, p);
  check::check_output_intent_profile_class(r);
  check::check_output_intent_destref(r);
}

TEST(ColorGolden, RealProducers) {
  for (std::string name : {"cairo_transparency", "gs_pdfa2_rgb"}) {
    auto pdf = pdfa_fixture::open_expanded(read(fixture_dir() + name + ".pdf"));
    // The level is detected from the PDF itself. A file without one ends the whole test, so the
    // names after it are not run.
    auto level = detect_pdfa_level(pdf);
    ASSERT_TRUE(level) << name;
    RunContext run(pdf, *level);
    run_color_checks(run);
    // Clause numbers are rewritten in place before the lines are taken, so the stored reports hold
    // the remapped numbers.
    pdfa::remap_clause_numbers(run.issues(), *level);
    std::string got;
    for (const auto& line : pdfa_fixture::lines(run.issues())) got += line + "\n";
    const std::string golden = fixture_dir() + name + ".report.txt";
    // With the variable set, the new report replaces the golden first and the comparison then
    // reads it back. The temporary stream closes at the end of this statement, so the read below
    // sees the complete text.
    if (std::getenv("TARNWICK_UPDATE_GOLDEN")) std::ofstream(golden) << got;
    EXPECT_EQ(got, read(golden)) << name;
  }
}

}  // namespace
