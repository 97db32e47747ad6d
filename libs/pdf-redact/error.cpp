/*
 * Each error kind is turned into its display text by visiting the variant with a set of lambdas,
 * one per alternative.
 */
#include "pdf-redact/error.hpp"

#include <fmt/core.h>

namespace pdf_redact::error {

namespace {
// Merges the lambdas' call operators into one overload set; without the using declaration, calls
// would be ambiguous between the bases.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
}  // namespace

std::string to_string(const RedactError& e) {
  using E = RedactError;
  // There is no catch-all, so a new alternative in the variant fails to compile until it gets a
  // lambda returning std::string.
  return std::visit(
      Overload{
          [](const E::Pdf& p) {
            return fmt::format("PDF error: {}", tarnwick_mardo::to_string(p.error));
          },
          [](const E::Io& i) { return fmt::format("IO error: {}", i.error.message); },
          [](const E::PageOutOfRange& p) {
            // Page 9 of 4 gives "page 9 out of range (document has 4 pages)".
            return fmt::format("page {} out of range (document has {} pages)", p.page,
                               p.page_count);
          },
          [](const E::NoAreas&) { return std::string("no redaction areas specified"); },
          [](const E::UnsupportedImageFilter& f) {
            return fmt::format("unsupported image filter: {}", f.filter);
          },
          [](const E::UnsupportedToUnicode& u) {
            return fmt::format(
                "unsupported /ToUnicode CMap on redacted page (font {}): redaction strip refuses "
                "to silently drop /ToUnicode; CMap shape not understood by the conservative "
                "pdf-redact parser ({})",
                u.font, u.reason);
          },
          [](const E::Other& o) { return o.message; },
      },
      e.v);
}

}  // namespace pdf_redact::error
