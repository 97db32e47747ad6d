// How error texts name the objects of a document under redaction: by the
// numbers the opened file gives them. An object the redaction made (a
// page's private copy of a form, a new stream) has no such number; it is
// named by the place it holds in the opened file: the object standing
// there, or the object and keys holding that place.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "mardo/document.hpp"

namespace pdf_redact::search_redact {

class ObjectNames {
 public:
  // Every object by its number as it stands.
  ObjectNames() = default;
  // Objects numbered past `opened`'s highest number were made since it was
  // opened; `opened` must outlive the names.
  explicit ObjectNames(const tarnwick_mardo::Document& opened)
      : opened_(&opened), opened_max_(opened.max_id) {}

  // "object N" for object `id` of `doc`, N a number of the opened file;
  // for an object made since, "object N" of what stands in its place there,
  // else that place ("object N /Key …") marked as added.
  std::string operator()(const tarnwick_mardo::Document& doc, tarnwick_mardo::ObjectId id) const;
  // The same with "N" alone for "object N", for texts that say what the object is.
  std::string number(const tarnwick_mardo::Document& doc, tarnwick_mardo::ObjectId id) const;

 private:
  struct Name;
  Name name(const tarnwick_mardo::Document& doc, tarnwick_mardo::ObjectId id) const;

  const tarnwick_mardo::Document* opened_ = nullptr;
  std::uint32_t opened_max_ = std::numeric_limits<std::uint32_t>::max();
};

}  // namespace pdf_redact::search_redact
