// Names of CMaps: the 65 predefined CMaps (members 0 to 64, in byte order of
// their names, which is also their order in the embedded bundle) and any other
// name, which keeps its bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pdf_font::cmap {

inline constexpr std::size_t kPredefinedCMapCount = 65;

extern const std::array<std::string_view, kPredefinedCMapCount> kPredefinedCMapNames;

class CMapName {
 public:
  // The value of every name that is not predefined.
  static constexpr std::uint8_t kOther = 65;
  static constexpr std::uint8_t kIdentityH = 37;
  static constexpr std::uint8_t kIdentityV = 38;

  // The predefined name whose text equals `bytes` exactly, else the other-name value.
  static CMapName from_bytes(std::span<const std::uint8_t> bytes);
  static CMapName from_str(std::string_view text);
  // Member `index` (0 to 64) of the predefined names.
  static CMapName predefined(std::uint8_t index);

  std::uint8_t value() const { return value_; }
  bool is_predefined() const { return value_ < kOther; }
  // The name's bytes: the predefined text, or the bytes an other name keeps.
  std::span<const std::uint8_t> bytes() const;
  std::string_view text() const;

  bool operator==(const CMapName&) const = default;

 private:
  std::uint8_t value_ = kOther;
  std::vector<std::uint8_t> other_;
};

}  // namespace pdf_font::cmap
