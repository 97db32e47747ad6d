// Shared pieces of the device colour checks: which device families a content
// stream selects, whether it paints in the implicit gray, the device family
// at the base of a colour-space array, the Default colour-space lookups, the
// per-page allowance rule and the four reporters of rule "6.2.4.3".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pdf-compliance/core/bytes.hpp"
#include "pdf-compliance/core/report.hpp"
#include "pdf-syntax/object/object.hpp"

namespace pdf_compliance {
class RunContext;
}

namespace pdf_compliance::check {

enum class DeviceSpaceKind : uint8_t { None = 0, Rgb = 1, Cmyk = 2, Gray = 3 };

struct DeviceColorUse {
  bool rgb = false, cmyk = false, gray = false;
  bool any() const { return rgb || cmyk || gray; }
  friend bool operator==(const DeviceColorUse&, const DeviceColorUse&) = default;
};

// Whether each device family may be used without an issue.
struct Allowances {
  bool rgb = false, cmyk = false, gray = false;
  friend bool operator==(const Allowances&, const Allowances&) = default;
};

using ContentBytes = std::span<const uint8_t>;

// Content tokens: maximal runs of bytes that are not white space.
// f(token) for each, in order.
template <class F>
void for_each_content_token(ContentBytes b, F&& f) {
  const char* text = reinterpret_cast<const char*>(b.data());
  bytes::for_each_non_white_run(
      b, [&](size_t from, size_t to) { f(std::string_view(text + from, to - from)); });
}

DeviceColorUse detect_device_color_ops(ContentBytes content);
bool content_has_implicit_gray(ContentBytes content);

// Both answers of one pass over the tokens.
struct ContentColor {
  DeviceColorUse use;
  bool implicit_gray = false;
};
ContentColor scan_content_color(ContentBytes content);
// The same scan fed one token at a time, for a pass that reads the tokens for
// other answers too.
class ColorScan {
 public:
  void token(std::string_view t);
  ContentColor result() const;

 private:
  ContentColor out_;
  bool inline_image_ = false, value_pending_ = false, paints_ = false, selects_ = false;
  bool first_ = true;
  std::string_view prev_;
};

DeviceSpaceKind extract_base_device_cs_kind(const pdf_syntax::Array& cs);
// The same for a colour-space resource, its leading elements kept by the run.
DeviceSpaceKind extract_base_device_cs_kind(RunContext& run, const pdf_syntax::Array& cs);

// The resources' /ColorSpace dictionary holds `key` (see key_resolves).
bool has_default_cs(RunContext& run, const std::optional<pdf_syntax::Dict>& resources,
                    std::string_view key);

// The allowances of a page with ColorSpace resources `page_cs`, under an
// output-intent profile of `components` (none: no usable output intent).
Allowances page_device_allowances(const pdf_syntax::Dict& page_cs,
                                  std::optional<unsigned> components);

// The families a transparency group's device-independent blending space
// (CalRGB, or ICCBased with /N 3 or 4) stands in for; none for any other
// group. DeviceGray still needs DefaultGray or an output intent.
Allowances group_blending_allowances(const std::optional<pdf_syntax::Dict>& group);
// A form's /Group when it is isolated: only then does its blending space,
// rather than the backdrop's, govern the form's device colour.
std::optional<pdf_syntax::Dict> isolated_group(const pdf_syntax::Dict& form);
Allowances operator|(Allowances a, Allowances b);

void report_device_cs_name(std::string_view name, Allowances a, std::string_view location,
                           Issues& issues);
void report_dict_cs_device(const pdf_syntax::Dict& d, Allowances a, std::string_view location,
                           Issues& issues);
// report_dict_cs_device with the colour space under `key`.
void report_dict_cs_device_key(const pdf_syntax::Dict& d, std::string_view key, Allowances a,
                               std::string_view location, Issues& issues);
void report_device_color_ops(ContentBytes content, Allowances a, std::string_view location,
                             Issues& issues);
// The same on a use already found.
void report_device_color_ops(DeviceColorUse use, Allowances a, std::string_view location,
                             Issues& issues);
void report_image_device_cs_kind(DeviceSpaceKind kind, std::string_view image, Allowances a,
                                 std::string_view location, Issues& issues);

}  // namespace pdf_compliance::check
