// The colour the boxes over redacted areas are painted in. A file that
// identifies itself as PDF/A is painted in a colour its rules allow: device
// colour of its output intent's profile, else a device-independent space;
// every other file in DeviceRGB.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mardo/content.hpp"
#include "mardo/document.hpp"

namespace pdf_redact::box_paint {

using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

// How one page's boxes are painted.
struct Paint {
  enum class Space { DeviceRgb, DeviceGray, DeviceCmyk, Named };
  Space space = Space::DeviceRgb;
  std::size_t components = 3;
  // Named: the page's /ColorSpace entry of an ICC-based space; `add` is the
  // value to enter under it, none when the page's resources hold it already,
  // and a null object for a space with a profile of its own to be made.
  std::string name;
  std::optional<Object> add;
};

// The operations that set the fill colour to `rgb` (0 to 1) in the paint's
// space: black is 0 g, 0 0 0 rg, 0 0 0 1 k, or those values under cs/sc.
std::vector<tarnwick_mardo::Operation> fill_operations(const Paint& paint,
                                                       const std::array<double, 3>& rgb);

// Enters `key` into the page's `category` of resources, on a private copy of
// them (inherited ones included), with the value `make` gives; nothing when
// the key is there already.
void add_page_resource(Document& doc, ObjectId page, std::string_view category,
                       const std::string& key, const std::function<Object()>& make);

// The PDF/A part the file's XMP packet declares; none when it declares none.
std::optional<std::uint8_t> declared_pdfa_part(const Document& doc);

// Decides per page, from what the document held before the call.
class Painter {
 public:
  explicit Painter(const Document& doc);

  // Reads only; the document as it stands before the page changes.
  Paint plan(const Document& doc, ObjectId page) const;
  // Enters a Named paint's space into the page's own resources (and makes
  // its profile, once a call); nothing for the others.
  void install(Document& doc, ObjectId page, const Paint& paint);
  // The profile made by install, if any.
  std::optional<ObjectId> profile() const { return profile_; }

 private:
  std::optional<std::uint8_t> part_;   // PDF/A part the file declares
  std::optional<std::size_t> intent_;  // components of the catalog's output intent profile
  std::optional<ObjectId> profile_;    // the profile made by this call
};

}  // namespace pdf_redact::box_paint
