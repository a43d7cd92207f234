// The PIN cipher: three-key Triple DES in ECB mode under the key shared with the middleware.
#pragma once

#include "channel/pinkey.h"

namespace tokenprompt {

// Enciphers the plaintext up to its first zero byte, block by block, padding the last block with the
// zero bytes that follow it in its buffer (which must hold the text rounded up to 8 bytes, at most 96).
// Writes the ciphertext to out and returns its length: 0, 8, 16, ... Returns 0 for an empty text.
int des3EncryptWithKey(const unsigned char key[kDes3KeySize], const unsigned char* plaintext,
                       unsigned char* out);

} // namespace tokenprompt

// The dialogs' cipher operation, with the key loaded by PinKey::load.
int des3_encrypt(const unsigned char* plaintext, unsigned char* out);
