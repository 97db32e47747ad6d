/*
 * Runs a validation from an opened document to a finished report. One RunContext is shared by all
 * the steps, which append their findings to its issue list. The steps of phase one run first, and
 * the errors they leave decide whether phase two or the short road follows. Some rules here read
 * the findings of earlier steps, so the order of the step tables matters. Rule ids stay internal
 * until the last step has run; only then are they renumbered and compliance computed.
 */
#include "pdf-compliance/core/driver.hpp"

#include <algorithm>
#include <array>

#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/output_intent.hpp"
#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/remap.hpp"
#include "pdf-compliance/core/steps.hpp"
#include "pdf-compliance/document/checks.hpp"
#include "pdf-compliance/metadata/identification.hpp"
#include "pdf-compliance/metadata/xmp_text.hpp"

namespace pdf_compliance {

pdf_syntax::ReadLimits validation_limits() {
  pdf_syntax::ReadLimits l;
  // Both limits come to 268,435,456, since 256 << 20 is 2^8 * 2^20 = 2^28, which fits in 32 bits.
  l.max_decoded_bytes = uint32_t{256} << 20;
  l.max_image_pixels = uint32_t{1} << 28;
  return l;
}

std::expected<pdf_syntax::Pdf, pdf_syntax::LoadPdfError> open_for_validation(
    std::shared_ptr<const std::vector<uint8_t>> bytes) {
  return pdf_syntax::Pdf::new_with_password(std::move(bytes), {}, validation_limits());
}

std::optional<PdfALevel> detect_pdfa_level(const pdf_syntax::Pdf& pdf) {
  auto packet = check::get_xmp_metadata(pdf);
  if (!packet) return std::nullopt;
  auto id = check::parse_xmp_pdfa_lenient(*packet);
  if (!id) return std::nullopt;
  return from_parts(id->part, id->conformance);
}

ComplianceReport validate_pdfa(const pdf_syntax::Pdf& pdf, PdfALevel level) {
  return pdfa::validate(pdf, level);
}

namespace pdfa {

namespace {

bool has_rule(const Issues& issues, std::string_view rule) {
  return std::any_of(issues.begin(), issues.end(), [&](const auto& i) { return i.rule == rule; });
}

}  // namespace

void identification_rule(RunContext& run) {
  const Issues& issues = run.issues();
  if (issues.empty()) return;
  const std::string_view a = stream_rule(run.level()), b = identification_rule(run.level());
  // Works from findings already in the list, so it has an effect only after the steps that record
  // "6.7.3". It stays silent when either of the level's two ids is present, so the same trouble is
  // not reported twice.
  if (has_rule(issues, "6.7.3") && !has_rule(issues, b) && !has_rule(issues, a))
    check::error(run.issues(), b,
                 "PDF/A identification schema unreadable due to broken XMP/RDF structure");
}

void encryption_rule(RunContext& run) {
  if (check::is_encrypted_cached(run, run.objects()))
    check::error(run.issues(), "6.1.1", "Document is encrypted; PDF/A forbids encryption");
}

void output_intent_rule(RunContext& run) {
  const uint8_t part = run.part();
  if (part == 4) return;
  const std::string_view rule = part == 1 ? "6.6.2-oi" : "6.2.2";
  if (!check::has_output_intent(run)) return;
  // The count is tested first and the profile only when there are fewer than two such intents, so
  // one run adds at most one of these two errors.
  if (check::count_gts_pdfa1_intents(run) >= 2)
    check::error(
        run.issues(), rule,
        "OutputIntents array has more than one entry with S=GTS_PDFA1 (at most one allowed)");
  else if (!check::output_intent_profile_components(run))
    check::error(run.issues(), rule, "GTS_PDFA1 OutputIntent has no valid DestOutputProfile");
}

void end_of_file_rule(RunContext& run) {
  auto file = run.file();
  size_t eof = bytes::rfind(file, "%%EOF");
  if (eof == bytes::npos) return;
  // Starts just past the five bytes of the marker. NUL is not among the bytes passed over here,
  // unlike in bytes::is_white, so a trailing NUL counts as data.
  for (size_t i = eof + 5; i < file.size(); ++i) {
    uint8_t b = file[i];
    if (b == 9 || b == 10 || b == 12 || b == 13 || b == 32) continue;
    check::error(run.issues(), "6.1.3", "Data found after last %%EOF marker");
    // One issue is enough, however many bytes follow.
    return;
  }
}

void transparency_rule(RunContext& run) {
  if (check::has_transparency(run))
    check::error(run.issues(), "6.4",
                 "Document uses transparency; PDF/A-1 forbids transparency groups");
}

bool has_critical_structural_failure(const Issues& issues) {
  // Matched as case-sensitive substrings of the message text, so rewording a check's message can
  // change which road a run takes. For example, "Document is encrypted; PDF/A forbids encryption"
  // matches through "encrypted".
  static constexpr std::array<std::string_view, 5> kMarks = {
      "No XMP metadata", "missing XMP metadata stream", "encrypted", "Encrypt", "file header"};
  return std::any_of(issues.begin(), issues.end(), [](const ComplianceIssue& i) {
    if (i.severity != Severity::Error) return false;
    return std::any_of(kMarks.begin(), kMarks.end(),
                       [&](std::string_view m) { return i.message.find(m) != std::string::npos; });
  });
}

ComplianceReport validate(const pdf_syntax::Pdf& pdf, PdfALevel level,
                          const RunContext::Observer& observer, RunOptions options) {
  RunContext run(pdf, level, options);
  run.set_observer(observer);
  auto call = [&](std::span<const StepCall> calls) {
    for (const StepCall& c : calls) {
      // A step that does not apply to the level is skipped before the observer hears of it.
      if (!in(c.levels, level)) continue;
      if (observer) observer(c.step, c.name, describe_args(c.args, level));
      c.run(run);
    }
  };
  call(phase_one());
  // Must be evaluated between the two calls: it sees the findings of phase one alone, and the
  // choice is not revisited later.
  const bool short_road_taken = has_critical_structural_failure(run.issues());
  if (observer)
    observer(17, "pdfa::has_critical_structural_failure", short_road_taken ? "true" : "false");
  call(short_road_taken ? short_road() : phase_two());

  ComplianceReport report;
  report.issues = std::move(run.issues());
  // Comes before the compliance test because it also removes suppressed issues; an Error dropped
  // for this part family must not make the report non-compliant.
  remap_clause_numbers(report.issues, level);
  report.is_compliant = report.compliant();
  report.pdfa_level = level;
  return report;
}

}  // namespace pdfa

}  // namespace pdf_compliance
