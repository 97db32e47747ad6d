/*
 * Clears both the trailer entry and the kept decryption state together.
 */
#include "pdf-manip/encrypt.hpp"

namespace pdf_manip::encrypt {

void remove_encryption(tarnwick_mardo::Document& document) {
  document.trailer.remove("Encrypt");
  document.encryption_state.reset();
}

}  // namespace pdf_manip::encrypt
