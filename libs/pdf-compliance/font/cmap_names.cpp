/*
 * Turns a predefined CMap name into its character collection by testing name prefixes in table
 * order, once the name is known to be predefined.
 */
#include "pdf-compliance/font/cmap_names.hpp"

#include <array>
#include <utility>

namespace pdf_compliance::check {

std::optional<std::string_view> predefined_cmap_ordering(std::string_view name) {
  // Without this gate the empty last prefix would report Japan1 for an unknown name or for
  // Identity-H.
  if (!is_predefined_cmap(name) || is_identity_cmap(name)) return std::nullopt;
  // Name prefixes of the predefined CMaps by collection; the first match wins.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kPrefixes = {{
      {"Adobe-Japan1-", "Japan1"}, {"Adobe-GB1-", "GB1"}, {"Adobe-CNS1-", "CNS1"},
      {"Adobe-Korea1-", "Korea1"}, {"UniJIS-", "Japan1"}, {"UniGB-", "GB1"},
      {"UniCNS-", "CNS1"},         {"UniKS-", "Korea1"},  {"GB", "GB1"},
      {"B5pc-", "CNS1"},           {"CNS-", "CNS1"},      {"ETen", "CNS1"},
      {"HKscs-", "CNS1"},          {"KSC", "Korea1"},     {"83pv-", "Japan1"},
      {"90ms", "Japan1"},          {"90pv-", "Japan1"},   {"Add-", "Japan1"},
      {"EUC-", "Japan1"},          {"Ext-", "Japan1"},    {"", "Japan1"},  // H, V
  }};
  // The empty prefix matches every name, so it must stay last: "KSC-EUC-H" stops at "KSC" and
  // gives Korea1, while "V" falls through to it and gives Japan1.
  for (const auto& [prefix, ordering] : kPrefixes)
    if (name.starts_with(prefix)) return ordering;
  return std::nullopt;
}

}  // namespace pdf_compliance::check
