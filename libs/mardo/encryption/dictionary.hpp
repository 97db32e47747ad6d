// The /Encrypt dictionary as the editable model holds it, read by the reading
// both object models share (pdf-syntax/crypto/encrypt_reader.hpp).
#pragma once

#include "pdf-syntax/crypto/encrypt_dict.hpp"

namespace tarnwick_mardo {
class Dictionary;
}

namespace tarnwick_mardo::encryption {

// The load has put in place of each reference in the dictionary, its /CF and
// their filters what it names (Reader::parse_encryption_dictionary): a
// reference still there names no value.
pdf_syntax::crypto::EncryptDict read_encryption(const Dictionary& dict);

}  // namespace tarnwick_mardo::encryption
