/*
 * Answers questions about the document's output intents and, at part 4, a page's own, including
 * what their ICC profiles declare. Document-level questions walk the catalog's list again through
 * output_intents, so no result is kept here between calls. Profile questions then decode the
 * destination stream and compare four-byte signatures in its header. page_output_intent_components
 * receives the document's answer from its caller, while page_has_output_intent works that answer
 * out itself.
 */
#include "pdf-compliance/color/output_intent.hpp"

#include <cstring>

#include "pdf-compliance/core/run_context.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Stream;

std::vector<Dict> output_intents(const RunContext& run) {
  std::vector<Dict> out;
  auto catalog = run.catalog();
  if (!catalog) return out;
  auto arr = catalog->get<Array>("OutputIntents");
  if (!arr) return out;
  auto it = arr->flex_iter();
  while (auto d = it.next<Dict>()) out.push_back(std::move(*d));
  return out;
}

bool is_gts_pdfa1(const Dict& intent) {
  auto s = intent.get<Name>("S");
  return s && *s == "GTS_PDFA1";
}

// The signature fills bytes 16 to 19, so 20 bytes are needed before it can be compared. Zero and
// none mean different things: a 20-byte profile marked "Lab " gives 0, a 19-byte one gives none.
std::optional<unsigned> icc_components(std::span<const uint8_t> profile) {
  if (profile.size() < 20) return std::nullopt;
  const char* sig = reinterpret_cast<const char*>(profile.data() + kIccColorSpaceOffset);
  if (std::memcmp(sig, "GRAY", 4) == 0) return 1;
  if (std::memcmp(sig, "RGB ", 4) == 0) return 3;
  if (std::memcmp(sig, "CMYK", 4) == 0) return 4;
  return 0;
}

namespace {

DecodedBytes profile_bytes(RunContext& run, const Dict& intent) {
  auto s = intent.get<Stream>("DestOutputProfile");
  if (!s) return nullptr;
  return run.decode(*s);
}

}  // namespace

bool has_output_intent(RunContext& run) {
  for (const auto& oi : output_intents(run))
    if (is_gts_pdfa1(oi)) return true;
  return false;
}

unsigned count_gts_pdfa1_intents(RunContext& run) {
  unsigned n = 0;
  for (const auto& oi : output_intents(run)) n += is_gts_pdfa1(oi);
  return n;
}

std::optional<unsigned> output_intent_profile_components(RunContext& run) {
  for (const auto& oi : output_intents(run)) {
    if (!is_gts_pdfa1(oi)) continue;
    auto bytes = profile_bytes(run, oi);
    if (!bytes) return std::nullopt;
    return icc_components(*bytes);
  }
  return std::nullopt;
}

std::optional<unsigned> page_output_intent_components(RunContext& run, size_t index,
                                                      std::optional<unsigned> document) {
  if (run.part() != 4 || index >= run.pdf().pages().len()) return document;
  auto arr = run.pdf().pages().get(index).page_dict().get<Array>("OutputIntents");
  if (!arr) return document;
  auto it = arr->flex_iter();
  while (auto oi = it.next<Dict>()) {
    if (!is_gts_pdfa1(*oi)) continue;
    auto bytes = profile_bytes(run, *oi);
    // A page intent whose profile is missing or undecodable gives none, not the document's count;
    // `document` is returned only when the loop meets no GTS_PDFA1 intent.
    return bytes ? icc_components(*bytes) : std::nullopt;
  }
  return document;
}

bool page_has_output_intent(RunContext& run, size_t index) {
  if (has_output_intent(run)) return true;
  if (run.part() != 4 || index >= run.pdf().pages().len()) return false;
  auto arr = run.pdf().pages().get(index).page_dict().get<Array>("OutputIntents");
  if (!arr) return false;
  auto it = arr->flex_iter();
  while (auto oi = it.next<Dict>())
    if (is_gts_pdfa1(*oi)) return true;
  return false;
}

bool output_intent_has_invalid_device_class(RunContext& run) {
  for (const auto& oi : output_intents(run)) {
    auto bytes = profile_bytes(run, oi);
    // The class fills bytes 12 to 15, hence 16. An intent with no profile or a shorter one is
    // passed over, and the search goes on with the next.
    if (!bytes || bytes->size() < 16) continue;
    const char* cls = reinterpret_cast<const char*>(bytes->data() + kIccClassOffset);
    if (std::memcmp(cls, "mntr", 4) != 0 && std::memcmp(cls, "prtr", 4) != 0) return true;
  }
  return false;
}

}  // namespace pdf_compliance::check
