// Dropping a document's encryption: the editable model holds its objects
// decrypted, so a document saved after this is written in the clear.
#pragma once

#include "mardo/document.hpp"

namespace pdf_manip::encrypt {

// Removes /Encrypt from the trailer (the other entries stay) and forgets the
// state the document was decrypted with, which saving would otherwise apply
// again.
void remove_encryption(tarnwick_mardo::Document& document);

}  // namespace pdf_manip::encrypt
