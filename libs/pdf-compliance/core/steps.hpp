// The driver's fixed order of checks as a table: one row a call, in order,
// each with its step number, the levels it runs for and how it is called.
// Rows of checks not built yet call their family's stubs (<family>/stubs.cpp);
// a family's check plugs in by defining the function its row already calls.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pdf-compliance/core/level.hpp"

namespace pdf_compliance {

class RunContext;

// The arguments a row passes besides the run (for the recorded run's text).
enum class StepArgs : uint8_t {
  None,
  Level,
  Part,
  Cache,
  CachePart,
  CacheLevel,
  PartRule,  // check_forbidden_actions_rule
  Rule,      // check_lang_values
  PartFlag,  // check_tounicode_cmap
  Four,      // check_tounicode_glyph_coverage
};

struct StepCall {
  uint8_t step;
  LevelMask levels;
  std::string_view name;
  StepArgs args;
  void (*run)(RunContext&);
};

// Steps 1 to 16, before the short-road test (step 17).
std::span<const StepCall> phase_one();
// The two calls of the short road.
std::span<const StepCall> short_road();
// Steps 18 to 108.
std::span<const StepCall> phase_two();

// The rule ids the driver chooses by level.
std::string_view forbidden_actions_rule(PdfALevel level);  // step 8
std::string_view lang_values_rule(PdfALevel level);        // step 83
// "part=2, rule=6.5.1" and the like, for the recorded run.
std::string describe_args(StepArgs args, PdfALevel level);

namespace pdfa {
// The driver's own rules (steps 3, 4, 7, 14 and 72).
void identification_rule(RunContext& run);
void encryption_rule(RunContext& run);
void output_intent_rule(RunContext& run);
void end_of_file_rule(RunContext& run);
void transparency_rule(RunContext& run);
}  // namespace pdfa

}  // namespace pdf_compliance
