// The catalog's output intents: whether a PDF/A output intent exists, how many
// there are, and the component count of its destination profile.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pdf-syntax/object/dict.hpp"

namespace pdf_compliance {

class RunContext;

namespace check {

// The output-intent dictionaries of the catalog's /OutputIntents array, in
// order, up to the first element that is not a dictionary (or a reference to
// one); empty without a catalog or an array.
std::vector<pdf_syntax::Dict> output_intents(const RunContext& run);
// /S is the name GTS_PDFA1.
bool is_gts_pdfa1(const pdf_syntax::Dict& intent);

// ICC header offsets read by the colour checks.
inline constexpr size_t kIccClassOffset = 12;
inline constexpr size_t kIccColorSpaceOffset = 16;

// 1 for "GRAY", 3 for "RGB ", 4 for "CMYK", 0 for any other data colour space;
// none for fewer than 20 bytes.
std::optional<unsigned> icc_components(std::span<const uint8_t> profile);

// Some output intent is of kind GTS_PDFA1.
bool has_output_intent(RunContext& run);
// The output intents of kind GTS_PDFA1.
unsigned count_gts_pdfa1_intents(RunContext& run);
// The component count of the first GTS_PDFA1 intent's decoded
// /DestOutputProfile; none when that intent has no usable profile (a later
// intent is never consulted).
std::optional<unsigned> output_intent_profile_components(RunContext& run);
// The output-intent profile that governs page `index`: at part 4 a page's own
// GTS_PDFA1 output intent stands in for the document's (ISO 32000-2 14.11.5,
// ISO 19005-4 6.2.3); otherwise, and on pages without one, `document`.
std::optional<unsigned> page_output_intent_components(RunContext& run, size_t index,
                                                      std::optional<unsigned> document);
// Page `index` is under a GTS_PDFA1 output intent: the document's, or at part
// 4 its own.
bool page_has_output_intent(RunContext& run, size_t index);
// Some output intent (of any kind) has a profile of at least 16 bytes whose
// device class is neither "mntr" nor "prtr".
bool output_intent_has_invalid_device_class(RunContext& run);

}  // namespace check
}  // namespace pdf_compliance
