// The built-in encoding of a Type 1 font program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pdf_font::font::type1 {

class EncodingType {
 public:
  using CustomMap = std::unordered_map<std::uint8_t, std::string>;

  // StandardEncoding.
  EncodingType() = default;
  static EncodingType custom(CustomMap map) {
    EncodingType e;
    e.custom_ = std::make_shared<const CustomMap>(std::move(map));
    return e;
  }

  std::optional<std::string_view> encode(std::uint8_t code) const;

 private:
  // Null after default construction, which stands for StandardEncoding. custom({}) sets a non-null
  // pointer to an empty map, so the two stay distinct. Copies of an EncodingType share this one
  // map, which is const.
  std::shared_ptr<const CustomMap> custom_;
};

}  // namespace pdf_font::font::type1
