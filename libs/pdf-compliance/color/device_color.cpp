/*
 * Finds which device colour families a content stream or a colour-space object uses, and turns a
 * use that is not allowed into an error. Content passes token by token through ColorScan, which
 * gathers the families selected and whether anything is painted with no colour set; a colour-space
 * array is reduced to the device family at its base. Allowances come separately from Default
 * colour spaces, the output intent's component count and transparency groups, and are joined with
 * the | operator. The reporters compare the two sides: a family that is used while its flag is
 * false becomes an issue.
 */
#include "pdf-compliance/color/device_color.hpp"

#include <fmt/format.h>

#include "pdf-compliance/color/transparency.hpp"
#include "pdf-compliance/color/walk.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;

namespace {

constexpr std::string_view kRule = "6.2.4.3";

// Lets an operand such as /DeviceRGB and a bare DeviceRGB compare equal; at most one slash goes
// and an empty token is left as it is.
std::string_view drop_slash(std::string_view t) {
  if (!t.empty() && t.front() == '/') t.remove_prefix(1);
  return t;
}

// Do is not here: a form or image paints in its own colours.
bool is_paint(std::string_view t) {
  // BT counts as painting by itself, so a text object marks the stream as painting even before a
  // string is shown.
  static constexpr std::string_view kPaint[] = {"f*", "B*", "b*", "Tj", "TJ", "BT", "B",
                                                "F",  "b",  "f",  "S",  "s",  "'",  "\""};
  for (auto p : kPaint)
    if (t == p) return true;
  return false;
}

bool is_select(std::string_view t) {
  static constexpr std::string_view kSelect[] = {"scn", "SCN", "rg", "RG", "cs", "CS",
                                                 "sc",  "SC",  "G",  "K",  "g",  "k"};
  for (auto s : kSelect)
    if (t == s) return true;
  return false;
}

DeviceSpaceKind kind_of_name(std::string_view n) {
  if (n == "DeviceRGB") return DeviceSpaceKind::Rgb;
  if (n == "DeviceCMYK") return DeviceSpaceKind::Cmyk;
  if (n == "DeviceGray") return DeviceSpaceKind::Gray;
  return DeviceSpaceKind::None;
}

}  // namespace

void ColorScan::token(std::string_view t) {
  // Outside inline images only tokens of at most three bytes starting with a
  // letter or quote select or paint; the rest (numbers, names, strings) are
  // only kept as the operand before the next.
  if (!value_pending_ && !inline_image_) {
    const auto c = t.empty() ? uint8_t{0} : static_cast<uint8_t>(t[0]);
    // Setting bit 0x20 folds capitals onto small letters, and the cast wraps anything below 'a' to
    // a large value. 'K' (0x4B) becomes 0x6B and gives 10, a letter; '/' (0x2F) gives 206 and an
    // empty token's 0 gives 191, neither of them below 26.
    const bool letter = static_cast<uint8_t>((c | 0x20) - 'a') < 26;
    // The longest operators tested further down, scn and SCN, have three bytes, so nothing they
    // could match is lost here. prev_ must still be updated, because a skipped token such as
    // /DeviceRGB is the operand a following cs reads.
    if (t.size() > 3 || !(letter || c == '\'' || c == '"')) {
      prev_ = t;
      first_ = false;
      return;
    }
  }
  DeviceColorUse& use = out_.use;
  // The value of an inline image's /CS key is the token after it, whatever
  // that token is.
  if (value_pending_) {
    // Cleared first, so that exactly one token is taken as the value; that token then goes on
    // through the tests below like any other.
    value_pending_ = false;
    std::string_view v = drop_slash(t);
    // Inline images may use the short names, so both forms are accepted. Any other value sets no
    // family.
    if (v == "G" || v == "DeviceGray") use.gray = true;
    if (v == "RGB" || v == "DeviceRGB") use.rgb = true;
    if (v == "CMYK" || v == "DeviceCMYK") use.cmyk = true;
  }
  paints_ = paints_ || is_paint(t);
  selects_ = selects_ || is_select(t);
  if (t == "BI") {
    // Until ID, tokens are dictionary keys and values: the length filter is off so that
    // /ColorSpace gets through, and a g or K does not set a family.
    inline_image_ = true;
  } else if (t == "ID" || t == "EI") {
    inline_image_ = false;
  } else if (inline_image_) {
    if (t == "/CS" || t == "/ColorSpace" || t == "CS" || t == "ColorSpace") value_pending_ = true;
  } else if (t == "K" || t == "k") {
    use.cmyk = true;
  } else if (t == "g" || t == "G") {
    use.gray = true;
  } else if (t == "rg" || t == "RG") {
    use.rgb = true;
  } else if ((t == "cs" || t == "CS") && !first_) {
    // For "/DeviceRGB cs" the operand is prev_, which loses its slash and sets rgb. A resource
    // name such as /CS0 gives None, as the token alone does not tell its family.
    switch (kind_of_name(drop_slash(prev_))) {
      case DeviceSpaceKind::Rgb:
        use.rgb = true;
        break;
      case DeviceSpaceKind::Cmyk:
        use.cmyk = true;
        break;
      case DeviceSpaceKind::Gray:
        use.gray = true;
        break;
      case DeviceSpaceKind::None:
        break;
    }
  }
  // Only a view is kept, so the bytes of a token must stay alive until the next token has been
  // handled.
  prev_ = t;
  first_ = false;
}

ContentColor ColorScan::result() const {
  ContentColor out = out_;
  // Both flags cover the whole stream and not the order of operators: "0 0 9 9 re f" alone gives
  // true, and one selecting operator anywhere in the stream gives false. The work is done on a
  // copy, so the scan can go on after a result is taken.
  out.implicit_gray = paints_ && !selects_;
  return out;
}

ContentColor scan_content_color(ContentBytes content) {
  ColorScan scan;
  for_each_content_token(content, [&](std::string_view t) { scan.token(t); });
  return scan.result();
}

// This and the next function each run a full scan; a caller that needs both answers should call
// scan_content_color once.
DeviceColorUse detect_device_color_ops(ContentBytes content) {
  return scan_content_color(content).use;
}

bool content_has_implicit_gray(ContentBytes content) {
  return scan_content_color(content).implicit_gray;
}

namespace {

// Reads only the leading elements: [/DeviceRGB] is settled by the first, [/Indexed /DeviceRGB 255
// t] by the second, and [/Separation /Spot /DeviceCMYK f] by the third.
DeviceSpaceKind base_device_kind(ElementReader it) {
  auto first = it.next<Object>();
  if (!first || !first->as_name()) return DeviceSpaceKind::None;
  const Name& family = *first->as_name();
  if (auto k = kind_of_name(family.bytes_text()); k != DeviceSpaceKind::None) return k;
  if (family == "Separation" || family == "DeviceN") {
    // Steps over the colorant name or names, so that the next read yields the alternate space.
    if (!it.next<Object>()) return DeviceSpaceKind::None;
  } else if (family != "Indexed") {
    return DeviceSpaceKind::None;
  }
  auto base = it.next<Object>();
  // A base that is itself an array gives None; nested spaces are not entered.
  if (!base || !base->as_name()) return DeviceSpaceKind::None;
  return kind_of_name(base->as_name()->bytes_text());
}

}  // namespace

DeviceSpaceKind extract_base_device_cs_kind(const Array& cs) {
  return base_device_kind(ElementReader(cs));
}

DeviceSpaceKind extract_base_device_cs_kind(RunContext& run, const Array& cs) {
  return base_device_kind(kept_elements(run, cs));
}

bool has_default_cs(RunContext& run, const std::optional<Dict>& resources, std::string_view key) {
  if (!resources) return false;
  auto cs = shared_dict(run, *resources, "ColorSpace");
  return cs && key_resolves(*cs, key);
}

Allowances page_device_allowances(const Dict& page_cs, std::optional<unsigned> components) {
  Allowances a;
  // With 4 components and no Default spaces the result is cmyk and gray but not rgb. Gray is
  // content with any component count, while an empty optional equals neither 3 nor 4 and leaves
  // only the Default spaces.
  a.rgb = key_resolves(page_cs, "DefaultRGB") || components == 3u;
  a.cmyk = key_resolves(page_cs, "DefaultCMYK") || components == 4u;
  a.gray = key_resolves(page_cs, "DefaultGray") || components.has_value();
  return a;
}

Allowances group_blending_allowances(const std::optional<Dict>& group) {
  Allowances a;
  if (!group || !is_transparency_group(*group)) return a;
  auto cs = group->get<Array>("CS");
  if (!cs) return a;
  auto it = cs->flex_iter();
  auto first = it.next<Object>();
  if (!first || !first->as_name()) return a;
  const Name& family = *first->as_name();
  if (family == "CalRGB") {
    a.rgb = true;
  } else if (family == "ICCBased") {
    auto profile = it.next<Object>();
    if (!profile || !profile->as_stream()) return a;
    const auto n = integer_entry(profile->as_stream()->dict(), "N");
    // A count other than 3 or 4 leaves both flags false, the same answer as for a group without a
    // usable space.
    a.rgb = n == 3;
    a.cmyk = n == 4;
  }
  return a;
}

std::optional<Dict> isolated_group(const Dict& form) {
  auto group = form.get<Dict>("Group");
  // A missing /I counts as not isolated.
  if (group && group->get<bool>("I") == true) return group;
  return std::nullopt;
}

Allowances operator|(Allowances a, Allowances b) {
  return {a.rgb || b.rgb, a.cmyk || b.cmyk, a.gray || b.gray};
}

void report_device_cs_name(std::string_view name, Allowances a, std::string_view location,
                           Issues& issues) {
  // A name outside the three device families matches no branch and is passed over.
  if (name == "DeviceRGB" && !a.rgb)
    error_at(issues, kRule, "DeviceRGB without DefaultRGB or matching OutputIntent", location);
  else if (name == "DeviceCMYK" && !a.cmyk)
    error_at(issues, kRule, "DeviceCMYK without DefaultCMYK or matching OutputIntent", location);
  else if (name == "DeviceGray" && !a.gray)
    error_at(issues, kRule, "DeviceGray without DefaultGray or OutputIntent", location);
}

void report_dict_cs_device_key(const Dict& d, std::string_view key, Allowances a,
                               std::string_view location, Issues& issues) {
  // A direct name is judged as it stands. An array is judged by its base, so [/Indexed /DeviceCMYK
  // 255 t] is reported just like the name DeviceCMYK; a value of another type is ignored.
  if (auto n = d.get<Name>(key)) {
    report_device_cs_name(n->bytes_text(), a, location, issues);
    return;
  }
  auto arr = d.get<Array>(key);
  if (!arr) return;
  switch (extract_base_device_cs_kind(*arr)) {
    case DeviceSpaceKind::Rgb:
      report_device_cs_name("DeviceRGB", a, location, issues);
      break;
    case DeviceSpaceKind::Cmyk:
      report_device_cs_name("DeviceCMYK", a, location, issues);
      break;
    case DeviceSpaceKind::Gray:
      report_device_cs_name("DeviceGray", a, location, issues);
      break;
    case DeviceSpaceKind::None:
      break;
  }
}

void report_dict_cs_device(const Dict& d, Allowances a, std::string_view location, Issues& issues) {
  report_dict_cs_device_key(d, "ColorSpace", a, location, issues);
}

void report_device_color_ops(ContentBytes content, Allowances a, std::string_view location,
                             Issues& issues) {
  report_device_color_ops(detect_device_color_ops(content), a, location, issues);
}

void report_device_color_ops(DeviceColorUse use, Allowances a, std::string_view location,
                             Issues& issues) {
  // The tests are independent, since one stream can use several families and then gets one issue
  // for each that is not allowed.
  if (use.rgb && !a.rgb)
    error_at(issues, kRule, "DeviceRGB used without DefaultRGB or matching OutputIntent", location);
  if (use.cmyk && !a.cmyk)
    error_at(issues, kRule, "DeviceCMYK used without DefaultCMYK or matching OutputIntent",
             location);
  if (use.gray && !a.gray)
    error_at(issues, kRule, "DeviceGray used without DefaultGray or OutputIntent", location);
}

void report_image_device_cs_kind(DeviceSpaceKind kind, std::string_view image, Allowances a,
                                 std::string_view location, Issues& issues) {
  if (kind == DeviceSpaceKind::Rgb && !a.rgb)
    error_at(
        issues, kRule,
        fmt::format("Image {} uses DeviceRGB without DefaultRGB or matching OutputIntent", image),
        location);
  else if (kind == DeviceSpaceKind::Cmyk && !a.cmyk)
    error_at(
        issues, kRule,
        fmt::format("Image {} uses DeviceCMYK without DefaultCMYK or matching OutputIntent", image),
        location);
  else if (kind == DeviceSpaceKind::Gray && !a.gray)
    error_at(issues, kRule,
             fmt::format("Image {} uses DeviceGray without DefaultGray or OutputIntent", image),
             location);
}

}  // namespace pdf_compliance::check
