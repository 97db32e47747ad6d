/*
 * Judges embedded font programs by their first bytes and parses CFF ones, keeping the results in
 * run extensions so fonts and pages share them. Verdicts are keyed by the raw bytes and the
 * announced kind, CFF programs by object identifier. Both caches are asked before anything is
 * decoded.
 */
#include "pdf-compliance/font/program.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/font/walker.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::ObjectIdentifier;
using pdf_syntax::Stream;

namespace {

bool starts_with(std::span<const uint8_t> b, std::string_view s) {
  return b.size() >= s.size() && std::memcmp(b.data(), s.data(), s.size()) == 0;
}

struct CffPrograms {
  // Null: the object is not a CFF program.
  std::unordered_map<ObjectIdentifier, std::shared_ptr<const CffProgram>,
                     pdf_syntax::ObjectIdentifierHash>
      by_id;
  uint64_t kept = 0;
};

}  // namespace

namespace {

// The leading-bytes judgement of decoded program data.
bool program_bytes_ok(std::span<const uint8_t> b, bool file2, bool file3_only) {
  // all_of is true for an empty range, so empty data fails here too and the tests below can read
  // b[0].
  if (std::all_of(b.begin(), b.end(), [](uint8_t c) { return c == 0; })) return false;
  // The length 4 is spelled out because the header begins with a zero byte; a plain literal would
  // end there and match anything. Shorter /FontFile2 data falls through to the Type 1 test.
  if (file2 && b.size() >= 4)
    return starts_with(b, std::string_view("\0\1\0\0", 4)) || starts_with(b, "true") ||
           starts_with(b, "typ1") || starts_with(b, "OTTO");
  if (file3_only) return b.size() < 4 || b[0] == 1 || starts_with(b, "OTTO");
  return b.size() == 1 || starts_with(b, "%!") || starts_with(b, "\x80\x01");
}

// Judgements made once a run: a program shared by many fonts and pages is
// scanned once.
struct ProgramVerdicts {
  // Address and length of the raw bytes, then file2 and file3_only, as the same bytes may pass as
  // one kind and fail as another. The address stands for the program, so those bytes must stay in
  // place for the run.
  std::map<std::tuple<const uint8_t*, size_t, bool, bool>, bool> by_program;
};

}  // namespace

bool font_program_ok(RunContext& run, const Dict& descriptor) {
  auto file = run_get<Stream>(run, descriptor, "FontFile");
  auto file2 = run_get<Stream>(run, descriptor, "FontFile2");
  auto file3 = run_get<Stream>(run, descriptor, "FontFile3");
  const Stream* program = file ? &*file : file2 ? &*file2 : file3 ? &*file3 : nullptr;
  if (!program) return true;
  const bool file3_only = file3 && !file2;
  pdf_syntax::Bytes raw = program->raw_view();
  auto key = std::tuple(raw.data(), raw.size(), file2.has_value(), file3_only);
  auto& verdicts = run.extension<ProgramVerdicts>().by_program;
  if (auto it = verdicts.find(key); it != verdicts.end()) return it->second;
  DecodedBytes data = run.decode(*program);
  const bool ok = !data || program_bytes_ok(*data, file2.has_value(), file3_only);
  verdicts.emplace(key, ok);
  return ok;
}

void check_fontfile_subtype_match(RunContext& run, const Dict& descriptor, std::string_view display,
                                  size_t page_index, Issues& issues) {
  auto s = run_get<Stream>(run, descriptor, "FontFile3");
  if (s && !s->dict().get<pdf_syntax::Name>("Subtype"))
    error_at(issues, "6.3.3", fmt::format("Font {} /FontFile3 missing required /Subtype", display),
             fmt::format("page {}", page_index + 1));
}

std::shared_ptr<const CffProgram> cff_program(RunContext& run, const Dict& descriptor) {
  auto stream = run_resolved<Stream>(run, descriptor, "FontFile3", run.pdf().xref());
  if (!stream) return nullptr;
  auto ref = descriptor.get_ref("FontFile3");
  if (!ref) return nullptr;  // a stream is always written as a reference
  auto& programs = run.extension<CffPrograms>();
  if (auto it = programs.by_id.find(ref->id()); it != programs.by_id.end()) return it->second;
  std::shared_ptr<const CffProgram> program;
  if (DecodedBytes bytes = run.decode(*stream)) {
    // The table views the decoded bytes, so both go into one shared object and live equally long.
    if (auto table = cff_parser::cff::Table::parse(*bytes))
      program = std::make_shared<const CffProgram>(CffProgram{bytes, std::move(*table)});
  }
  const uint64_t size = program ? program->bytes->size() : 0;
  // Nothing is evicted: with 40 MiB kept, a 30 MiB program is returned but not stored, while a
  // later 20 MiB one still fits. A null has size 0 and is stored, so a failed parse is not
  // repeated.
  if (programs.kept + size <= kCffKeepBudget) {
    programs.kept += size;
    programs.by_id.emplace(ref->id(), program);
  }
  return program;
}

}  // namespace pdf_compliance::check
