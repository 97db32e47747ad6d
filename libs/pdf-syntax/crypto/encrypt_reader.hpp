// Reads the standard-handler values out of an /Encrypt dictionary.
#pragma once

#include "pdf-syntax/crypto/encrypt_dict.hpp"

namespace pdf_syntax {
class Dict;
}

namespace pdf_syntax::crypto {

// Each entry read as its type; one that is missing or of another type is
// absent. Strings are taken as stored: no decryptor exists yet.
EncryptDict read_encrypt_dict(const Dict& dict);

}  // namespace pdf_syntax::crypto
