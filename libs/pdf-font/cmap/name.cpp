#include "pdf-font/cmap/name.hpp"

#include <algorithm>

namespace pdf_font::cmap {

const std::array<std::string_view, kPredefinedCMapCount> kPredefinedCMapNames = {
    "83pv-RKSJ-H",
    "90ms-RKSJ-H",
    "90ms-RKSJ-V",
    "90msp-RKSJ-H",
    "90msp-RKSJ-V",
    "90pv-RKSJ-H",
    "Add-RKSJ-H",
    "Add-RKSJ-V",
    "Adobe-CNS1-UCS2",
    "Adobe-GB1-UCS2",
    "Adobe-Japan1-UCS2",
    "Adobe-Korea1-UCS2",
    "B5pc-H",
    "B5pc-V",
    "CNS-EUC-H",
    "CNS-EUC-V",
    "ETen-B5-H",
    "ETen-B5-V",
    "ETenms-B5-H",
    "ETenms-B5-V",
    "EUC-H",
    "EUC-V",
    "Ext-RKSJ-H",
    "Ext-RKSJ-V",
    "GB-EUC-H",
    "GB-EUC-V",
    "GBK-EUC-H",
    "GBK-EUC-V",
    "GBK2K-H",
    "GBK2K-V",
    "GBKp-EUC-H",
    "GBKp-EUC-V",
    "GBpc-EUC-H",
    "GBpc-EUC-V",
    "H",
    "HKscs-B5-H",
    "HKscs-B5-V",
    "Identity-H",
    "Identity-V",
    "KSC-EUC-H",
    "KSC-EUC-V",
    "KSCms-UHC-H",
    "KSCms-UHC-HW-H",
    "KSCms-UHC-HW-V",
    "KSCms-UHC-V",
    "KSCpc-EUC-H",
    "UniCNS-UCS2-H",
    "UniCNS-UCS2-V",
    "UniCNS-UTF16-H",
    "UniCNS-UTF16-V",
    "UniGB-UCS2-H",
    "UniGB-UCS2-V",
    "UniGB-UTF16-H",
    "UniGB-UTF16-V",
    "UniJIS-UCS2-H",
    "UniJIS-UCS2-HW-H",
    "UniJIS-UCS2-HW-V",
    "UniJIS-UCS2-V",
    "UniJIS-UTF16-H",
    "UniJIS-UTF16-V",
    "UniKS-UCS2-H",
    "UniKS-UCS2-V",
    "UniKS-UTF16-H",
    "UniKS-UTF16-V",
    "V",
};

CMapName CMapName::from_bytes(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The table is in byte order, so a binary search finds an exact match.
  auto it = std::lower_bound(kPredefinedCMapNames.begin(), kPredefinedCMapNames.end(), text);
  CMapName n;
  if (it != kPredefinedCMapNames.end() && *it == text) {
    n.value_ = static_cast<std::uint8_t>(it - kPredefinedCMapNames.begin());
  } else {
    n.other_.assign(bytes.begin(), bytes.end());
  }
  return n;
}

CMapName CMapName::from_str(std::string_view text) {
  return from_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

CMapName CMapName::predefined(std::uint8_t index) {
  CMapName n;
  if (index < kOther) n.value_ = index;
  return n;
}

std::span<const std::uint8_t> CMapName::bytes() const {
  if (!is_predefined()) return other_;
  std::string_view t = kPredefinedCMapNames[value_];
  return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

std::string_view CMapName::text() const {
  auto b = bytes();
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace pdf_font::cmap
