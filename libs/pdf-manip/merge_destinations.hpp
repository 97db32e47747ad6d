// Keeping the links of an inserted document on its own pages. Its named
// destinations are looked up in its own catalog, which does not survive the
// merge, and would otherwise be looked up in the base's: every named
// destination of a link or a GoTo action becomes the explicit destination it
// names, before the objects are renumbered.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mardo/document.hpp"

namespace pdf_manip::merge_destinations {

using tarnwick_mardo::Document;
using tarnwick_mardo::Object;
using tarnwick_mardo::ObjectId;

class LocalDestinations {
 public:
  // The destinations of `doc`: its catalog's /Dests dictionary, its /Names
  // /Dests tree, and its pages in order (for destinations that give a page
  // number instead of a page).
  static LocalDestinations read(const Document& doc);

  // Rewrites the named destinations of links (/Dest) and GoTo actions (/D)
  // inside `object`, one of the document's objects, to the explicit arrays
  // they name, and page numbers in explicit arrays to the page objects. A
  // name that the document does not define leads nowhere: a link loses its
  // /Dest, an action's /D becomes null.
  void localise(Object& object) const;

  bool empty() const { return strings_.empty() && names_.empty() && pages_.empty(); }

 private:
  std::map<std::string, Object> strings_;  // the name tree, by string bytes
  std::map<std::string, Object> names_;    // the /Dests dictionary, by name
  std::vector<ObjectId> pages_;

  const Object* find(const Object& name) const;
  // False when `dest` is a name that leads nowhere.
  bool fix(Object& dest) const;
  void walk(Object& object, int depth) const;
};

}  // namespace pdf_manip::merge_destinations
