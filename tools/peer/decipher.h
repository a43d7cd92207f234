// Deciphering PIN answers on the middleware's side: three-key Triple DES in ECB mode, block by block.
#pragma once

#include "channel/pincipher.h"

#include <cstddef>

namespace tokenprompt::peer {

// Deciphers count bytes from in to out under the 24-byte key. Returns false, leaving out wiped,
// when count is not a multiple of 8 or the cipher fails; count 0 succeeds and writes nothing.
bool des3DecryptWithKey(const unsigned char key[kDes3KeySize], const unsigned char* in, std::size_t count,
                        unsigned char* out);

} // namespace tokenprompt::peer
