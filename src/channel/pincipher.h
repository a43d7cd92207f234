// The PIN cipher: three-key Triple DES in ECB mode under the key shared with the middleware.
#pragma once

#include <cstddef>
#include <string>

namespace tokenprompt {

inline constexpr std::size_t kDes3KeySize = 24;

// Enciphers the plaintext up to its first zero byte, block by block, padding the last block with the
// zero bytes that follow it in its buffer (which must hold the text rounded up to 8 bytes, at most 96).
// Writes the ciphertext to out and returns its length: 0, 8, 16, ... Returns 0 for an empty text.
int des3EncryptWithKey(const unsigned char key[kDes3KeySize], const unsigned char* plaintext,
                       unsigned char* out);

// The key shared with the middleware, read from the key file once per process and wiped at exit.
class PinKey
{
public:
    // Reads the key file: 48 hex digits (either case, white space around them allowed), accepted only
    // from a regular file owned by this user or root that only its owner may read and write, or from
    // a file of root's with mode 0640 (shared with one group). On failure
    // returns false and sets *problem to one line naming the file and what is wrong, never the key.
    static bool load(const char* path, std::string* problem);
    static bool isLoaded();
    static const unsigned char* bytes();
    static void wipe();
};

} // namespace tokenprompt

// The dialogs' cipher operation, with the key loaded by PinKey::load.
int des3_encrypt(const unsigned char* plaintext, unsigned char* out);
