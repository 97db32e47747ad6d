/*
 * Edits one object in place and follows no references, so an annotation or /Annots array that is
 * an object of its own keeps its keys until it is passed in itself.
 */
#include "pdf-manip/merge_structure.hpp"

namespace pdf_manip::merge_structure {

namespace {

using tarnwick_mardo::Dictionary;
using tarnwick_mardo::Object;

void drop_keys(Dictionary& dict) {
  dict.remove("StructParents");
  dict.remove("StructParent");
}

}  // namespace

void drop_structure_keys(Object& object) {
  Dictionary* dict = object.dict();
  if (auto* stream = object.stream()) dict = &stream->dict;
  if (!dict) return;
  drop_keys(*dict);
  if (Object* annots = dict->find("Annots"); annots && annots->array())
    for (Object& annot : *annots->array())
      if (Dictionary* a = annot.dict()) drop_keys(*a);
}

}  // namespace pdf_manip::merge_structure
