/*
 * Picks the fill colour for redaction boxes page by page and makes sure the page can name the
 * space it uses. The Painter's constructor reads the declared PDF/A part and the catalog's output
 * intent once; plan then reads a page and returns a Paint, fill_operations turns that and an RGB
 * colour into operators, and install writes the resource entry a Named paint needs. Plan and
 * install belong together for one page: the name is chosen against the entries plan saw, and
 * install changes nothing if that name has been taken since. Pages served by one Painter share its
 * gray profile.
 */
#include "pdf-redact/box_paint.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "mardo/content.hpp"
#include "pdf-compliance/metadata/xmp_text.hpp"
#include "pdf-redact/gray_profile.hpp"
#include "pdf-redact/image_clear.hpp"
#include "pdf-redact/objects.hpp"
#include "pdf-redact/redact.hpp"
#include "pdf-redact/tounicode_strip.hpp"

namespace pdf_redact::box_paint {

namespace {

using tarnwick_mardo::Array;
using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Operation;
using tarnwick_mardo::Stream;

using objects::as_dict;
using objects::name_is;
using objects::resolve;

const Dictionary* catalog(const Document& doc) { return as_dict(doc, doc.trailer.find("Root")); }

// The components of the profile of the first PDF/A output intent of
// `intents`: 1, 3 or 4, 0 for a profile of another space or none that reads;
// none without such an intent.
std::optional<std::size_t> intent_components(const Document& doc, const Object* intents) {
  const Object* list = resolve(doc, intents);
  if (!list || !list->array()) return std::nullopt;
  for (const Object& e : *list->array()) {
    const Dictionary* intent = as_dict(doc, &e);
    if (!intent || !name_is(resolve(doc, intent->find("S")), "GTS_PDFA1")) continue;
    const Object* profile = resolve(doc, intent->find("DestOutputProfile"));
    // Zero is an answer here, unlike none: it ends the search at the first matching intent, and in
    // plan a page's zero replaces the catalog's value and leads on to an ICC-based space.
    if (!profile || !profile->stream()) return 0;
    const tarnwick_mardo::Bytes bytes = profile->stream()->decoded_or_stored();
    // The colour space signature sits at bytes 16 to 19 of an ICC profile, so a shorter one cannot
    // be told.
    if (bytes.size() < 20) return 0;
    const char* space = reinterpret_cast<const char*>(bytes.data() + 16);
    if (std::memcmp(space, "GRAY", 4) == 0) return 1;
    if (std::memcmp(space, "RGB ", 4) == 0) return 3;
    if (std::memcmp(space, "CMYK", 4) == 0) return 4;
    return 0;
  }
  return std::nullopt;
}

// The components of an ICC-based space of 1, 3 or 4 of them; 0 for any other value.
std::size_t icc_components(const Document& doc, const Object* value) {
  const Object* cs = resolve(doc, value);
  if (!cs || !cs->array() || cs->array()->empty() ||
      !name_is(resolve(doc, &cs->array()->front()), "ICCBased"))
    return 0;
  // Another count, such as 2, becomes 0, which callers test as "not found": values has no
  // conversion for it.
  const std::uint64_t n = image_clear::colour_components(doc, cs);
  return n == 1 || n == 3 || n == 4 ? static_cast<std::size_t>(n) : 0;
}

struct Found {
  Object value;  // as written: the array, or a reference to it
  std::size_t components = 0;
};

// An ICC-based space an image or form of `resources` draws in, forms within
// forms included (each once, to the forms' nesting bound).
std::optional<Found> drawn_space(const Document& doc, const Dictionary* resources,
                                 std::set<ObjectId>& seen, int depth) {
  const Dictionary* xobjects = resources ? as_dict(doc, resources->find("XObject")) : nullptr;
  if (!xobjects || depth > redact::kMaxFormDepth) return std::nullopt;
  for (const auto& [key, value] : *xobjects) {
    const ObjectId* r = value.reference();
    // Marking the object before looking inside stops forms that name each other, and skips one
    // that several forms share.
    if (!r || !seen.insert(*r).second) continue;
    const Object* target = resolve(doc, &value);
    const Stream* s = target ? target->stream() : nullptr;
    if (!s) continue;
    if (objects::subtype_is(*s, "Image")) {
      const Object* cs = s->dict.find("ColorSpace");
      // The value is copied as written, so a reference still leads to the space the image uses and
      // no second profile is needed.
      if (const std::size_t n = icc_components(doc, cs)) return Found{*cs, n};
    } else if (objects::subtype_is(*s, "Form")) {
      const Dictionary* own = as_dict(doc, s->dict.find("Resources"));
      // The spaces a form lists count whether or not its content selects them; no content is
      // parsed here.
      if (const Dictionary* spaces = own ? as_dict(doc, own->find("ColorSpace")) : nullptr)
        for (const auto& [name, cs] : *spaces)
          if (const std::size_t n = icc_components(doc, &cs)) return Found{cs, n};
      if (auto found = drawn_space(doc, own, seen, depth + 1)) return found;
    }
  }
  return std::nullopt;
}

std::string fresh_name(const Dictionary* taken) {
  for (int k = 0;; ++k) {
    std::string name = k == 0 ? "BoxCS" : fmt::format("BoxCS{}", k);
    if (!taken || !taken->has(name)) return name;
  }
}

// One component is weighted luma. For CMYK the dark part common to all three moves to black: 0.5,
// 0.25, 0 has k = 0.5 and gives 0, 0.5, 1, 0.5. A count other than 1 or 3 is taken as 4.
std::vector<double> values(std::size_t components, const std::array<double, 3>& rgb) {
  const auto [r, g, b] = rgb;
  if (components == 1) return {0.299 * r + 0.587 * g + 0.114 * b};
  if (components == 3) return {r, g, b};
  const double k = 1 - std::max({r, g, b});
  // Pure black would divide by zero below.
  if (k >= 1) return {0, 0, 0, 1};
  return {(1 - r - k) / (1 - k), (1 - g - k) / (1 - k), (1 - b - k) / (1 - k), k};
}

}  // namespace

std::vector<Operation> fill_operations(const Paint& paint, const std::array<double, 3>& rgb) {
  std::vector<Object> operands;
  for (const double v : values(paint.components, rgb)) operands.emplace_back(static_cast<float>(v));
  switch (paint.space) {
    case Paint::Space::DeviceGray:
      return {Operation::make("g", std::move(operands))};
    case Paint::Space::DeviceCmyk:
      return {Operation::make("k", std::move(operands))};
    case Paint::Space::Named:
      // cs resets the colour to the initial value of the space, so it has to come before sc.
      return {Operation::make("cs", {Object(paint.name)}),
              Operation::make("sc", std::move(operands))};
    case Paint::Space::DeviceRgb:
      break;
  }
  return {Operation::make("rg", std::move(operands))};
}

void add_page_resource(Document& doc, ObjectId page, std::string_view category,
                       const std::string& key, const std::function<Object()>& make) {
  // The edits go to copies stored as new objects, so resources that other pages share or inherit
  // keep their content. The copies are complete before anything is added to the document.
  Dictionary resources = redact::container_resources(doc, page, false).value_or(Dictionary{});
  const Dictionary* existing = as_dict(doc, resources.find(category));
  Dictionary entries = existing ? *existing : Dictionary{};
  // Leaving before make is called means no object is created without a use.
  if (entries.has(key)) return;
  entries.set(key, make());
  resources.set(category, Object(doc.add_object(Object(std::move(entries)))));
  const ObjectId id = doc.add_object(Object(std::move(resources)));
  if (auto d = doc.get_dictionary_mut(page)) (*d)->set("Resources", Object(id));
}

std::optional<std::uint8_t> declared_pdfa_part(const Document& doc) {
  const Dictionary* root = catalog(doc);
  const Object* metadata = root ? resolve(doc, root->find("Metadata")) : nullptr;
  if (!metadata || !metadata->stream()) return std::nullopt;
  return pdf_compliance::check::read_identification(
             pdf_compliance::check::packet_as_utf8(metadata->stream()->decoded_or_stored()))
      .part;
}

Painter::Painter(const Document& doc) : part_(declared_pdfa_part(doc)) {
  if (!part_) return;
  const Dictionary* root = catalog(doc);
  intent_ = root ? intent_components(doc, root->find("OutputIntents")) : std::nullopt;
}

Paint Painter::plan(const Document& doc, ObjectId page) const {
  if (!part_) return {};
  std::optional<std::size_t> intent = intent_;
  // PDF/A-4 lets a page name an output intent of its own.
  if (*part_ == 4)
    if (auto d = doc.get_dictionary(page))
      if (const auto own = intent_components(doc, (*d)->find("OutputIntents"))) intent = own;
  // An empty intent, or one of 0 components, equals none of these and goes on to the ICC-based
  // choice.
  if (intent == 1) return {Paint::Space::DeviceGray, 1, {}, {}};
  if (intent == 3) return {Paint::Space::DeviceRgb, 3, {}, {}};
  if (intent == 4) return {Paint::Space::DeviceCmyk, 4, {}, {}};

  // No device colour is allowed: an ICC-based space the page uses, else one
  // with a profile of its own.
  const auto resources = redact::container_resources(doc, page, false);
  const Dictionary* spaces = resources ? as_dict(doc, resources->find("ColorSpace")) : nullptr;
  if (spaces)
    for (const auto& [key, value] : *spaces)
      if (const std::size_t n = icc_components(doc, &value))
        return {Paint::Space::Named, n, key, std::nullopt};
  std::set<ObjectId> seen;
  if (auto found = drawn_space(doc, resources ? &*resources : nullptr, seen, 0))
    return {Paint::Space::Named, found->components, fresh_name(spaces), std::move(found->value)};
  // The null object tells install to build the gray space, hence the single component.
  return {Paint::Space::Named, 1, fresh_name(spaces), Object()};
}

void Painter::install(Document& doc, ObjectId page, const Paint& paint) {
  if (paint.space != Paint::Space::Named || !paint.add) return;
  add_page_resource(doc, page, "ColorSpace", paint.name, [&] {
    if (!paint.add->is_null()) return *paint.add;
    // Made on first need and kept, so later pages refer to the same stream. N is 1 to agree with
    // the one component plan gave.
    if (!profile_) {
      const auto bytes = gray_profile();
      Dictionary d;
      d.set("N", Object(1));
      d.set("Alternate", Object("DeviceGray"));
      profile_ = doc.add_object(Object(Stream::make(std::move(d), {bytes.begin(), bytes.end()})));
    }
    return Object(Array{Object("ICCBased"), Object(*profile_)});
  });
}

}  // namespace pdf_redact::box_paint
