// Separation and DeviceN colour spaces: device alternates without an output
// intent, consistent Separation definitions, the forbidden colorant None,
// DeviceN colorants without a /Colorants entry, and the component limit.
#include <fmt/format.h>

#include <map>
#include <set>
#include <unordered_map>

#include "pdf-compliance/color/checks.hpp"
#include "pdf-compliance/color/device_color.hpp"
#include "pdf-compliance/color/output_intent.hpp"
#include "pdf-compliance/color/transparency.hpp"
#include "pdf-compliance/color/walk.hpp"
#include "pdf-compliance/core/run_context.hpp"

namespace pdf_compliance::check {

using pdf_syntax::Array;
using pdf_syntax::Dict;
using pdf_syntax::Name;
using pdf_syntax::Object;
using pdf_syntax::Stream;

namespace {

// The page walk of the pages' own ColorSpace resources: f(page index, key,
// array) for each array value.
template <class F>
void for_each_page_space(RunContext& run, size_t max_pages, F&& f) {
  const pdf_syntax::Pages& pages = run.pdf().pages().pages();
  for (size_t i = 0; i < pages.len() && i < max_pages; ++i) {
    const Dict& cs = pages[i].resources().color_spaces();
    for_each_entry_as<Array>(run, cs, [&](const Name& key, const Array& arr) { f(i, key, arr); });
  }
}

bool needs_no_colorant_entry(const Name& n) {
  static constexpr std::string_view kNames[] = {"Cyan",  "Magenta", "Yellow", "Black", "Red",
                                                "Green", "Blue",    "White",  "All",   "None"};
  for (auto k : kNames)
    if (n == k) return true;
  return false;
}

// A colour space array by where its bytes lie: pages sharing a resource
// dictionary hand out the same bytes, which stay put while the document lives.
using ArrayKey = std::pair<const uint8_t*, size_t>;
ArrayKey array_key(const Array& arr) { return {arr.data().data(), arr.data().size()}; }

struct FirstDefinition {
  std::vector<uint8_t> bytes;
  size_t position;
  Array array;
  std::optional<std::string> value;  // canonical form, made when first needed
};

// Bounds on the canonical form of one colour space: past them the arrays are
// compared as written.
constexpr int kCanonicalDepth = 32;
constexpr size_t kCanonicalNodes = 4096;
constexpr size_t kCanonicalBytes = size_t{16} << 20;

// Writes a value in a form that two objects equal in content share however
// they are written: references followed, numbers by value, names and strings
// by their bytes, dictionary keys in order, streams by their dictionary
// (less the entries that only say how the data is stored) and decoded data.
class Canonical {
 public:
  explicit Canonical(RunContext& run) : run_(run) {}

  bool write(const RawValue& raw, const pdf_syntax::ReaderContext& ctx, int depth) {
    if (depth > kCanonicalDepth || ++nodes_ > kCanonicalNodes || out_.size() > kCanonicalBytes)
      return false;
    auto value = resolve_as<Object>(raw, ctx);
    if (!value) {
      out_ += "n;";
      return true;
    }
    const Object& o = *value;
    if (o.is_null()) {
      out_ += "n;";
    } else if (const bool* b = o.as_bool()) {
      out_ += *b ? "t;" : "f;";
    } else if (const auto* num = o.as_number()) {
      out_ += fmt::format("#{};", num->as_f64());
    } else if (const auto* name = o.as_name()) {
      bytes('/', name->as_bytes());
    } else if (const auto* str = o.as_string()) {
      bytes('(', str->as_bytes());
    } else if (const Array* arr = o.as_array()) {
      out_ += '[';
      auto it = arr->raw_iter();
      while (auto e = it.next())
        if (!write(*e, arr->ctx(), depth + 1)) return false;
      out_ += ']';
    } else if (const Dict* d = o.as_dict()) {
      return dict(*d, depth, false);
    } else if (const Stream* s = o.as_stream()) {
      if (!dict(s->dict(), depth, true)) return false;
      DecodedBytes data = run_.decode(*s);
      if (!data) return false;
      bytes('s', *data);
    }
    return out_.size() <= kCanonicalBytes;
  }

  std::string take() { return std::move(out_); }

 private:
  void bytes(char tag, std::span<const uint8_t> b) {
    out_ += fmt::format("{}{}:", tag, b.size());
    out_.append(reinterpret_cast<const char*>(b.data()), b.size());
  }

  bool dict(const Dict& d, int depth, bool stream) {
    out_ += '<';
    auto it = d.entries();
    while (auto e = it.next()) {
      const Name& key = e->first;
      if (stream && (key == "Length" || key == "Filter" || key == "DecodeParms" || key == "DL"))
        continue;
      bytes('/', key.as_bytes());
      if (!write(e->second, d.ctx(), depth + 1)) return false;
    }
    out_ += '>';
    return true;
  }

  RunContext& run_;
  std::string out_;
  size_t nodes_ = 0;
};

// The alternate space and tint transform of a Separation array in canonical
// form; none past the bounds.
std::optional<std::string> separation_value(RunContext& run, const Array& arr) {
  Canonical c(run);
  auto it = arr.raw_iter();
  for (int i = 0; i < 4; ++i) {
    auto e = it.next();
    if (!e) break;
    if (i >= 2 && !c.write(*e, arr.ctx(), 0)) return std::nullopt;
  }
  return c.take();
}

}  // namespace

void check_devicen_separation_alternate(RunContext& run) {
  if (has_output_intent(run)) return;
  // At part 4 a page's own output intent covers its alternates, and so does
  // the page group's blending space of their family.
  std::optional<size_t> allowed_page;
  Allowances allowed;
  auto page_allowances = [&](size_t i) {
    if (allowed_page == i) return allowed;
    allowed_page = i;
    allowed = {};
    if (run.part() == 4) {
      const auto& page = run.pdf().pages().get(i);
      if (page_has_output_intent(run, i)) allowed = {true, true, true};
      allowed = allowed | group_blending_allowances(resolve_page_group_dict(page.page_dict()));
    }
    return allowed;
  };
  for_each_page_space(run, kColorSpacePageBound, [&](size_t i, const Name& key, const Array& arr) {
    auto it = kept_elements(run, arr);
    auto family = it.next<Object>();
    if (!family || !family->as_name()) return;
    const Name& fam = *family->as_name();
    if (!(fam == "DeviceN") && !(fam == "Separation")) return;
    if (!it.next<Object>()) return;
    auto alt = it.next<Object>();
    if (!alt || !alt->as_name()) return;
    const Name& a = *alt->as_name();
    // A Default space of the page's resources makes the alternate device
    // independent, as it does any use of the device space (6.2.4.3).
    const Dict& spaces = run.pdf().pages().get(i).resources().color_spaces();
    const std::string_view family_name = a.bytes_text();
    if (family_name.starts_with("Device") &&
        spaces.contains_key(fmt::format("Default{}", family_name.substr(6))))
      return;
    const Allowances page = page_allowances(i);
    if ((a == "DeviceRGB" && page.rgb) || (a == "DeviceCMYK" && page.cmyk) ||
        (a == "DeviceGray" && page.gray))
      return;
    if (a == "DeviceCMYK" || a == "DeviceGray" || a == "DeviceRGB")
      error_at(run.issues(), "6.2.4.4",
               fmt::format("{} CS '{}' uses device-dependent alternate {} without OutputIntent",
                           fam.bytes_text(), name_text(key), a.bytes_text()),
               page_location(i));
  });
}

void check_separation_consistency(RunContext& run) {
  std::unordered_map<std::string, FirstDefinition> seen;
  auto visit = [&](size_t position, const Dict& spaces) {
    for_each_entry_as<Array>(run, spaces, [&](const Name&, const Array& arr) {
      auto it = kept_elements(run, arr);
      auto family = it.next<Object>();
      if (!family || !family->as_name() || !(*family->as_name() == "Separation")) return;
      auto colorant = it.next<Object>();
      if (!colorant || !colorant->as_name()) return;
      const Name& c = *colorant->as_name();
      if (c == "None") {
        error(run.issues(), "6.2.6", "Separation colorspace uses forbidden colorant name /None");
        return;
      }
      auto body = arr.data();
      auto [at, inserted] =
          seen.try_emplace(std::string(c.bytes_text()),
                           FirstDefinition{{body.begin(), body.end()}, position, arr, {}});
      if (inserted ||
          std::equal(body.begin(), body.end(), at->second.bytes.begin(), at->second.bytes.end()))
        return;
      // Written differently: equal alternates and tint transforms by content
      // make the same colorant.
      FirstDefinition& first = at->second;
      if (!first.value) first.value = separation_value(run, first.array).value_or("");
      auto value = separation_value(run, arr);
      if (value && !first.value->empty() && *value == *first.value) return;
      run.issues().push_back(
          {"6.2.4.4",
           fmt::format("Separation colorant '{}' has inconsistent definition (first at obj {}, "
                       "differs at obj {})",
                       name_text(c), at->second.position, position),
           std::nullopt, Severity::Error});
    });
  };
  for_each_object(run, [&](size_t position, const Object& o) {
    std::optional<Dict> spaces, colorants;
    if (const Dict* d = o.as_dict()) {
      spaces = shared_dict(run, *d, "ColorSpace");
      if (!spaces)
        if (auto res = shared_dict(run, *d, "Resources"))
          spaces = shared_dict(run, *res, "ColorSpace");
      colorants = d->get<Dict>("Colorants");
    } else if (const Stream* s = o.as_stream()) {
      if (auto res = shared_dict(run, s->dict(), "Resources"))
        spaces = shared_dict(run, *res, "ColorSpace");
    } else {
      return;
    }
    if (spaces) visit(position, *spaces);
    if (colorants) visit(position, *colorants);
  });
}

void check_devicen_colorants(RunContext& run) {
  // A space shared by many pages is read once; each colorant it lacks is
  // reported once a page, however often the space names it.
  std::map<ArrayKey, std::vector<std::string>> missing_by_space;
  for_each_page_space(run, SIZE_MAX, [&](size_t i, const Name& key, const Array& arr) {
    auto [at, first] = missing_by_space.try_emplace(array_key(arr));
    std::vector<std::string>& missing = at->second;
    if (first) {
      auto it = kept_elements(run, arr);
      auto family = it.next<Object>();
      if (!family || !family->as_name() || !(*family->as_name() == "DeviceN")) return;
      auto names = it.next<Array>();
      if (!names) return;
      std::optional<Dict> colorants;
      if (it.next<Object>() && it.next<Object>())
        if (auto attrs = it.next<Dict>()) colorants = attrs->get<Dict>("Colorants");
      std::set<std::string, std::less<>> reported;
      auto nit = names->flex_iter();
      for (size_t walked = 0; walked < kDeviceNNamesWalked; ++walked) {
        auto n = nit.next<Name>();
        if (!n) break;
        if (needs_no_colorant_entry(*n) || (colorants && colorants->contains_key(*n))) continue;
        if (reported.insert(std::string(n->bytes_text())).second) missing.push_back(name_text(*n));
      }
    }
    for (const std::string& colorant : missing)
      error_at(run.issues(), "6.2.4.4",
               fmt::format("DeviceN CS '{}' spot colorant '{}' not defined in Colorants dictionary",
                           name_text(key), colorant),
               page_location(i));
  });
}

void check_devicen_components(RunContext& run, size_t page_count, size_t limit,
                              std::string_view rule) {
  // Counted once a space: a shared space of a million names is not read again
  // for every page.
  std::map<ArrayKey, size_t> counts;
  for_each_page_space(run, page_count, [&](size_t i, const Name&, const Array& arr) {
    auto [at, first] = counts.try_emplace(array_key(arr), 0);
    if (first) {
      auto it = kept_elements(run, arr);
      auto family = it.next<Object>();
      if (!family || !family->as_name() || !(*family->as_name() == "DeviceN")) return;
      auto names = it.next<Array>();
      if (!names) return;
      auto raw = names->raw_iter();
      while (raw.next()) ++at->second;
    }
    if (at->second > limit)
      error_at(run.issues(), rule,
               fmt::format("DeviceN has {} components (max {})", at->second, limit),
               page_location(i));
  });
}

}  // namespace pdf_compliance::check
