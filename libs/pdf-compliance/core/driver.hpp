// Validating a read-only document against one PDF/A level.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "pdf-compliance/core/level.hpp"
#include "pdf-compliance/core/report.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-syntax/pdf.hpp"

namespace pdf_compliance {

// The reader limits validation opens documents with: a stream decoding past
// 256 MiB is undecodable, which every check treats like any failed decode.
pdf_syntax::ReadLimits validation_limits();
// Opens `bytes` with the empty password under validation_limits().
std::expected<pdf_syntax::Pdf, pdf_syntax::LoadPdfError> open_for_validation(
    std::shared_ptr<const std::vector<uint8_t>> bytes);

// The level the document's XMP packet declares; none when it declares none
// that reads.
std::optional<PdfALevel> detect_pdfa_level(const pdf_syntax::Pdf& pdf);

// Runs every check for `level` in the fixed order and returns the report with
// the rule ids renumbered for the level's part family. Never fails.
ComplianceReport validate_pdfa(const pdf_syntax::Pdf& pdf, PdfALevel level);

namespace pdfa {

// The driver; `observer`, when set, is told of every call it makes.
ComplianceReport validate(const pdf_syntax::Pdf& pdf, PdfALevel level,
                          const RunContext::Observer& observer = {}, RunOptions options = {});

// An Error so far says the file cannot be examined further (no XMP metadata,
// encryption, a broken header): the run takes the short road.
bool has_critical_structural_failure(const Issues& issues);

}  // namespace pdfa

}  // namespace pdf_compliance
