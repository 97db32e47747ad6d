// The output intents' destination profiles: header length, version, size,
// data colour space against /N, device class, the forbidden
// /DestOutputProfileRef, a missing profile and several profile objects.
#include <fmt/format.h>

#include <cstring>
#include <variant>

#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/icc_header.hpp"
#include "pdf-compliance/color/output_intent.hpp"
#include "pdf-compliance/color/walk.hpp"
#include "pdf-compliance/core/run_context.hpp"
#include "pdf-compliance/core/text.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Dict;
using pdf_syntax::Stream;

namespace {

// The destination profile of one intent, decoded; null when absent, not a
// stream or undecodable.
struct Profile {
  Dict intent;
  std::optional<Stream> stream;
  // Non-null only when `stream` is set, which is why the checks may dereference `stream` after
  // testing `bytes` alone.
  DecodedBytes bytes;
};

// Gives one entry for each output intent of any kind, in catalog order. An intent without a usable
// profile still gets an entry, with null bytes, so callers must test before reading.
std::vector<Profile> profiles(RunContext& run) {
  std::vector<Profile> out;
  for (auto& oi : output_intents(run)) {
    Profile p{oi, oi.get<Stream>("DestOutputProfile"), nullptr};
    if (p.stream) p.bytes = run.decode(*p.stream);
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

void check_icc_profile_version(RunContext& run, uint8_t part) {
  // Major version 4 is therefore reported at part 1, as 4 exceeds 2, and accepted at the other
  // parts.
  const unsigned limit = part == 1 ? 2 : 4;
  for (const auto& p : profiles(run)) {
    if (!p.bytes) continue;
    if (p.bytes->size() <= 11) {
      error(run.issues(), "6.2.3.3-iccver", "ICC profile too short to parse header");
      continue;
    }
    const unsigned v = (*p.bytes)[kIccVersionOffset];
    if (v > limit)
      error(
          run.issues(), "6.2.3.3-iccver",
          fmt::format("ICC profile version {}.x exceeds maximum v{} for PDF/A-{}", v, limit, part));
  }
}

// One profile can yield several findings, as size, signature and /N are tested in turn. A profile
// under 20 bytes gets only the length message, because the fields read afterwards lie within those
// bytes.
void check_output_intent_icc_signature(RunContext& run) {
  constexpr std::string_view kRule = "6.2.3.2";
  for (const auto& p : profiles(run)) {
    if (!p.bytes) continue;
    const auto& b = *p.bytes;
    if (b.size() < 20) {
      error(run.issues(), kRule,
            "OutputIntent ICC profile too short to contain a valid header (< 20 bytes)");
      continue;
    }
    const uint32_t declared = icc_declared_size(b);
    // A writer that counts the end-of-line before "endstream" into /Length
    // leaves one LF or CR after an intact profile.
    const bool trailing_eol =
        b.size() == uint64_t{declared} + 1 && (b.back() == '\n' || b.back() == '\r');
    // With a declared size of 3144, a stream of 3144 bytes passes, and so does one of 3145 ending
    // in LF or CR. A stream of 3146 bytes, or of 3145 ending in another byte, is reported.
    if (declared != b.size() && !trailing_eol)
      error(run.issues(), kRule,
            fmt::format("OutputIntent ICC profile declared size {} does not match actual size {}",
                        declared, b.size()));
    auto sig = icc_color_space(b);
    auto known = icc_signature_components(sig);
    if (!known)
      error(run.issues(), kRule,
            fmt::format("OutputIntent ICC profile has unknown color space signature '{}' at "
                        "bytes 16\u201319",
                        text::utf8_or(sig, "????")));
    // An unknown signature was reported just above, and a count of 0 gives nothing to compare with
    // /N.
    if (!known || *known == 0) continue;
    auto n = integer_entry(p.stream->dict(), "N");
    if (n && *n != *known)
      error(run.issues(), kRule,
            fmt::format("OutputIntent DestOutputProfile /N {} does not match ICC profile color "
                        "space component count {}",
                        *n, *known));
  }
}

void check_output_intent_profile_class(RunContext& run) {
  for (const auto& p : profiles(run)) {
    // Short profiles are left to check_output_intent_icc_signature, which reports the same 20-byte
    // limit, so they get no second message here.
    if (!p.bytes || p.bytes->size() < 20) continue;
    auto cls = icc_device_class(*p.bytes);
    if (text::view(cls) != "prtr" && text::view(cls) != "mntr")
      error(run.issues(), "6.2.3",
            fmt::format("OutputIntent profile device class is '{}', expected 'prtr' or 'mntr'",
                        text::utf8_or(cls, "?")));
  }
}

// Reports once for the document, at the first intent that has the key, whatever its value or the
// intent's kind.
void check_output_intent_destref(RunContext& run) {
  for (const auto& oi : output_intents(run)) {
    if (oi.contains_key("DestOutputProfileRef")) {
      error(run.issues(), "6.2.3", "OutputIntent contains forbidden /DestOutputProfileRef entry");
      return;
    }
  }
}

// Reports once per GTS_PDFA1 intent. An entry that is present but not a stream counts as missing,
// while one that is a stream but cannot be decoded does not.
void check_output_intent_profile(RunContext& run) {
  for (const auto& oi : output_intents(run))
    if (is_gts_pdfa1(oi) && !oi.get<Stream>("DestOutputProfile"))
      error(run.issues(), "6.2.3.2",
            "OutputIntent GTS_PDFA1 missing DestOutputProfile (ICC profile)");
}

// Compares where the profiles are stored, not their contents: two identical profiles under
// different object numbers are still a fault.
void check_output_intent_consistency_pdfa(RunContext& run, uint8_t part) {
  // A reference, or monostate for a profile written in place.
  using Record = std::variant<std::monostate, pdf_syntax::ObjRef>;
  std::vector<Record> records;
  for (const auto& oi : output_intents(run)) {
    // Intents without the key take no part, so one profile beside an intent that has none is
    // consistent.
    if (!oi.contains_key("DestOutputProfile")) continue;
    auto ref = oi.get_ref("DestOutputProfile");
    records.push_back(ref ? Record(*ref) : Record());
  }
  // Comparing with the first record is enough to find any difference. References 5 0, 5 0 and 8 0
  // differ at the third and give one message. Two in-place values compare equal, but an in-place
  // value differs from any reference. Fewer than two records skip the loop.
  for (size_t i = 1; i < records.size(); ++i) {
    if (records[i] == records[0]) continue;
    const std::string_view rule = part == 1 ? "6.6.1" : part == 4 ? "6.2.3" : "6.2.2";
    error(run.issues(), rule,
          "Multiple OutputIntents have different DestOutputProfile indirect objects");
    return;
  }
}

}  // namespace pdf_compliance::check
